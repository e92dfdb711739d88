#pragma once

// Messages and small settings the importers share.

#include <cstdint>

// Warns (OK button) that the instrument holds no more groups or zones and the rest of the source
// was not imported.
void ShowInstrumentFullNotice();

// The candidate merged or completed (ImportSession::UseOrComplete) and a zone added to the group
// it gives. Null when the instrument holds no more zones; a group made for this zone alone is
// then removed again.
class Group;
class ImportSession;
class Zone;
Zone* AddImportedZone(ImportSession& session, Group* candidate);

// Makes the list's first target its only one (no modulator index).
struct ModAssignmentList;
void SetSingleTarget(ModAssignmentList& list, int16_t target, float intensity);

// Makes the routing entry a single-target one from the source, in use.
struct RoutingEntry;
void SetSingleRouting(RoutingEntry& entry, uint8_t source, int16_t target, float intensity);
