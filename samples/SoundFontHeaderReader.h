#pragma once

// What the pool's SoundFont sample reader needs of a bank: its sample headers, where its sample
// data begin and how many frames they hold. The importers implement it; the pool makes one reader
// through the factory of ContainerReaders.h, so this subsystem never links the importers.

#include <cstdint>
#include <span>

class ContentPath;

// A bank's sample header (46 bytes in the file, little-endian, read field by field). Positions
// count 16-bit frames from the start of the bank's sample data.
struct Sf2SampleHeader
{
    char name[21] = {};        // 20 bytes in the file, without a terminator there
    uint32_t start = 0;
    uint32_t end = 0;          // the frame after the last one
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t sampleRate = 0;
    uint8_t rootKey = 0;
    int8_t pitchCorrection = 0; // cents
    uint16_t sampleLink = 0;
    uint16_t sampleType = 0;    // 1 mono, 2 right, 4 left, 8 linked, 0x10 compressed, 0x8000 ROM

    static constexpr int kRecordBytes = 46;
    static constexpr uint16_t kTypeCompressed = 0x10;
    static constexpr uint16_t kTypeRom = 0x8000;
};

class SoundFontHeaderReader
{
public:
    virtual ~SoundFontHeaderReader() = default;
    // Makes sure the bank is indexed and its sample headers are read; false when the bank cannot
    // be opened or is damaged (the header list is then empty).
    virtual bool ReadSf2SampleHeaders(const ContentPath& bank) = 0;
    // The headers in file order (position = the bank's sample index).
    virtual std::span<const Sf2SampleHeader> SampleHeaders() const = 0;
    // File position of frame 0 of the sample data.
    virtual int64_t SampleDataOffset() const = 0;
    // Frames the sample data chunk holds.
    virtual int64_t SmplFrames() const = 0;
};
