#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/ContentPath.h"

class ProgressReport;
struct SampleData;

// Where zones get their samples: the engine's sample pool, or a fake in tests.
class SampleProvider
{
public:
    virtual ~SampleProvider() = default;

    // The sample at the location, loaded or shared with the zones that hold it already; null on
    // failure, with the reader's code in LastLoadResult(). toFloat converts the data to 32-bit
    // float; preloadBytes above 0 lets a long sample stream from preloadStart on; newlyLoaded
    // (may be null) tells whether this call loaded it; loadData false reads only the header.
    virtual SampleData* Acquire(const ContentPath& location, bool toFloat, int32_t preloadBytes,
                                int32_t preloadStart, bool* newlyLoaded, bool loadData) = 0;
    // Gives up one reference; with purge an unreferenced sample is unloaded at once.
    virtual void Release(SampleData* sample, bool purge) = 0;
    // The reader's code of the last Acquire: 0 loaded, 1 open failed, 2 damaged, 3 unsupported
    // feature, 4 no memory, 5 unknown format.
    virtual int32_t LastLoadResult() const = 0;
    // What the reader said of the last failed Acquire's file beyond its code, for the user: "a
    // Giga file of version 3, which this system does not read" for a file that is there but of
    // a layout no reader here reads. Empty when it said nothing more (this base says nothing).
    virtual std::string LastLoadRefusal() const { return {}; }

    // The missing-sample search's database step: the next location where a file of wanted's
    // name lies, starting again at the first record with first; the empty path when there is
    // none. The dialog (may be null) shows the progress. This base has no database.
    virtual ContentPath NextQuickSearchCandidate(const ContentPath& wanted, bool first, ProgressReport* progress)
    {
        (void)wanted;
        (void)first;
        (void)progress;
        return {};
    }
    // The names of the entries of type (1 folders, 2 files) of a folder (empty = the root)
    // inside a container file, in stored order. This base lists nothing.
    virtual void ListContainerFolder(const ContentPath& container, const ContentPath& folder, uint16_t type,
                                     std::vector<HeapString>& names)
    {
        (void)container;
        (void)folder;
        (void)type;
        (void)names;
    }
    // The slice lengths in frames, in file order, that the sample's file lists beside its audio
    // (the REX application chunk of an AIFF file); false when the file lists none. This base
    // reads nothing.
    virtual bool ReadSampleFileSlices(const SampleData& sample, const ContentPath& location,
                                      std::vector<uint32_t>& lengths)
    {
        (void)sample;
        (void)location;
        (void)lengths;
        return false;
    }
    // After a sample was bound to a zone of a group in playback mode grainType: the analysis the
    // mode plays from (analysisType chooses the transient analysis' frame size). This base
    // analyses nothing.
    virtual void AnalyzeBoundSample(SampleData& sample, int32_t grainType, int32_t analysisType,
                                    ProgressReport* progress)
    {
        (void)sample;
        (void)grainType;
        (void)analysisType;
        (void)progress;
    }
};
