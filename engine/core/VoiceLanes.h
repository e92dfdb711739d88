#pragma once

// The voices of an engine block that wait, each in a scratch of its own, for their filter
// recursions to run side by side (filters/TwoPoleLanes.h) before they finish in the order they
// started: what they add to the buses comes out as if each had been rendered whole in turn.

#include <cstdint>

#include "engine/core/Voice.h"
#include "engine/render/TreeProgress.h"
#include "engine/render/VoiceScratch.h"
#include "filters/TwoPoleLanes.h"
#include "platform/memory/AlignedBlock.h"

struct VoiceLanes
{
    static constexpr int kVoices = 16;
    // Channels waiting at most: one group of the recursion.
    static constexpr int kChannels = kTwoPoleLanes;

    struct Waiting
    {
        Voice* voice = nullptr;
        TreeProgress progress;
        TwoPoleFilter* filter = nullptr; // the copy whose recursion runs in lanes, else null
        bool stereo = false;
    };

    // Not on the audio thread: the scratches, the modulator caches and the recursion's room;
    // false when memory is short (the engine then renders every voice whole).
    bool Allocate(float sampleRate);
    void SetSampleRate(float rate);
    bool IsReady() const { return ready; }
    // Voice k's own mode-1 modulator caches, one per place of a voice's modulator list.
    float* CachesOf(int k) const;

    VoiceScratch scratch[kVoices];
    Waiting waiting[kVoices];
    int count = 0;
    int channels = 0;
    int32_t spanStarts[kVoices][kTwoPoleMaxSpans] = {};
    BiquadCoefficients spanCoefficients[kVoices][kTwoPoleMaxSpans] = {};
    TwoPoleLaneChannel lanes[kChannels];
    AlignedBlock caches{true};
    AlignedBlock work{true};
    bool ready = false;
    // Off: every voice is rendered whole (tests compare the two).
    bool enabled = true;
};
