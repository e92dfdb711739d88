#pragma once

// The settings a Giga dimension region gives its group: key tracking, filter, envelopes, LFOs,
// the layer crossfade routing and the routing entries of velocity, pitch bend and the release
// counter.

#include <cstdint>

struct DlsWaveSample;
struct GigaArticulation;
class Group;
struct RoutingEntry;

// The crossfade of a layer dimension into routing entry `entry` when the sample asks for one:
// volume by velocity or a controller, with a table rising from a to b and falling from c to d
// (points outside 0..127 are clamped). False when the sample has no crossfade controller.
bool SetGigaCrossfade(RoutingEntry& entry, const DlsWaveSample& sample);

// Key tracking, filter, envelopes 1..3 into slots 0..2, LFOs 1..3 into slots 3..5, then routing
// entries from `entry` on: velocity to volume, velocity to cutoff (when scaled), pitch bend and,
// with releaseCounter, the release counter one entry further.
void ApplyGigaArticulation(Group& group, const GigaArticulation& articulation, const DlsWaveSample& sample,
                           int32_t entry, bool releaseCounter, bool bypassFilter);
