#pragma once

#include <cstdint>

class Group;
class ModuleSlot;

// Fills, replaces or empties the modulator prototype of one module slot of a group (types 1..12
// for modulator slots, 13 for routing entries, 0 empties). Answers true when the slot now holds
// what was asked for (type 0 included); *changed is true when an object was removed or built.
// The new object gets the owner's sample rate and `factoryType` = type.
//
// Whenever the call ends without an object (allocation failure, a type outside 0..13, or a type
// whose class does not exist yet) it answers false and leaves the slot's typeCode at 0, so the
// next request builds again. An object is replaced or released only while no voice holds a copy
// (userCount 0: under the edit lock, or on a group not yet playable).
//
// Runs on the loader or GUI thread; it allocates.
bool CreateModulator(Group& owner, ModuleSlot& slot, int32_t type, bool* changed);
