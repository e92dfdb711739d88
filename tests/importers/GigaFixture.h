#pragma once

// A good Giga file for the reader's tests, described by a few knobs so that a damaged variant is
// one changed field: one instrument with a plain region and a velocity-split region of two
// dimension regions, two sample groups and three waves (16-bit mono, 24-bit stereo, compressed
// stereo in the four block modes).

#include <string>
#include <vector>

#include "tests/common/GigaTestFile.h"

namespace notara::test {

struct GigaFixture {
    uint32_t instrumentCount = 1;
    uint32_t cueCount = 3;
    uint32_t linkCount = 2;         // dimension regions in the split region's "3lnk"
    uint8_t velocityBits = 1;
    uint16_t version = 0;           // the major version of "vers"
    bool laterTable = false;        // the split region's "3lnk" of the later layout's 1,092 bytes
    bool articulationList = true;   // the "lart" list around the instrument's "3ewg"
    bool groupNameList = true;      // the "3gnl" list around the group names
    std::string dimensionNames = std::string("Vel\0soft\0loud\0", 14);  // "3dnl" data of dimension 0
    std::string waveOverride;       // replaces the three waves when not empty
    std::string extraRegionItems;  // appended inside the split region
    std::string extraWaveItems;    // appended inside the first wave list
    std::string afterWaves;        // appended after the wave pool
    std::vector<int16_t> compressedFrames = SmoothStereoFrames(7144);
    std::vector<uint16_t> modes = {0x0000, 0x0001, 0x0100, 0x0101};

    static EwaBody Articulation(uint8_t velocityByte, uint8_t filterTypeByte)
    {
        EwaBody body{};
        PutLe32(body, 28, 0x0A000000);    // envelope 1 attack
        PutLe32(body, 32, 0xF6000000);    // envelope 1 decay1 (negative cents)
        PutLe32(body, 36, 655360 * 50);   // sustain 50 %
        PutLe32(body, 40, 0x05000000);    // release
        PutLe32(body, 48, 0xFD000000);    // LFO 1 frequency
        PutLe32(body, 80, 0x7FFFFFFF);    // envelope 1 decay2: infinite sustain
        PutLe32(body, 124, 64);           // velocity upper limit
        body[96] = velocityByte;
        body[109] = 0xF0;                 // pan -16
        body[116] = 0x34, body[117] = 0x02;
        body[132] = 0x80 | 100;           // filter on, cutoff 100
        body[136] = 0x80 | 20;            // resonance 20
        body[139] = filterTypeByte;
        return body;
    }

    std::string PlainRegion() const
    {
        return RiffList("rgn ", RgnhChunk(0, 47) + WsmpChunk(48, -5, 0, true, 10, 100) +
                                    WlnkChunk(0));
    }

    std::string SplitRegion() const
    {
        std::array<GigaTestDimension, 5> dimensions{};
        dimensions[0] = {0x82, velocityBits, 0, 1};  // velocity, two zones
        dimensions[1] = {0, 0, 7, 0};     // empty, its start bit kept
        const std::string lists =
            RiffList("3ewl", WsmpChunk(60, 0, 0, false) + EwaChunk(Articulation(7, 6))) +
            RiffList("3ewl", WsmpChunk(62, 10, 0, true, 5, 50) + EwaChunk(Articulation(3, 1)));
        // The later layout's table: eight definitions and 256 indices.
        const std::string table = laterTable ? RiffChunk("3lnk", Le32(linkCount) + std::string(1088, '\0'))
                                             : LnkChunk(linkCount, dimensions, {1, 2});
        return RiffList("rgn ", RgnhChunk(48, 127) + WlnkChunk(1) + table +
                                    RiffChunk("3ddp", Le16(1) + Le16(0xFFFF) + std::string(6, '\0')) +
                                    RiffList("3prg", lists) +
                                    RiffList("3dnl", RiffChunk("dnm0", dimensionNames) + RiffChunk("dnm7", "x")) +
                                    extraRegionItems);
    }

    std::string Instruments() const
    {
        const std::string ewg = RiffChunk("3ewg", std::string(10, '\0') + "\x49\x60");
        const std::string articulation = articulationList ? RiffList("lart", ewg) : ewg;
        return RiffList("lins", RiffList("ins ", InshChunk(2, 0x80000001, 5) +
                                                     RiffList("lrgn", PlainRegion() + SplitRegion()) +
                                                     articulation +
                                                     InfoList({{"INAM", "Piano"}, {"ISFT", "tests"}})));
    }

    std::string Groups() const
    {
        // Names are stored in 64-byte fields.
        const auto name = [](std::string text) { text.resize(64, '\0'); return RiffChunk("3gnm", text); };
        const std::string names = name("Strings") + name("Pads");
        return RiffList("3gri", groupNameList ? RiffList("3gnl", names) : names);
    }

    std::string Waves() const
    {
        std::string mono(20000, '\0');
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = char(i * 7);
        std::string stereo24(600, '\0');
        for (size_t i = 0; i < stereo24.size(); ++i)
            stereo24[i] = char(i * 13 + 1);
        std::string first = WaveList("Mono", 1, 16, mono);
        // The extra items go inside the first wave list, before its INFO list ends it.
        first = first.substr(0, first.size()) + extraWaveItems;
        if (!waveOverride.empty())
            return PtblChunk(cueCount) + RiffList("wvpl", waveOverride) + afterWaves;
        return PtblChunk(cueCount) +
               RiffList("wvpl", first + WaveList("Stereo24", 2, 24, stereo24, false, 1) +
                                    WaveList("Packed", 2, 16, CompressedBlocks(compressedFrames, modes), true)) +
               afterWaves;
    }

    std::string Content() const { return Instruments() + Groups() + Waves(); }
    std::string File() const { return GigaFile(instrumentCount, Content(), 0, version); }
};

}  // namespace notara::test
