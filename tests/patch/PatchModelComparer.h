#pragma once

#include <string>

class Instrument;

namespace notara::test {

// Compares an instrument built in code (`source`) with the one a save and a load gave back
// (`loaded`). A field is expected to survive when our writers carry it for the record's current
// presence, mode and type; every other field must hold the value of a freshly made instrument
// or group. The answer names the first differing field by its path, e.g.
// "groups[2].modulators[5].LFO.levelSine: expected 0.75, got 0.5"; empty when none differs.
// A load prunes the assignments its group does not offer (a filter target without a filter, the
// intensity of an empty slot, ...); `source` is expected to hold none of them.
std::string FirstModelDifference(const Instrument& source, const Instrument& loaded);

} // namespace notara::test
