#pragma once

#include <cstdint>

#include "model/EffectSettings.h"
#include "model/ModSlot.h"
#include "model/PlaybackSettings.h"
#include "model/RoutingEntry.h"
#include "model/StartCriteria.h"

class AutomationList;
class HeapString;
class SamplerEngine;
struct NameValueList;

// Readers of the module elements: effects, filters, playback modes, modulators and automation.
// Each takes the element's values and returns the number of values it recognised; -1 means
// "nothing applied" (an element whose reader is not there yet), which the patch reader counts
// and logs once per read.

// Insert effects (instrument or group).
int ReadFxCompressorValues(CompressorSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxInverterValues(InverterSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxLoFiValues(LoFiSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxShaperValues(ShaperSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxStereoValues(StereoSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxDistortionValues(DistortionSettings& settings, const NameValueList* list, uint16_t version);
// The instrument's filter insert with its nested filter element's values.
int ReadFxFilterValues(FilterInsertSettings& settings, const NameValueList* list, uint16_t fxVersion,
                       uint16_t filterVersion);

// Send effects of an instrument.
int ReadFxDelayValues(DelaySettings& settings, const NameValueList* list, uint16_t version);
int ReadFxChorusValues(ChorusSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxFlangerValues(FlangerSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxPhaserValues(PhaserSettings& settings, const NameValueList* list, uint16_t version);
int ReadFxReverbValues(ReverbSettings& settings, const NameValueList* list, uint16_t version);

// Group playback, filter and start elements.
int ReadPlayPosOffsetValues(PlayPosOffsetSettings& settings, const NameValueList* list, uint16_t version);
int ReadLoopOffsetValues(LoopOffsetSettings& settings, const NameValueList* list, uint16_t version);
// withOrder: the element also carries executionOrder and bypass lines.
int ReadFilterValues(FilterSettings& settings, const NameValueList* list, uint16_t version, bool withOrder);
int ReadGrainValues(GrainSettings& settings, const NameValueList* list, uint16_t version, float sampleRate);
int ReadStartCriteriaValues(StartCriteria& criteria, const NameValueList* list, uint16_t version);

// Modulators: a modulator slot with its kind element, a routing entry, a routing entry's table.
int ReadIntModValues(ModSlot& slot, const NameValueList* list, const HeapString& kindName,
                     const HeapString& kindType, uint16_t version, uint16_t kindVersion);
int ReadExtModValues(RoutingEntry& entry, const NameValueList* list, uint16_t version);
int ReadModTableValues(RoutingEntry& entry, const NameValueList* list);

// One automation object into the list of a group (groupIndex) or of the instrument (-1).
int ReadAutObj(AutomationList& automation, const NameValueList* list, uint16_t version,
               SamplerEngine* engine, int32_t groupIndex, int32_t slot);
