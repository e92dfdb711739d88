#pragma once

// Giga and plain DLS files written through libgig, for tests and benchmarks only: instruments,
// regions with dimensions, the articulation of each dimension region, and 16/24-bit mono and
// stereo waves with names, unity note and a loop. The files are what an outside program writes,
// so the reader is checked against a layout it did not compose itself. Nothing here includes
// libgig's headers; the target that builds this file links libgig.

#include <cstdint>
#include <string>
#include <vector>

namespace notara::test {

struct GigTestWave {
    std::string name;
    uint16_t channels = 1;
    uint16_t bits = 16;  // 16 or 24
    uint32_t rate = 44100;
    std::vector<int32_t> samples;  // interleaved; 24-bit values use the low 24 bits
    uint8_t unityNote = 60;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;  // 0: no loop
};

// Dimension types as stored in the file (velocity 0x82, key switch 0x85, release trigger 0x84,
// layer 0x81, controllers by their number: mod wheel 0x01).
struct GigTestDimension {
    uint8_t type = 0x82;
    uint8_t bits = 1;
};

// The settings of one dimension region; the seconds and Hertz are libgig's units.
struct GigTestDimensionRegion {
    int32_t wave = 0;  // index into the waves, -1 for none
    double attack = 0.0;
    double decay1 = 0.005;
    double release = 0.3;
    uint16_t sustain = 1000;  // permille
    double lfo1Frequency = 1.0;
    uint16_t lfo1Depth = 0;
    bool filterEnabled = false;
    uint8_t filterType = 0;  // 0 low-pass, 1 band-pass, 2 high-pass, 3 band-reject, 4 turbo low-pass
    uint8_t cutoff = 127;
    uint8_t resonance = 0;
    uint8_t velocityCurve = 0;  // 0 non-linear, 1 linear, 2 special
    uint8_t velocityDepth = 0;
    int8_t pan = 0;  // -64 .. 63
    uint8_t velocityUpperLimit = 0;  // of a velocity split; 0: the even split
};

struct GigTestRegion {
    uint8_t keyLow = 0;
    uint8_t keyHigh = 127;
    std::vector<GigTestDimension> dimensions;
    // Settings of the dimension regions in order; the last one also fills any further ones.
    std::vector<GigTestDimensionRegion> cells = {GigTestDimensionRegion{}};
};

struct GigTestInstrument {
    std::string name;
    std::vector<GigTestRegion> regions;
    // The keys of the key-switch dimension.
    uint8_t keySwitchLow = 0;
    uint8_t keySwitchHigh = 0;
};

struct GigTestContent {
    std::vector<GigTestInstrument> instruments;
    std::vector<GigTestWave> waves;
    // 2: the older layout, which the reader reads; 3 (libgig's default) and 4: the later one, of
    // eight dimensions and 256 dimension regions a region, which it refuses.
    int version = 2;
};

// Writes a Giga file of the content's version; false when libgig fails.
bool WriteGigTestFile(const std::string& path, const GigTestContent& content);
// Writes a plain DLS file (no Giga chunks) of the same instruments, key ranges and waves.
bool WriteDlsTestFile(const std::string& path, const GigTestContent& content);

}  // namespace notara::test
