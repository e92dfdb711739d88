#pragma once

// Layout of one voice's slice of the engine's voice area: 48 modulator places, eight module
// places (the filter, then the group inserts) and a last region for the playback-mode object.
// Every place but the last is its object's size raised to the next multiple of 8 strictly above
// it, so that a size already on a multiple of 8 still grows by 8; the whole slice is raised the
// same way to a multiple of 64, which keeps every voice's slice 64-byte aligned.

#include <cstdint>

struct VoiceAreaLayout
{
    static constexpr int kModulatorPlaces = 48;
    static constexpr int kModulePlaces = 8;
    static constexpr int kEntries = 10; // modulator, eight modules, last region

    // sizes[0] one modulator place, sizes[1..8] the module places, sizes[9] the last region.
    int32_t sizes[kEntries] = {};
    int32_t voiceAreaSize = 0;

    // From the largest modulator class, the eight module classes and the largest playback-mode
    // class, in bytes.
    static VoiceAreaLayout Compute(int32_t modulatorSize, const int32_t moduleSizes[kModulePlaces],
                                   int32_t lastRegionSize);

    // size + 8 - (size mod 8).
    static int32_t RoundEntry(int32_t size);
    // total + 64 - (total mod 64).
    static int32_t RoundTotal(int32_t total);

    // Byte offsets inside one voice's slice.
    int32_t ModulatorOffset(int place) const { return sizes[0] * place; }
    int32_t ModuleOffset(int place) const;
    int32_t LastRegionOffset() const { return ModuleOffset(kModulePlaces); }
};
