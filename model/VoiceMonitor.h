#pragma once

#include <cstdint>

struct Voice;

// Tracks the value, minimum and maximum of one displayed quantity. State 255
// (-1 as a signed byte) means nothing has been seen since the last reset.
struct ValueTracker
{
    uint8_t state = 255;
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;

    void Reset() { *this = ValueTracker{}; }

    // The first value after a reset opens the range (state 6); later ones widen it.
    // Runs on the audio thread.
    void Update(float v)
    {
        value = v;
        if (static_cast<int8_t>(state) < 0) {
            minimum = v;
            maximum = v;
            state = 6;
            return;
        }
        if (v < minimum)
            minimum = v;
        if (v > maximum)
            maximum = v;
    }
};

// The instrument's voice monitor: follows one voice (of one group, or of any
// group with `groupFilter` -1) for the display of its modulation values.
struct VoiceMonitor
{
    static constexpr int kTrackers = 38;
    static constexpr int kRows = 16;
    // The trackers the voice renderer updates, by index into trackers; the rest are free for
    // the display's other values.
    static constexpr int kAmplitudeValue = 0;
    static constexpr int kPanValue = 1;
    static constexpr int kPitchValue = 2;
    static constexpr int kGrainFactorValue = 3;
    static constexpr int kGrainLengthValue = 4;
    static constexpr int kGrainSpeedValue = 5;
    static constexpr int kFilterCutoffValue = 6;
    static constexpr int kFilterResonanceValue = 7;

    // The two-decay pitch envelope's display: decay 1 ms, break, decay 2 ms; `reserved` is left
    // alone by that envelope.
    struct DbdDisplayValues
    {
        float decay1 = 0.0f;
        float breakLevel = 0.0f;
        float decay2 = 0.0f;
        int32_t reserved = 0;
    };

    struct Row
    {
        int32_t values[5] = {};
        uint8_t flag = 0;
        int32_t more[3] = {};
        ValueTracker trackers[2];
        DbdDisplayValues dbd;
    };

    int32_t groupFilter = -1;
    Voice* monitoredVoice = nullptr;
    int32_t startCount = 0;
    float pitchNormaliser = 1.0f;
    ValueTracker trackers[kTrackers];
    Row rows[kRows];
};
