#pragma once

// An AKAI program on a disc or disk image becomes the instrument of a slot: every velocity zone of
// every keygroup a zone with its own group (equal groups merged), "-L"/"-R" sample pairs with
// equal loops one stereo zone. With streaming on import the samples are written as WAV files
// beside a chosen patch, the groups stream them and the instrument is saved as that patch.

#include <cstdint>

#include "engine/core/ImporterTable.h"

class ContentPath;
class Group;
class SamplerEngine;
struct AkaiKeygroupInfo;
struct AkaiKeygroupZone;
struct AkaiProgramInfo;
struct AkaiVolumeInfo;

// Results: 0 imported; 1 stopped by the user (the slot emptied); 9 the location does not resolve
// to a program; 10 nothing to import, the save dialog cancelled, no sample folder, or no instrument
// (the slot unchanged). ImportArgs::akaiOption has no effect.
int32_t AkaiImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs& args);

// A new group's settings from the program, the keygroup and one of its velocity zones: output,
// volume envelope, key tracking, tune, volume, filter with its envelope and routing, pitch bend.
// True when the program or zone names an output.
bool AkaiKeygroupToGroup(Group& group, const AkaiProgramInfo& program, const AkaiKeygroupInfo& keygroup,
                         const AkaiKeygroupZone& zone);

// True when the headers of both samples of the volume read and their loop lists are equal.
bool AkaiStereoPartnerMatches(const AkaiVolumeInfo& volume, const char* nameA, const char* nameB);

// A group output from the program output plus the zone's offset, kept to the outputs in use: a
// stereo index 0..stereo-1, or 64 + a mono index 0..mono-1; without outputs of the kind, stereo 0.
int8_t AkaiGroupOutput(int32_t sum, int32_t stereoOutputs, int32_t monoOutputs);

// The zone's play range from the sample's markers on a sample of `frames` frames at position scale
// `scale`: start frame and a non-positive end offset (before the zone is fitted to its sample).
struct AkaiZoneRange
{
    int32_t sampleStart = 0;
    int32_t sampleEnd = 0;
};
AkaiZoneRange AkaiMarkersToRange(uint32_t startMarker, uint32_t endMarker, int32_t frames, double scale);
