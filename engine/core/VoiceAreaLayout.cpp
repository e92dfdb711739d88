#include "engine/core/VoiceAreaLayout.h"

int32_t VoiceAreaLayout::RoundEntry(int32_t size)
{
    return size + 8 - size % 8;
}

int32_t VoiceAreaLayout::RoundTotal(int32_t total)
{
    return total + 64 - total % 64;
}

VoiceAreaLayout VoiceAreaLayout::Compute(int32_t modulatorSize,
                                         const int32_t moduleSizes[kModulePlaces],
                                         int32_t lastRegionSize)
{
    VoiceAreaLayout layout;
    layout.sizes[0] = RoundEntry(modulatorSize);
    int32_t total = kModulatorPlaces * layout.sizes[0];
    for (int i = 0; i < kModulePlaces; ++i) {
        layout.sizes[1 + i] = RoundEntry(moduleSizes[i]);
        total += layout.sizes[1 + i];
    }
    layout.sizes[kEntries - 1] = lastRegionSize;
    total += lastRegionSize;
    layout.voiceAreaSize = RoundTotal(total);
    return layout;
}

int32_t VoiceAreaLayout::ModuleOffset(int place) const
{
    int32_t offset = kModulatorPlaces * sizes[0];
    for (int i = 0; i < place && i < kModulePlaces; ++i)
        offset += sizes[1 + i];
    return offset;
}
