#pragma once

// Records of a SoundFont bank's preset data as read: each field little-endian at its offset,
// names 20 bytes without a terminator copied into a zeroed 21-byte buffer. The sample header is
// the sample subsystem's Sf2SampleHeader.

#include <cstdint>

struct Sf2PresetHeader
{
    static constexpr int kRecordBytes = 38;
    char name[21] = {};
    uint16_t preset = 0;
    uint16_t bank = 0;
    uint16_t presetBagIndex = 0; // first pbag record; the next header's value ends the range
    uint32_t library = 0;
    uint32_t genre = 0;
    uint32_t morphology = 0;
};

// A pbag or ibag record.
struct Sf2Bag
{
    static constexpr int kRecordBytes = 4;
    uint16_t generatorIndex = 0;
    uint16_t modulatorIndex = 0;
};

// A pgen or igen record; the key and velocity ranges hold the low end in the amount's first byte.
struct Sf2Generator
{
    static constexpr int kRecordBytes = 4;
    uint16_t op = 0;
    int16_t amount = 0;
};

struct Sf2InstrumentHeader
{
    static constexpr int kRecordBytes = 22;
    char name[21] = {};
    uint16_t instrumentBagIndex = 0;
};

// Field readers over one record's bytes.
Sf2PresetHeader ParsePresetHeader(const uint8_t* bytes);
Sf2Bag ParseBag(const uint8_t* bytes);
Sf2Generator ParseGenerator(const uint8_t* bytes);
Sf2InstrumentHeader ParseInstrumentHeader(const uint8_t* bytes);
