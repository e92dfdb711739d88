#pragma once

#include <cstdint>
#include <vector>

class ContentPath;

// A sample's precomputed overview, read from the ".vov" companion file beside the file it
// belongs to (for a container member, the container). Only read, never written or computed.
//
//   block: u32 magic 4200351, u32 version (256, or 272 with an 8-byte extension text), five
//          i32 header values, then value2 × value3 elements of two 16-bit halves each
//
// The block is little- or big-endian; the magic tells which.
class SampleOverview
{
public:
    static constexpr uint32_t kMagic = 4200351;
    static constexpr uint32_t kHeaderSize = 28;

    // Reads the block at position of the overview file beside location's file. True when read
    // (valid is then 1); false on any failure, with valid unchanged.
    bool Read(const ContentPath& location, int64_t position);

    int32_t values[5] = {0, 0, 0, 0, 128};
    uint8_t valid = 0;
    std::vector<uint32_t> elements;
    char extension[8] = {};
};

// Reverses the byte order of each of the seven 32-bit words of a 28-byte block header.
void SwapOverviewHeader(uint8_t* header);
