#pragma once

// Whether an imported zone's candidate group can share an existing group of the instrument.

#include <cstdint>

struct GroupSettings;
class Group;
class Instrument;

// True when b counts as equal to a: the settings that shape the sound agree, floats within
// tolerances. Name, volume, mute, playback mode, sends and the other settings an import does
// not set are not compared. Envelope times and routing delays are compared as the ratio a / b,
// so the result can differ with the arguments swapped; importers pass the candidate as a.
bool GroupsEqual(const GroupSettings& a, const GroupSettings& b);

// The index of the first group of the instrument, in table order, that is not the candidate and
// equals it (GroupsEqual(candidate, group)); -1 when there is none.
int32_t FindMatchingGroup(const Instrument& instrument, const Group* candidate);
