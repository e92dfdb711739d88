#pragma once
// What makes a collection of imported presets play General MIDI songs as a General MIDI user
// expects: applied by the collection tool to each imported instrument before it is written.
//
//   - channel volume (controller 7) and expression (controller 11) each scale the level by
//     (value / 127)^2, the General MIDI law (-12 dB at 64, -32 dB at 20); before a song sends
//     them the level is full. Both are routings of every group with a transfer table, so that
//     they multiply; the engine's volume parameter follows a cube and would fall faster.
//   - pan (controller 10): an automation assignment of the instrument's pan.
//   - modulation wheel (controller 1): a vibrato of up to 50 cents at full wheel, on a triangle
//     LFO of 8.176 Hz of its own beside a preset's vibrato.
//   - the instrument may hold as many voices as the engine has.
//   - the instrument's level leaves headroom for dense songs (kGmCollectionLevel).

#include <cstdint>

class SamplerEngine;

namespace notara::host {

// The collection `notara-collection` makes when no --collection is given, and the one
// `notara-host render --gm` plays when none is given.
inline constexpr const char* kGmCollectionName = "GM";

// The instrument level of a General MIDI collection's patches (a gain; the engine's default for
// a new instrument is 0.5). `notara-host render --gm --gain DB` sets the slots' volume to this
// times 10^(DB/20).
inline constexpr double kGmCollectionLevel = 0.5 * 0.25;

// Adds the General MIDI controllers, the voices and the level to the instrument imported into
// the engine's slot.
void PrepareGmInstrument(SamplerEngine& engine, int32_t slot);

} // namespace notara::host
