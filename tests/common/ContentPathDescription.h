#pragma once

#include <string>

#include "platform/text/ContentPath.h"

namespace notara::test {

// A compact, exact picture of a path for test expectations, one word per element:
//   type letter (R root, D folder, P parent, F file, X unused, S SoundFont, M monolith, G Giga,
//   A AKAI source, ? untyped), the subtype when not 0, then ":" and the name when present
//   ("D:" is a present empty name, "R" an absent one), "/" and the second name when present,
//   "#" and the index when not -1.
// Example: "R:C D:Samples F:a.wav", "A2:PIONEER D:A D:003 D:s F:L/R".
std::string DescribeContentPath(const ContentPath& path);

} // namespace notara::test
