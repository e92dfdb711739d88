#pragma once

// Small SoundFont banks built in memory from a description and written to a file, with hooks to
// damage them: cut the file at a byte, store another size for a chunk, overwrite bytes of a
// chunk's content (any record field), or leave a chunk out.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace notara::test {

struct Sf2TestSample
{
    std::string name;
    std::vector<int16_t> frames;
    uint32_t rate = 44100;
    uint8_t rootKey = 60;
    int8_t correction = 0;
    uint16_t type = 1; // mono
    uint16_t link = 0;
    // Loop positions relative to the sample's first frame.
    int64_t loopStart = 8;
    int64_t loopEnd = -1; // -1: 8 frames before the end
};

// Generators in the order given; the writer adds the instrument (41) or sample (53) generator
// last when instrument or sample is not -1.
struct Sf2TestZone
{
    std::vector<std::pair<uint16_t, int16_t>> generators;
    int32_t instrument = -1;
    int32_t sample = -1;
};

struct Sf2TestInstrument
{
    std::string name;
    std::vector<Sf2TestZone> zones;
};

struct Sf2TestPreset
{
    std::string name;
    uint16_t preset = 0;
    uint16_t bank = 0;
    std::vector<Sf2TestZone> zones;
};

struct Sf2ChunkPatch
{
    std::string chunk;    // a chunk id, or a list type ("INFO", "sdta", "pdta")
    uint32_t offset = 0;  // into the chunk's content
    std::vector<uint8_t> bytes;
};

struct Sf2TestBank
{
    std::vector<Sf2TestSample> samples;
    std::vector<Sf2TestInstrument> instruments;
    std::vector<Sf2TestPreset> presets;

    std::string formType = "sfbk";
    uint16_t ifilMajor = 2;
    uint16_t ifilMinor = 1;
    bool modulatorLists = true;
    bool terminalSampleHeader = true;
    std::vector<std::string> pdtaOrder = {"phdr", "pbag", "pmod", "pgen", "inst",
                                          "ibag", "imod", "igen", "shdr"};
    std::set<std::string> dropped;                 // chunk ids or list types left out
    std::map<std::string, uint32_t> storedSizes;   // chunk id, list type or "RIFF" → size field
    std::vector<Sf2ChunkPatch> patches;
    int64_t cutAt = -1;                            // file length, -1 whole

    // Overwrites a little-endian field of record index of a chunk; bytes past the fourth are 0.
    void SetField(const std::string& chunk, uint32_t recordBytes, uint32_t index, uint32_t offset,
                  uint32_t value, int width);
};

// Frames of a sine of the frequency at the rate, amplitude 0.5 full scale.
std::vector<int16_t> SineFrames(int32_t count, double frequency, double rate);
// Frames 0, 1, 2, ... wrapping at 16 bits.
std::vector<int16_t> RampFrames(int32_t count, int16_t first = 0);

std::vector<uint8_t> BuildSf2(const Sf2TestBank& bank);
// Where a chunk's content lies in the built bank (before a cut); false when it is not written.
bool FindSf2Chunk(const Sf2TestBank& bank, const std::string& chunk, uint32_t& offset, uint32_t& size);
bool WriteSf2(const Sf2TestBank& bank, const std::string& path);
// A format-0 MIDI file holding one note on channel 1 for the seconds, then its end.
bool WriteNoteSmf(const std::string& path, int key, int velocity, double seconds);

// A bank of one preset → one instrument → one zone per sample, every key.
Sf2TestBank SimpleBank(std::vector<Sf2TestSample> samples);

} // namespace notara::test
