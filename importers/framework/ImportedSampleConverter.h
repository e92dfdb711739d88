#pragma once

// The patch + samples steps of a converting import, shared by the importers that write their
// samples as WAV files beside a patch and then reload them for streaming:
//   Begin makes the sample folder before the slot is touched;
//   ExportZoneSample writes a zone's sample once, frees its audio and switches its group to
//   streaming, each only when the file was written;
//   RebindAll reloads every written sample from its file; a failed reload falls back to the
//   sample's original location, in memory, and its group plays from memory again;
//   Report names what stays inside the original file.
// Loading thread only.

#include <cstdint>
#include <vector>

#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

class Instrument;
struct SampleData;
class SamplerEngine;
class Zone;

class ImportedSampleConverter
{
public:
    // What an exported sample held when it was written; its audio is gone afterwards.
    struct Recorded
    {
        int32_t frames = 0;
        int32_t channels = 0;
        double rateRatio = 1.0;
    };

    explicit ImportedSampleConverter(SamplerEngine& engine);

    // The player's last load/save location, handed down at start-up (null: none). The save
    // dialog of a converting import opens there when it is a plain folder on disk.
    static void SetLastLoadSavePath(const ContentPath* location);
    // That location's Windows text when it is a non-empty disk location not ending with a file;
    // empty otherwise.
    static HeapString InitialFolder();

    // Creates the sample folder; true when it exists afterwards.
    bool Begin(const ContentPath& patchPath, const ContentPath& sampleFolder);
    // Asks for the patch in the save dialog (patch + samples only, proposing the name made safe
    // for a file name) and begins with "<sub folder> Samples" beside it: the sub folder typed
    // into the dialog, else defaultSubFolder, else the patch's own name. False when the dialog
    // was cancelled or the folder is missing; the user is told of a missing folder.
    bool ChoosePaths(const char* proposedName, const HeapString& defaultSubFolder);
    // Writes the zone's sample as "<wavName>.wav" in the folder ("<wavName>(n).wav" when a file
    // of this import already took the name, ignoring ASCII case). A sample without audio or one
    // written before is skipped. True when this call wrote the file.
    bool ExportZoneSample(Zone& zone, const HeapString& wavName);
    // The values of a sample written by this import; null for any other sample.
    const Recorded* Exported(const SampleData* sample) const;
    // Reloads every written sample of the instrument from its file for streaming and fits its
    // zones. Returns how many samples stayed at their original location.
    int32_t RebindAll(Instrument& instrument);
    // Counts a patch that could not be written.
    void PatchFailed() { patchFailed = true; }
    bool HasPatchFailed() const { return patchFailed; }
    // The message for the user when anything failed; empty otherwise.
    HeapString Report() const;
    // Shows that message in one warning box; nothing when all went well.
    void ShowReport() const;

    const ContentPath& Folder() const { return folder; }
    const ContentPath& PatchPath() const { return patch; }
    int32_t WriteFailures() const { return writeFailures; }
    int32_t ReloadFailures() const { return reloadFailures; }

private:
    struct Written
    {
        SampleData* sample;
        ContentPath path;
        Recorded values;
    };

    ContentPath UniquePath(const HeapString& wavName) const;

    SamplerEngine& engine;
    ContentPath patch, folder;
    std::vector<Written> written;
    std::vector<SampleData*> failed; // samples whose file could not be written
    int32_t writeFailures = 0;
    int32_t reloadFailures = 0;
    bool patchFailed = false;
};
