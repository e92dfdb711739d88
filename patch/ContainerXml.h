#pragma once

#include <cstdint>

class ContentPath;
class DiskFile;
class Group;
class Instrument;
class Multi;
class ProgressReport;
class SampleProvider;
class Zone;
struct NameValueList;

// The container elements of instrument and multi patches (VuRU_Bank, VuRU_Program, VuRU_Group,
// VuRU_Zone), written one StreamPrintf line per item, two spaces per level, containers at
// version 0.80. Names are escaped for the patch scanner. Module elements whose own writers come
// with their modules are written in the empty form a record in its initial state gets, so every
// file written here parses back without a report.

// The "<?xml version="1.0"?>" line that starts every patch text.
void WriteXmlDeclaration(DiskFile* stream);

// The multi as `VuRU_Bank` at `level`: name, `Parameters` (the output layout), then one program
// per occupied slot in slot order. `flags` is accepted and unused. A rootless sample location is
// written only under a non-empty basePath that contains the sample.
int WriteBankXml(DiskFile* stream, Multi& multi, int level, int flags, const ContentPath& basePath,
                 float tempo);

// The instrument of `slot` as `VuRU_Program` at `level`; first stores `tempo` into its
// songTempo. Nothing for an empty slot or one outside 0..31 (result 0, else 1). `flags` and
// `automationTarget` (-1) are accepted and unused.
int WriteProgramXml(DiskFile* stream, Multi& multi, int32_t slot, int level, int flags,
                    const ContentPath& basePath, float tempo, int32_t automationTarget);

int WriteGroupXml(DiskFile* stream, const Group& group, int32_t index, int level);
int WriteZoneXml(DiskFile* stream, const Zone& zone, int32_t index, const ContentPath& basePath,
                 int level);

// The `Parameters` readers: each pair through the model's ApplyParameterValue, a later pair
// winning. The number of recognised pairs. The versions are unused.
int ReadBankParameters(Multi& multi, const NameValueList* list, uint16_t version);
int ReadProgramParameters(Instrument& instrument, const NameValueList* list, uint16_t version);
int ReadGroupParameters(Group& group, const NameValueList* list, uint16_t version);
int ReadZoneParameters(Zone& zone, const NameValueList* list, uint16_t version);

// The zone's `Sample` element: the last `location` pair, in the "@" text, resolved against
// `folder` when rootless, is loaded and bound by LoadZoneSample with keepLoops (callers pass 0,
// so the sample's loops fill a zone without active loops; a sample of a SoundFont bank always
// keeps the zone's loops). Results are LoadZoneSample's (0 bound,
// 4 the user stops loading, else not bound); 3 without a `location` pair or with a text that
// names no location. The caller removes a zone that got no sample. zoneVersion and byteOrder
// have no use here. tried, when given, receives the location that was loaded (or looked for).
int ReadZoneSample(Zone& zone, const NameValueList* list, uint16_t zoneVersion, SampleProvider* pool,
                   const ContentPath& folder, int32_t byteOrder, bool inflate, int32_t streamingSize,
                   int32_t keepLoops, bool firstSample, ProgressReport* progress = nullptr,
                   ContentPath* tried = nullptr);
