#pragma once

#include <cstdint>
#include <vector>

struct SampleData;

// The short-time energy of a sample: the moving root mean square of its mono mix over a window
// of frames, optionally high-pass filtered above a cutoff. One process-wide instance keeps the
// last result, so asking again for the same sample, window and cutoff costs nothing. Runs on
// the loading thread.
class EnergyEnvelope
{
public:
    // Computes values[i] for i below frames − window (the rest reads 0). A window below 1
    // computes nothing; a cutoff of 0 or less uses no filter.
    static void Build(const SampleData* sample, int32_t window, float cutoff);
    // Frees the values and forgets the sample, so that a sample built later at the same address
    // never meets stale values.
    static void Reset();

    static const float* Values();
    static int32_t Length();
    // How many times Build computed since the process started (a repeated request does not).
    static int64_t BuildCount();
};

// Discards the envelope: before every sample load and when the engine clears its samples.
void ResetEnergyEnvelope();
