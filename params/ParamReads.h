#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/ParamValue.h"

class Group;
class Instrument;
class ParamRangeTable;
class SamplerEngine;
struct ModSlot;
struct NoteValueSync;
struct RoutingEntry;

// What one parameter read addresses, built afresh by every GetParameter call.
struct ParamReadContext
{
    Instrument* instrument = nullptr;
    // The addressed group, or null for the instrument level (group -1, or an index that names
    // no group).
    Group* group = nullptr;
    // Modulator slot (module 0..15) and routing entry (module 0..31) of the group, or null.
    ModSlot* modSlot = nullptr;
    RoutingEntry* routing = nullptr;
    // The filter object of the addressed level's filter holder, or null.
    void* filterObject = nullptr;
    // The sub-index as passed: the start criterion 0..3 or the assignment 0..15.
    int32_t sub = 0;
};

// Addresses a read: false (the zero cell) for a slot outside 0..31 or without an instrument. A
// group index below 0, above 4095 or naming no group reads the instrument level.
bool MakeParamReadContext(const SamplerEngine& engine, int32_t slot, int32_t module, int32_t group,
                          int32_t sub, ParamReadContext& context);

// The raw reads of the group and instrument settings, ids 166..240, whatever the mode: an int,
// a flag in the first byte, or a note-value index; the zero cell for an id without a case at
// the context's level, for an absent record, and for a start criterion outside 0..3.
ParamValue ReadSettingParameter(const ParamReadContext& context, int32_t id);

// The raw reads of a group's modulator slot and routing entry, ids 243..277, whatever the mode:
// the zero cell at the instrument level, without the slot or entry the module names, for a slot
// of another kind or envelope type, and for a step (263) or table value (271) out of range.
ParamValue ReadModulatorParameter(const ParamReadContext& context, int32_t id);

// The reads of the automatable ids 2..158 in the three modes: the zero cell for another mode, an
// id without a case at the context's level, and a failed guard (an insert not in use, a send
// effect not present, a filter, playback mode or modulator of another kind). Normalized and Text
// write the engine's range table and text buffer.
ParamValue ReadAutomatableParameter(SamplerEngine& engine, const ParamReadContext& context, ParamMode mode,
                                    int32_t slot, int32_t group, int32_t id);

// The conversions that the reads of ids 2..158 share.
// N: the id's normalized form of a real value (the value itself for ids without a curve).
float NormalizeParameter(ParamRangeTable& ranges, int32_t id, float value);

// How a tempo-synced value is converted before N.
enum class SyncConversion {
    TimeClamped,  // ToTimeMsClamped, 0..25000 ms: envelope times, glide, LFO delay
    RateClamped,  // ToRateHzClamped, 0.02..210 Hz: modulator frequency, chorus and flanger speed
    RateHz,       // ToRateHz: phaser speed
    TimeMs,       // ToTimeMs: delay time
    TimeScaled,   // ToTimeMsScaled, 0.125..8: grain speed
};
// N-sync: the sync record's conversion at the tempo, then N. An unsynced value is normalized as
// stored.
float NormalizeSyncedParameter(ParamRangeTable& ranges, int32_t id, float value,
                               const NoteValueSync& sync, SyncConversion conversion, float tempo);
// T: the id's display text in the range table's shared buffer; "-" for ids without a curve.
const char* RangeText(ParamRangeTable& ranges, int32_t id, float value);
// T-num: the number text of value in buffer (see FormatDisplayNumber); answers buffer.
const char* NumberText(char* buffer, std::size_t size, float value);

// The usual mode dispatch of a float setting: Raw the value, Normalized N, Text T; any other
// mode the zero cell.
ParamValue ReadFloatParameter(ParamRangeTable& ranges, ParamMode mode, int32_t id, float value);
