#pragma once

// Messages and small settings the importers share.

#include <cstdint>

// Warns (OK button) that the instrument holds no more groups or zones and the rest of the source
// was not imported.
void ShowInstrumentFullNotice();

// Makes the routing entry a single-target one from the source, in use.
struct RoutingEntry;
void SetSingleRouting(RoutingEntry& entry, uint8_t source, int16_t target, float intensity);
