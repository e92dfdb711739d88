#pragma once

// The in-memory model of a Giga (DLS) file: collection texts, instruments with their regions and
// dimension data, and the wave pool. Every record starts zeroed with empty texts; optional members
// are absent until the item that creates them is read. The collection owns everything.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "importers/dls/GigaRecords.h"
#include "platform/text/HeapString.h"

// The "wsmp" values of a region or dimension region, and the Giga values that "3ewa" adds to the
// sample of a dimension region.
struct DlsWaveSample {
    uint32_t size = 0;
    uint32_t unityNote = 0;
    uint32_t fineTune = 0;  // the 16-bit field zero-extended: -n is 65536 - n
    int32_t attenuation = 0;
    uint32_t loopCount = 0;
    // Fade-in start, fade-in end, fade-out start, fade-out end of a layer.
    std::array<int32_t, 4> crossfade = {};

    int32_t ewa99 = 0;
    int32_t controller = 0;
    int32_t controllerInvert = 0;
    int32_t controllerFlag = 0;
    int32_t ewa108Bits45 = 0;
    int32_t pan = 0;
    int32_t ewa120 = 0;
    int32_t ewa104 = 0;
    int32_t pitchTrackingOff = 0;
    int32_t ewa121Bit0 = 0;
    int32_t ewa110Bit0 = 0;
    int32_t ewa121Bit1 = 0;
};

struct DlsWaveLoop {
    uint32_t size = 0;
    uint32_t type = 0;
    uint32_t start = 0;
    uint32_t length = 0;
};

struct DlsWaveLink {
    uint32_t options = 0;
    uint32_t phaseGroup = 0;
    uint32_t channel = 0;
    uint32_t tableIndex = 0;
};

// A region's dimension region: the sample and articulation of one cell of its dimension table.
struct GigaDimensionRegion {
    std::optional<GigaArticulation> articulation;
    std::optional<DlsWaveSample> sample;
    std::optional<DlsWaveLoop> loop;
};

struct DlsRegion {
    uint32_t keyLow = 0;
    uint32_t keyHigh = 0;
    uint32_t velocityLow = 0;
    uint32_t velocityHigh = 0;
    uint32_t options = 0;
    uint32_t keyGroup = 0;
    std::optional<DlsWaveSample> sample;
    std::optional<DlsWaveLoop> loop;
    std::optional<DlsWaveLink> link;
    std::optional<GigaDimensionLinks> dimensionLinks;
    std::optional<std::vector<GigaDimensionRegion>> dimensionRegions;
    // The dimension region that the next "wsmp" and "3ewa" fill.
    int32_t currentDimensionRegion = 0;
};

struct DlsInstrument {
    HeapString name;
    HeapString software;
    uint32_t regionCount = 0;
    uint32_t bank = 0;  // the stored field, flag bits included
    uint32_t program = 0;
    std::optional<std::vector<DlsRegion>> regions;
    std::optional<GigaInstrumentArticulation> articulation;
};

struct DlsPoolTable {
    uint32_t size = 0;
    uint32_t cueCount = 0;  // at most what the chunk holds
    std::vector<uint32_t> cueOffsets;
};

struct DlsSampleLoop {
    uint32_t cueId = 0;
    uint32_t type = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t fraction = 0;
    uint32_t playCount = 0;
};

struct DlsWave {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    HeapString name;
    uint32_t dataOffset = 0;  // file offset of the first byte of the "data" content
    uint32_t dataSize = 0;
    uint32_t manufacturer = 0;
    uint32_t product = 0;
    uint32_t samplePeriod = 0;
    uint32_t unityNote = 0;  // 0 .. 127
    uint32_t pitchFraction = 0;
    uint32_t smpteFormat = 0;
    uint32_t smpteOffset = 0;
    uint32_t loopCount = 0;  // the records in loops; a stored 0 gives 1
    uint32_t samplerDataSize = 0;
    std::vector<DlsSampleLoop> loops;
    uint32_t groupIndex = 0;
    bool compressed = false;
};

// One block of a wave's block index.
struct DlsWaveBlock {
    uint32_t mode = 0;         // the block header word; 0 for every block of a plain wave
    uint32_t size = 0;         // stored bytes of sample data
    uint32_t fileOffset = 0;   // of the sample data, after the header and start values
    uint32_t sampleCount = 0;  // decoded samples, all channels counted
    int16_t leftStep = 0;
    int16_t leftValue = 0;
    int16_t rightStep = 0;
    int16_t rightValue = 0;
};

// The INFO ids of a collection, in the order of DlsCollection::info.
constexpr int kDlsInfoIdCount = 17;
extern const char* const DlsInfoIds[kDlsInfoIdCount];

struct DlsCollection {
    uint32_t instrumentCount = 0;
    // The major version of the file's "vers" chunk (2: the layout this reader reads), raised to 3
    // where a dimension table of the later layout shows it.
    uint16_t fileVersion = 0;
    // The cursors of the walk; after a parse currentWave + 1 waves were read.
    int32_t currentInstrument = -1;
    int32_t currentRegion = -1;
    int32_t currentWave = -1;
    uint32_t groupCount = 0;
    std::array<HeapString, kDlsInfoIdCount> info;
    std::optional<std::vector<DlsInstrument>> instruments;
    std::optional<GigaGroupNameList> groupNames;
    std::optional<DlsPoolTable> poolTable;
    std::optional<std::vector<DlsWave>> waves;
};
