#pragma once

#include <cstdint>

class Group;

// The modulation codes of a drum kit's slot: source codes 1..18 and destination codes 1..18
// written into routing entry `entry` of the group. Codes outside the tables (and source 17,
// destination 16) reset the entry. `entry` must lie in 0 .. kRoutings - 1.
void SetKitModSource(Group& group, int32_t entry, int32_t code);
void SetKitModDestination(Group& group, int32_t entry, int32_t code);

// The kit's envelope times in ms for a slot value v of 0..128: scale * (v / 128)^3.2 (scale 5000
// or 20000). A negative v reads as 0.
double KitEnvelopeTime(int32_t v, double scale);
// The kit's break level and pitch amount for a ratio r: log2(r) / 3 kept to -1 .. 1; r <= 0
// gives -1.
double KitRatioLevel(double r);
