#pragma once

// The SoundFont bank reader: indexes a ".sf2" bank once (every chunk it uses must lie inside its
// parent and inside the file) and keeps its preset and sample headers. It is also the sample
// pool's SoundFont reader. No file stays open between calls; no lock (loading thread only).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "importers/soundfont/Sf2Records.h"
#include "importers/soundfont/Sf2ZoneRecords.h"
#include "platform/files/Stream.h"
#include "platform/text/ContentPath.h"
#include "samples/SoundFontHeaderReader.h"

class ImportSession;
class ImportedSampleConverter;
class ProgressReport;
class SamplerEngine;

// Imports the preset of a SoundFont location ("<bank>\p\<preset name>") into the slot (0..31)
// and returns the loader's code: 0 imported, 1 cancelled (the slot emptied), 9 not a preset
// location, 10 failed. Every failure found before the build leaves the slot as it was.
int32_t SoundFontPathImport(SamplerEngine& engine, int32_t slot, const ContentPath& location);

// The WAV name of a converted sample, without extension: "<pool index>_<file element name>" made
// safe for file names, full stops included. The export and the reload both use it.
HeapString SoundFontWavName(int32_t poolIndex, const ContentPath& location);

class TSf2Importer : public SoundFontHeaderReader
{
public:
    TSf2Importer() = default;
    ~TSf2Importer() override = default;
    TSf2Importer(const TSf2Importer&) = delete;
    TSf2Importer& operator=(const TSf2Importer&) = delete;

    // Makes the bank the indexed one; true when it is indexed. The same path (compared case by
    // case) with the same size and modification time is not read again.
    bool OpenFile(const ContentPath& path);
    // Forgets the indexed bank and its tables.
    void CloseFile();

    // SoundFontHeaderReader.
    bool ReadSf2SampleHeaders(const ContentPath& bank) override;
    std::span<const Sf2SampleHeader> SampleHeaders() const override { return sampleHeaders; }
    int64_t SampleDataOffset() const override { return sampleDataOffset; }
    int64_t SmplFrames() const override { return smplChunk.size / 2; }

    // Presets, the terminal record not counted. Preset i's bags run from its presetBagIndex to
    // the next record's.
    int32_t PresetCount() const { return presetCount > 0 ? presetCount - 1 : 0; }
    const Sf2PresetHeader& Preset(int32_t i) const { return presetHeaders[size_t(i)]; }
    int32_t PresetBagEnd(int32_t i) const { return presetHeaders[size_t(i) + 1].presetBagIndex; }
    // Records of each preset-data chunk of the indexed bank.
    int64_t PresetBagCount() const { return pbagChunk.size / Sf2Bag::kRecordBytes; }
    int64_t PresetGeneratorCount() const { return pgenChunk.size / Sf2Generator::kRecordBytes; }
    int64_t InstrumentCount() const { return instChunk.size / Sf2InstrumentHeader::kRecordBytes; }
    int64_t InstrumentBagCount() const { return ibagChunk.size / Sf2Bag::kRecordBytes; }
    int64_t InstrumentGeneratorCount() const { return igenChunk.size / Sf2Generator::kRecordBytes; }
    int64_t SampleHeaderCount() const { return shdrChunk.size / Sf2SampleHeader::kRecordBytes; }
    bool IsIndexed() const { return !filePath.IsEmpty(); }
    // The major version of the indexed bank's ifil (2 for SoundFont 2, 3 for SoundFont 3).
    int32_t FormatVersion() const { return formatVersion; }
    // How often a bank was indexed (read from disk).
    int32_t IndexCount() const { return indexCount; }

    // The preset whose 20 name characters equal the name, first match, the terminal record
    // not searched; -1 when none.
    int32_t FindPreset(const char* name) const;
    // Walks the preset's bags [firstBag, firstBag + bagCount] of the open bank into the session's
    // instrument; false when the bag count is below 1 or the bags cannot be read.
    bool BuildProgram(Stream& file, int32_t firstBag, int32_t bagCount);
    // One preset zone: its generators [firstGenerator, + count) of pgen, then every zone of the
    // instrument it names. True when an instrument's bag list was read.
    bool ReadPresetZone(Stream& file, int64_t firstGenerator, int64_t count);
    // One instrument zone: its generators [firstGenerator, + count) of igen become a group (or
    // join an equal one) and a zone bound to its bank sample. zoneIndex receives the new zone's
    // index when one was made and loaded. True when a zone was made, or when the zone is the
    // second half of a stereo pair already made.
    bool ReadInstrumentZone(Stream& file, int64_t firstGenerator, int64_t count, const char* instrumentName,
                            int32_t& zoneIndex);
    // What the last import made and left out.
    const Sf2ImportReport& LastReport() const { return report; }

    SamplerEngine* engine = nullptr; // set by each import
    int32_t slotIndex = -1;
    ImportSession* session = nullptr;  // the running import's slot, groups and progress
    ProgressReport* progress = nullptr;
    bool importCancelled = false;
    bool instrumentGlobalPending = false;
    bool presetGlobalPending = false;
    bool firstSampleLoad = false;
    // Left empty: the import keeps its samples inside the bank. Not empty: the running import
    // converts the preset into this patch with its samples as WAV files in sampleFolder.
    ContentPath patchPath, sampleFolder;
    ImportedSampleConverter* converter = nullptr; // set while a converting import runs
    PresetZoneValues presetZoneValues;
    Sf2ZoneRecord presetGlobalZone;
    Sf2ZoneRecord instrumentGlobalZone;
    Sf2ImportReport report;
    float bagFraction = 0.0f; // progress share of the instrument bag being read

    // Where the chunks lie while a bank is indexed: position of the first content byte, size
    // of the content.
    ChunkInfo smplChunk, shdrChunk, phdrChunk, igenChunk, pgenChunk, ibagChunk, pbagChunk, instChunk;
    ChunkInfo riffChunk, infoList, sdtaList, pdtaList;

private:
    bool IndexFile(Stream& file);
    void ForgetSampleHeaders();

    ContentPath filePath;         // the indexed bank, empty when none
    int64_t fileSize = 0;         // with the modification time, what the index was read from
    uint32_t fileTimeHigh = 0;
    uint32_t fileTimeLow = 0;
    std::vector<Sf2PresetHeader> presetHeaders;
    int32_t presetCount = 0;      // phdr records, the terminal one counted
    int32_t formatVersion = 0;
    std::vector<Sf2SampleHeader> sampleHeaders;
    bool sampleHeadersRead = false;
    int64_t sampleDataOffset = 0;
    int32_t indexCount = 0;
};
