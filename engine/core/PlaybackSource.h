#pragma once

class PlaybackObject;
struct SampleData;
class Zone;

// Points a voice's playback-object copy at the slice list it reads: the zone's slices for the
// slice cursor (0x23), the sample's transients for the grain table (0x24), the sample's analysis
// slices for the grain engines (0x20..0x22). The group's prototype has no source (it serves every
// zone of the group); each copy gets its own here. A missing zone or sample leaves the copy
// without a source, which makes it answer IsSourceReady false. Runs on the audio thread: no
// allocation.
void BindPlaybackSource(PlaybackObject& object, const Zone* zone, const SampleData* sample);
