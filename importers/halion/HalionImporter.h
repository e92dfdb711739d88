#pragma once

// Import of a HALion program file into a slot: the program's voice groups, then per sample chunk
// one group (output, filter, envelopes, LFOs, glide, velocity and matrix modulation; equal groups
// merge) and one zone (loops, positions, ranges, level, tuning) with its sample loaded; key and
// velocity crossfades where the chunks ask for them.

#include <cstdint>

class ContentPath;
class SamplerEngine;
struct ImportArgs;

// 0 imported, 1 cancelled (the slot is emptied), 8 not a HALion program (the slot is untouched),
// 10 the file cannot be read or the slot's instrument cannot be had.
int32_t HalionImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs& args);

// The group output of a HALion output number with the given output counts: 0..7 name a stereo
// pair (two per pair), 8 and above a mono output; beyond the counts the last output of the kind,
// with no output of the kind stereo output 0. A negative number counts as 0.
int8_t HalionGroupOutput(int32_t output, int32_t stereoOutputs, int32_t monoOutputs);
