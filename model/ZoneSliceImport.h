#pragma once

#include <cstdint>
#include <vector>

class ContentPath;
class SampleProvider;
struct SampleData;
class Zone;

// A zone's slices from the slice lengths its sample file lists (the REX application chunk of an
// AIFF file). A zone that has slices of its own, or whose sample brings REX slices, keeps them.

// Slice k runs from the sum of the lengths before it for lengths[k] frames, at the file's rate
// (divided by the sample's rateRatio) and cut at the sample's end; empty slices are left out.
// The list's header value is the sample's frames. False, with the list unchanged, when the
// lengths make no slice.
bool ImportZoneSlices(Zone& zone, const SampleData& sample, const std::vector<uint32_t>& lengths);

// The zone's sample loader's step: asks the provider for the lengths of the file at location and
// imports them when the zone has no slices and the sample no REX slices.
bool ImportZoneSlicesFromSampleFile(Zone& zone, const SampleData& sample, const ContentPath& location,
                                    SampleProvider& provider);
