#pragma once

#include <cstdint>

// The host's time information for one audio block, filled by AudioHost::GetTimeInfo. Field order
// is that of the record the MIDI clock tracker produces.
struct TimeInfo
{
    static constexpr int32_t kTransportChanged = 0x1;
    static constexpr int32_t kTransportPlaying = 0x2;
    static constexpr int32_t kMusicalPositionValid = 0x200;
    static constexpr int32_t kTempoValid = 0x400;

    double samplePosition = 0.0;   // frames, first frame of the block
    double sampleRate = 0.0;       // processing rate in Hz
    double reserved1 = 0.0;
    double musicalPosition = 0.0;  // quarter notes, valid with kMusicalPositionValid
    double tempo = 0.0;            // beats per minute, valid with kTempoValid
    double reserved2[3] = {};
    int32_t timeSignatureNumerator = 0;
    int32_t timeSignatureDenominator = 0;
    int32_t reserved3[3] = {};
    int32_t flags = 0;
};
