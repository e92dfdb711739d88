#pragma once

#include <cstdint>

#include "model/ModSlot.h"

class DiskFile;
class HeapString;
struct NameValueList;

// The `VuRU_IntMod` element of a group's modulator slot and its kind elements (`LFO`,
// `Envelope`, `Arpegg`, `EnvFollow`, `Glide`, `XSync`). Writers take the record, the stream and
// the nesting level of their opening line; readers take the record, the whole element's values
// (the slot's lines and the kind element's lines in one list), the kind element's `type`
// attribute and its version word, and answer how many values they recognised. Each reader
// takes only its own names, so the other kinds' settings in a slot keep their values.
// ReadIntModValues is declared with the other module readers in ModuleElementReaders.h.

// Whether the group writer writes the slot: a kind 1..6 whose sub-type has a keyword, and an
// assignment in use with a destination. Any other slot is left out of the file and reads back
// unused, which is how playback already treats it.
bool IsIntModWritten(const ModSlot& slot);

// The slot at `index` as `VuRU_IntMod` (version 0.50): assignments, the shared lines, then the
// kind element. Nothing, and 0, for a slot that IsIntModWritten refuses by kind or sub-type;
// else 1.
int WriteIntModXml(const ModSlot& slot, DiskFile* stream, int32_t index, int level);

// The group's `IntModulators` list: `<IntModulators/>` when no slot is written.
void WriteIntModulatorsXml(const ModSlot* slots, int count, DiskFile* stream, int level);

// LFO (version 0.50): "delay", its note value while synced, the five levels of the multi form.
int WriteLfoXml(const LfoSettings& settings, DiskFile* stream, int level);
int ReadLfoValues(LfoSettings& settings, const NameValueList* list, const HeapString& type, uint16_t version);

// Envelope (version 0.60): the lines of the current type only. ev8 writes its stages
// 0..min(releaseEnd, 31). The reader keeps releaseEnd, loopStart and loopEnd within -1..31 and
// tallies each value it had to clamp.
int WriteEnvelopeXml(const EnvelopeSettings& settings, DiskFile* stream, int level);
int ReadEnvelopeValues(EnvelopeSettings& settings, const NameValueList* list, const HeapString& type,
                       uint16_t version);

// Arpegg (version 0.70): "numSteps", "singleTrigger" and all 32 steps. The reader stores the
// element's version (old settings are converted by it after loading) and keeps numSteps within
// 1..32, tallying a clamp.
int WriteArpeggXml(const ArpeggSettings& settings, DiskFile* stream, int level);
int ReadArpeggValues(ArpeggSettings& settings, const NameValueList* list, const HeapString& type,
                     uint16_t version);

// EnvFollow (version 0.50): "adaptionSpeed" belongs to typeA only.
int WriteEnvFollowXml(const EnvFollowSettings& settings, DiskFile* stream, int level);
int ReadEnvFollowValues(EnvFollowSettings& settings, const NameValueList* list, const HeapString& type,
                        uint16_t version);

// Glide (version 0.50): "coef" and its note value while synced.
int WriteGlideXml(const GlideSettings& settings, DiskFile* stream, int level);
int ReadGlideValues(GlideSettings& settings, const NameValueList* list, const HeapString& type, uint16_t version);

// XSync (version 0.0, type "none"): the slot whose assignments receive this slot's first one
// when the group has been read.
int WriteXSyncXml(int32_t modIdx, DiskFile* stream, int level);
