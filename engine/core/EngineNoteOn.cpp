// Runs on the audio thread: note-on, voice start, the voice's modulator copies and the voice
// bookkeeping entries of the engine. Nothing here allocates, locks or waits.
#include <cmath>
#include <cstdint>

#include "engine/core/AudioScope.h"
#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/PlaybackObject.h"
#include "engine/core/PlaybackSource.h"
#include "engine/core/SamplerEngine.h"
#include "engine/core/VoiceStart.h"
#include "filters/Filters.h"
#include "filters/effects/Effects.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "modulation/core/GlideModulator.h"
#include "modulation/core/Modulator.h"
#include "os/Time.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"

namespace {

constexpr int32_t kModulatorSlots = GroupSettings::kModulators; // 16

// Destinations that name another modulator of the voice through `modulatorIndex`.
bool NamesModulator(int16_t destination)
{
    return (destination >= 11 && destination <= 14) || destination > 41;
}

// Whether one of a modulator's targets is the intensity, rate or pulse width of another
// modulator of the voice that has several targets. The voice routes a source before every render
// of its receiver, so such a source must cache its block to advance once per voice block.
bool FeedsAModulatorOfSeveralTargets(const Group& group, const ModAssignmentList& assignments)
{
    const int used = assignments.UsedCount();
    for (int t = 0; t < used; ++t) {
        const ModAssignment& a = assignments.targets[t];
        if (a.target < 11 || a.target > 14 || a.targetModIdx < 0 || a.targetModIdx >= kModulatorSlots)
            continue;
        const ModAssignmentList& receiver = group.modulators[a.targetModIdx];
        const auto* object = static_cast<const Modulator*>(group.moduleSlots[a.targetModIdx].GetObject());
        if (object != nullptr && !object->bypass && receiver.HasTarget() && receiver.UsedCount() > 1)
            return true;
    }
    return false;
}

Group* GroupOf(const Instrument& instrument, int32_t groupIndex)
{
    if (groupIndex < 0 || groupIndex >= instrument.groupCount)
        return nullptr;
    return instrument.groups[groupIndex];
}

} // namespace

// The record as a start leaves it before the set-up fills it.
void InitVoice(Voice& voice)
{
    voice.modulationRefresh.store(0, std::memory_order_relaxed);
    voice.keyHeld = 0;
    voice.sostenutoState = 0;
    voice.sustainDeferred = 0;
    voice.noInstrument = 0;
    voice.age = 0;
    voice.releaseState = 0;
    voice.releaseOffset[0] = voice.releaseOffset[1] = 0;
    voice.releaseFadeMs = 10.0f;
    voice.releaseFadeStep[0] = voice.releaseFadeStep[1] = -1.0f;
    voice.streamVoice = nullptr;
    voice.sample = nullptr;
    voice.loopTable = nullptr;
    voice.loopSlot = 8;
    voice.position = 0;
    voice.fraction = 0.0f;
    voice.direction = 1;
    voice.pitchRatio = voice.tuneFactor = voice.tune = 1.0f;
    voice.gainLeft = voice.gainRight = 1.0f;
    voice.startGainLeft = voice.startGainRight = 1.0f;
    voice.blockGain[0] = voice.blockGain[1] = 1.0f;
    voice.panPosition = 0.5f;
    voice.volumeFactor = 1.0f;
    voice.panOffset = 0.0f;
    for (float& level : voice.sendLevels)
        level = 0.0f;
    voice.outLeft = 0;
    voice.outRight = 1;
    voice.directOutput = 0;
    voice.modulatorCount = 0;
    for (void*& copy : voice.moduleCopies)
        copy = nullptr;
    voice.playbackObject = nullptr;
    voice.voiceGroup = -1;
    voice.exclusionGroup = -1;
    voice.instrument = nullptr;
    voice.monitor = nullptr;
    voice.loopCount = voice.loopStart = voice.loopLength = 0;
    voice.endBound = voice.startBound = 0;
    voice.loopSnap = 0;
    voice.inLoop = 0;
    voice.loopExit = 0;
    voice.zoneRemoved = 0;
    voice.preWrapPosition = 0;
    voice.xfadeActive = 0;
    voice.xfadeGain = voice.xfadeStep = 0.0f;
    voice.controlCounter = 0;
    voice.snapToZero = 0;
    voice.snapHintStart = voice.snapHintEnd = 0;
    voice.monoCopied = 0;
}


int32_t SamplerEngine::NoteOn(uint8_t channel, uint8_t key, uint8_t velocity, int32_t frameOffset,
                              uint8_t trigger, int32_t sequenceZone, int32_t sliceIndex)
{
    if (editLocked.load(std::memory_order_acquire) != 0 || !IsReady())
        return -1;
    if (!noteRandom.seeded)
        noteRandom.Seed(os::GetTickCount());
    const int32_t keyIndex = key > 127 ? 127 : key;
    if (trigger != 1)
        keyTimers[keyIndex] = 0.0f;
    keyRecords[keyIndex][0] = velocity;
    keyRecords[keyIndex][1] = channel;
    const bool plain = sequenceZone < 0;

    int32_t result = -1;
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        Instrument* instrument = multi.GetPublishedInstrument(slot);
        if (instrument == nullptr || instrument->playable.load(std::memory_order_acquire) == 0)
            continue;
        // Wherever the transposed key is compared or stored it is a byte: it wraps.
        const uint8_t transposed = uint8_t(int32_t(key) + instrument->transpose);
        // Input quantization is off: the engine keeps no song position to quantize against.
        const int32_t startOffset = frameOffset;
        const int8_t instrumentChannel = instrument->midiChannel;
        const bool channelMatches =
            instrumentChannel == -1 || instrumentChannel == 0 || instrumentChannel == int8_t(channel);
        if (channelMatches)
            PrepareStartConditions(*instrument, key, trigger, sequenceZone, sliceIndex, noteRandom);
        if (instrument->muteMode == 1 || instrument->muteMode == 4 ||
            instrument->busy.load(std::memory_order_acquire) != 0)
            continue;
        if (instrumentChannel <= 0 || instrumentChannel == int8_t(channel))
            instrument->activity.store(1, std::memory_order_relaxed);
        if (velocity < instrument->lowVelocity || velocity > instrument->highVelocity)
            continue;
        if (plain && (transposed < instrument->lowKey || transposed > instrument->highKey))
            continue;
        if (!channelMatches)
            continue;

        for (int32_t z = 0; z < instrument->zoneCount; ++z) {
            Zone* zone = instrument->zones[z];
            if (zone == nullptr || zone->group == nullptr)
                continue;
            Group& group = *zone->group;
            if (group.releaseTrigger != trigger)
                continue;
            if (instrumentChannel == -1 && group.midiChannel != 0 &&
                group.midiChannel != int8_t(channel))
                continue;
            if (group.sliceExcluded)
                continue;
            if (!group.criteriaCached) {
                group.criteriaResult = StartCriteria::Evaluate(group);
                group.criteriaCached = 1;
            }
            if (!group.criteriaResult || !zone->playable)
                continue;
            const uint8_t zoneKey = plain ? transposed : zone->rootKey;
            if (velocity < zone->lowVelocity || velocity > zone->highVelocity ||
                zoneKey < zone->lowKey || zoneKey > zone->highKey)
                continue;

            // A slice_grain zone that does not play its slices by itself runs a sequence in
            // place of a voice, while the list has room.
            if (group.grain.type == PlaybackMode::kSliceGrain && !group.grain.sliceAutoPlay &&
                group.playbackEngineSlot.IsAllocated() &&
                sequenceList.count < SequenceList::kCapacity) {
                LoopCursor& sequence = zone->sequence;
                if (sequence.running)
                    continue;
                // The table is the zone's slice list as it stands now (edits happen under the
                // lock, which stops every sequence).
                sequence.Bind(&zone->slices);
                if (sequence.positions == nullptr)
                    continue;
                sequenceList.entries[sequenceList.count++] = {slot, z};
                const float ratio =
                    group.keyTracking ? std::exp2((float(key) - float(zone->rootKey)) / 12.0f) : 1.0f;
                sequence.Start(key, velocity, channel, startOffset, ratio);
                continue;
            }

            SetNoteRoutingValues(group, key, velocity, keyTimers[keyIndex], noteRandom);
            group.UpdateModulation(false, modulationScratch);

            // Monophonic release triggers: a new note on the key ends the release samples
            // still sounding for it, even when it starts no voice of their group.
            const int32_t active = voicePool.ActiveCount();
            for (int32_t i = 0; i < active; ++i) {
                Voice& other = *voicePool.activeVoices[i];
                if (other.slot.load(std::memory_order_relaxed) != slot || other.key != transposed)
                    continue;
                const Group* otherGroup =
                    GroupOf(*instrument, other.groupIndex.load(std::memory_order_relaxed));
                if (otherGroup != nullptr && otherGroup->releaseTrigger &&
                    otherGroup->releaseTriggerNoteMonophonic)
                    other.RequestRelease(0, 10.0f);
            }

            // A full list steals nothing: the rest of the note is abandoned.
            const int32_t n = voicePool.ActiveCount();
            if (n >= kVoiceCount)
                return -1;
            Voice& voice = *voicePool.activeVoices[n];
            InitVoice(voice);
            voice.startOffset = startOffset;
            voice.channel = channel;
            voice.key = zoneKey;
            voice.velocity = velocity;
            voice.zoneIndex.store(int16_t(z), std::memory_order_relaxed);
            voice.groupIndex.store(int16_t(zone->groupIndex), std::memory_order_relaxed);
            voice.slot.store(int16_t(slot), std::memory_order_relaxed);
            voice.instrument = instrument;
            voice.sequenceZone = int16_t(sequenceZone);
            voice.sliceIndex = int16_t(sliceIndex);
            if (!SetupVoice(n, z, slot))
                continue;
            if (!voicePool.ActivateVoice(n, zone->sample->streamed != 0))
                continue;
            ApplyVoiceLimits(n);
            group.lastKey = key;
            result = n;
        }
    }
    return result;
}

bool SamplerEngine::SetupVoice(int32_t position, int32_t zoneIndex, int32_t slot)
{
    Instrument* instrument = multi.GetPublishedInstrument(slot);
    if (instrument == nullptr || position < 0 || position >= kVoiceCount || zoneIndex < 0 ||
        zoneIndex >= instrument->zoneCount)
        return false;
    Voice& voice = *voicePool.activeVoices[position];
    Zone& zone = *instrument->zones[zoneIndex];
    if (zone.group == nullptr)
        return false;
    Group& group = *zone.group;

    SampleData* sample = zone.sample;
    if (sample == nullptr || !sample->BuffersReady())
        return false;
    voice.sample = sample;
    voice.fraction = 0.0f;
    voice.loopTable = zone.loops;

    // A voice group outside the instrument's 64 records (patch data) counts as none.
    const int32_t voiceGroup =
        group.voiceGroup >= 0 && group.voiceGroup < Instrument::kVoiceGroups ? group.voiceGroup : -1;
    voice.voiceGroup = int16_t(voiceGroup);
    voice.exclusionGroup = -1;
    if (voiceGroup >= 0) {
        const int32_t exclusion = instrument->voiceGroups[voiceGroup].exclusionGroup;
        if (exclusion >= 0 && exclusion <= INT16_MAX)
            voice.exclusionGroup = int16_t(exclusion);
    }

    VoiceMonitor& monitor = instrument->monitor;
    voice.monitor = &monitor;
    for (ValueTracker& tracker : monitor.trackers)
        tracker.Reset();
    for (VoiceMonitor::Row& row : monitor.rows)
        row = VoiceMonitor::Row{};
    if (monitor.groupFilter == -1 ||
        monitor.groupFilter == voice.groupIndex.load(std::memory_order_relaxed)) {
        monitor.monitoredVoice = &voice;
        ++monitor.startCount;
    }

    voice.outLeft = 0;
    voice.outRight = 1;
    GetOutputChannels(slot, zoneIndex, &voice.outLeft, &voice.outRight);
    voice.directOutput = instrument->output == -1 ? 1 : 0;

    BuildVoiceModulators(voice, false);

    voice.pitchRatio =
        group.keyTracking ? std::exp2((float(voice.key) - float(zone.rootKey)) / 12.0f) : 1.0f;

    StartValues values;
    ComputeStartValues(group, values, voice.playbackObject);
    voice.tune = values.tune;
    for (int i = 0; i < kVoiceSendCount; ++i)
        voice.sendLevels[i] = values.sendLevels[i];
    float volumeFactor = values.volumeFactor * ZoneCrossfade(zone, voice.key, voice.velocity);
    volumeFactor = group.volume > 0.0f ? volumeFactor / group.volume : 0.0f;
    voice.volumeFactor = volumeFactor;
    if (!(volumeFactor >= 1e-7f))
        return false;
    voice.panOffset = values.panOffset - group.pan; // the modulation part only
    ApplyVoiceLevels(voice);

    if (!SetPlayBounds(voice, zone, group, *sample, values.playPosOffset))
        return false;
    ChooseLoop(voice, zone, group, *sample, values.loopStartOffset, values.loopLengthOffset);

    // Modulator start: glides first learn the note they slide from, then every copy restarts;
    // free-running copies take the phase of the engine's clock when no voice holds them yet.
    double glideTime = 0.0;
    for (int i = 0; i < voice.modulatorCount; ++i) {
        Modulator* modulator = voice.modulators[i];
        if (modulator == nullptr)
            continue;
        if (modulator->kind == Modulator::kKindGlide &&
            modulator->factoryType == GlideModulator::kFactoryType)
            glideTime = static_cast<GlideModulator*>(modulator)->PrepareGlide(group.lastKey,
                                                                               voice.key, glideTime);
        modulator->Trigger();
    }
    for (int i = 0; i < voice.modulatorCount; ++i) {
        Modulator* modulator = voice.modulators[i];
        if (modulator != nullptr && modulator->freeRunning == 1 && modulator->shared != nullptr &&
            modulator->shared->userCount == 0)
            modulator->SyncToTime(int(frameCounter + uint32_t(voice.startOffset)));
    }
    if (monitor.monitoredVoice == &voice) {
        for (int i = 0; i < voice.modulatorCount; ++i) {
            if (voice.modulators[i] != nullptr)
                voice.modulators[i]->PublishDisplayState(&monitor, voice.modulatorSlot[i]);
        }
    }

    // The snap state of modulated loop bounds starts afresh.
    voice.controlCounter = 0;
    voice.snapHintStart = 0;
    voice.snapHintEnd = 0;
    voice.xfadeActive = 0;
    voice.snapToZero = sample->markerSlices.Count() > 0 ? group.loopOffset.snapToZero : 0;

    // A voice whose playback object has no data to play is a sampler voice from its start and
    // keeps its start position.
    PlaybackObject* playback = voice.playbackObject;
    if (playback != nullptr && playback->IsSourceReady()) {
        playback->Reset();
        const int32_t type = playback->typeCode;
        if (type == PlaybackObject::kPitchGrain || type == PlaybackObject::kPitchGrainDc) {
            const double k =
                group.keyTracking ? std::exp2((double(voice.key) - 69.0) / 12.0) : 1.0;
            const double divisor = 440.0 * k * double(voice.tuneFactor) * double(voice.tune);
            if (divisor > 0.0) {
                const double period = double(sampleRate) / divisor;
                if (std::isfinite(period))
                    playback->SetPeriodFrames(period);
            }
        }
        if (type == PlaybackObject::kPitchGrain || type == PlaybackObject::kPitchGrainDc ||
            type == PlaybackObject::kTempoGrain) {
            // The sample's period at its root key, and its own where the analysis found one.
            const double rootHz = 440.0 * std::exp2((double(zone.rootKey) - 69.0) / 12.0);
            playback->SetGrainSource(
                double(sampleRate) / rootHz * sample->pitchRatio, sample->pitchRatio,
                double(sample->frames) + double(voice.endBound));
            playback->SetSamplePeriod(sample->pitchPeriod > 0.0 ? sample->pitchPeriod : 0.0);
            playback->SetSourcePolarity(sample->pitchPolarity);
            playback->SetPitchTrack(sample->pitchTrack.get(), sample->pitchTrackCount, sample->pitchTrackHop);
            playback->SetChannelRelation(sample->RelationOver(ZoneRelationSpan(zone)));
        }
        double start = voice.position;
        if (group.grain.retrigger && type != PlaybackObject::kSliceCursor) {
            const int32_t active = voicePool.ActiveCount();
            for (int32_t i = 0; i < active; ++i) {
                const Voice& other = *voicePool.activeVoices[i];
                if (&other == &voice || other.active.load(std::memory_order_relaxed) == 0 ||
                    !other.keyHeld || other.slot.load(std::memory_order_relaxed) != slot ||
                    other.playbackObject == nullptr || other.playbackObject->typeCode != type)
                    continue;
                start = other.playbackObject->CurrentPosition();
                break;
            }
        }
        playback->SetStartPosition(start);
        voice.position = 0;
    }

    voice.startGainLeft = voice.gainLeft;
    voice.startGainRight = voice.gainRight;

    // A release sample whose volume no envelope shapes plays once, without its loops.
    if (group.releaseTrigger) {
        bool envelopeOnVolume = false;
        for (int i = 0; i < voice.modulatorCount; ++i) {
            const Modulator* modulator = voice.modulators[i];
            if (modulator == nullptr || modulator->kind != Modulator::kKindEnvelope)
                continue;
            voice.modulators[i]->SetNoteOffLessMode(true);
            const ModulationTargetList& targets = voice.modulatorTargets[i];
            for (int t = 0; t < targets.count && t < ModulationTargetList::kMaxTargets; ++t)
                envelopeOnVolume = envelopeOnVolume || targets.entries[t].destination == 1;
        }
        if (!envelopeOnVolume)
            voice.loopSlot = 8;
    }
    return true;
}

void SamplerEngine::ApplyVoiceLevels(Voice& voice)
{
    const Instrument* instrument = voice.instrument;
    if (instrument == nullptr)
        return;
    const int32_t zoneIndex = voice.zoneIndex.load(std::memory_order_relaxed);
    if (zoneIndex < 0 || zoneIndex >= instrument->zoneCount)
        return;
    const Zone* zone = instrument->zones[zoneIndex];
    if (zone == nullptr || zone->group == nullptr)
        return;
    const Group& group = *zone->group;
    const bool inserts = instrument->HasActiveInserts();
    Instrument* mutableInstrument = voice.instrument;
    // SetParameter writes these on the GUI thread meanwhile (relaxed atomic stores).
    const float masterVolume = std::atomic_ref<float>(mutableInstrument->masterVolume).load(std::memory_order_relaxed);
    const float masterPan = std::atomic_ref<float>(mutableInstrument->masterPan).load(std::memory_order_relaxed);
    const float masterTune = std::atomic_ref<float>(mutableInstrument->masterTune).load(std::memory_order_relaxed);

    if (voice.outRight == -1) {
        float gain = voice.volumeFactor * group.volume * zone->zoneVolume;
        if (!inserts)
            gain *= masterVolume;
        else
            mutableInstrument->ResetInsertLevels(masterVolume, masterVolume);
        voice.gainLeft = voice.gainRight = gain;
    } else {
        const float v = voice.volumeFactor * group.volume;
        const float p = voice.panOffset + group.pan;
        float left = BalanceLeft(p) * v;
        float right = BalanceRight(p) * v;
        const float masterLeft = BalanceLeft(masterPan) * masterVolume;
        const float masterRight = BalanceRight(masterPan) * masterVolume;
        if (!inserts) {
            left *= masterLeft;
            right *= masterRight;
        } else {
            mutableInstrument->ResetInsertLevels(masterLeft, masterRight);
        }
        voice.gainLeft = left * BalanceLeft(zone->zonePan) * zone->zoneVolume;
        voice.gainRight = right * BalanceRight(zone->zonePan) * zone->zoneVolume;
    }
    if (group.m_bMuted) {
        voice.gainLeft = 0.0f;
        voice.gainRight = 0.0f;
    }
    float pan = zone->zonePan + masterPan + group.pan + voice.panOffset - 1.0f;
    voice.panPosition = pan < 0.0f ? 0.0f : (pan > 1.0f ? 1.0f : pan);
    voice.tuneFactor =
        zone->zoneTune * masterTune * masterTuningFactor.load(std::memory_order_relaxed);
}

void SamplerEngine::BuildVoiceModulators(Voice& voice, bool refresh)
{
    if (voice.noInstrument || voice.instrument == nullptr)
        return;
    Group* group = GroupOf(*voice.instrument, voice.groupIndex.load(std::memory_order_relaxed));
    uint8_t* area = VoiceAreaOf(voice.index);
    if (group == nullptr || area == nullptr) {
        voice.modulatorCount = 0;
        return;
    }
    // The copies the voice holds now, by place, so that a refresh can keep them.
    Modulator* previous[kVoiceModulators] = {};
    for (int i = 0; i < voice.modulatorCount; ++i) {
        const int32_t place = voice.modulatorSlot[i];
        if (place >= 0 && place < kVoiceModulators)
            previous[place] = voice.modulators[i];
    }

    int count = 0;
    for (int32_t place = 0; place < kVoiceModulators; ++place) {
        const bool isModulator = place < kModulatorSlots;
        const ModAssignmentList& assignments =
            isModulator ? static_cast<const ModAssignmentList&>(group->modulators[place])
                        : static_cast<const ModAssignmentList&>(group->routings[place - kModulatorSlots]);
        Modulator* prototype = static_cast<Modulator*>(group->moduleSlots[place].GetObject());
        if (prototype == nullptr || prototype->bypass || !assignments.HasTarget())
            continue;
        const int targetCount = assignments.UsedCount();
        if (isModulator) {
            // How a voice's copy renders: free-running envelopes, LFOs and step modulators
            // that do not retrigger share one rendering per block; several targets cache it.
            const uint8_t kind = prototype->kind;
            const bool shareable = kind == Modulator::kKindEnvelope || kind == Modulator::kKindLfo ||
                                   kind == Modulator::kKindStep;
            // A prototype without its block buffer has nowhere to share its values: it renders
            // per voice.
            if (shareable && !group->modulators[place].retrigger && prototype->CanShare()) {
                prototype->mode = 2;
                prototype->freeRunning = 1;
            } else {
                const bool caches = targetCount > 1 || FeedsAModulatorOfSeveralTargets(*group, assignments);
                prototype->mode = caches ? 1 : 0;
                prototype->freeRunning = 0;
            }
            prototype->multiTarget = targetCount > 1 ? 1 : 0;
        }
        void* where = area + voiceAreaLayout.ModulatorOffset(place);
        Modulator* copy = previous[place];
        if (!refresh || copy == nullptr || copy->factoryType != prototype->factoryType ||
            copy->shared != prototype->shared)
            copy = prototype->CloneInto(where);

        // Each place of the list has its own mode-1 cache, so a modulator whose targets fall
        // into different renderer passes replays its own values.
        copy->cache = modulatorCaches.IsAllocated()
                          ? static_cast<float*>(modulatorCaches.GetView()) +
                                size_t(count) * Modulator::kBufferFloats
                          : nullptr;
        voice.modulators[count] = copy;
        voice.modulatorSlot[count] = place;
        ModulationTargetList& targets = voice.modulatorTargets[count];
        targets.count = targetCount;
        for (int t = 0; t < ModulationTargetList::kMaxTargets; ++t) {
            const ModAssignment& a = assignments.targets[t];
            targets.entries[t].destination = a.target;
            targets.entries[t].modulatorIndex = a.targetModIdx;
            targets.entries[t].amount = a.intensity;
            targets.entries[t].spare = 0;
        }
        ++count;
    }
    voice.modulatorCount = uint8_t(count);

    // Targets naming a modulator carry its group slot; the voice addresses it by list index.
    for (int i = 0; i < count; ++i) {
        ModulationTargetList& targets = voice.modulatorTargets[i];
        for (int t = 0; t < targets.count; ++t) {
            ModulationTarget& target = targets.entries[t];
            if (!NamesModulator(target.destination))
                continue;
            int16_t index = -1;
            for (int j = 0; j < count; ++j) {
                if (voice.modulatorSlot[j] == target.modulatorIndex) {
                    index = int16_t(j);
                    break;
                }
            }
            target.modulatorIndex = index;
        }
    }

    BindVoiceFilter(voice, *group, area, refresh);
    BindVoiceInserts(voice, *group, area, refresh);

    // The group's playback-mode object: a copy in the last region.
    PlaybackObject* prototype = static_cast<PlaybackObject*>(group->playbackEngineSlot.GetObject());
    if (prototype == nullptr) {
        voice.playbackObject = nullptr;
    } else if (!refresh || voice.playbackObject == nullptr ||
               voice.playbackObject->typeCode != prototype->typeCode) {
        voice.playbackObject = prototype->CloneInto(area + voiceAreaLayout.LastRegionOffset());
        const int32_t z = voice.zoneIndex.load(std::memory_order_relaxed);
        const Zone* zone =
            z >= 0 && z < voice.instrument->zoneCount ? voice.instrument->zones[z] : nullptr;
        BindPlaybackSource(*voice.playbackObject, zone, voice.sample);
    }
}

void SamplerEngine::BindVoiceFilter(Voice& voice, const Group& group, uint8_t* area, bool refresh)
{
    // A bypassed or absent template gives the voice no filter.
    const FilterProcessor* tmpl = group.filterSlot.Get<FilterProcessor>();
    if (tmpl == nullptr || tmpl->bypass != 0) {
        voice.moduleCopies[0] = nullptr;
        return;
    }
    const FilterProcessor* copy = static_cast<const FilterProcessor*>(voice.moduleCopies[0]);
    if (refresh && copy != nullptr && copy->kind == tmpl->kind)
        return;
    FilterProcessor* made = tmpl->CloneInto(area + voiceAreaLayout.ModuleOffset(0));
    // A voice that starts begins from silence at the template's cutoff.
    if (!refresh)
        made->Reset();
    voice.moduleCopies[0] = made;
}

void SamplerEngine::BindVoiceInserts(Voice& voice, const Group& group, uint8_t* area, bool refresh)
{
    // Module places 1..7 hold copies of the present, unbypassed insert templates.
    for (int k = 0; k < Group::kInsertSlots; ++k) {
        const auto* tmpl = static_cast<const InsertEffect*>(group.insertSlots[k].GetObject());
        void*& copy = voice.moduleCopies[1 + k];
        if (tmpl == nullptr || tmpl->bypass != 0) {
            copy = nullptr;
            continue;
        }
        if (refresh && copy != nullptr && static_cast<const InsertEffect*>(copy)->typeCode == tmpl->typeCode)
            continue;
        copy = tmpl->CloneInto(area + voiceAreaLayout.ModuleOffset(1 + k));
    }
}

void SamplerEngine::RefreshVoiceModules(Voice& voice)
{
    if (voice.noInstrument || voice.instrument == nullptr)
        return;
    Group* group = GroupOf(*voice.instrument, voice.groupIndex.load(std::memory_order_relaxed));
    if (group == nullptr)
        return;
    for (int i = 0; i < voice.modulatorCount; ++i) {
        Modulator* copy = voice.modulators[i];
        const int32_t place = voice.modulatorSlot[i];
        if (copy == nullptr || place < 0 || place >= kVoiceModulators)
            continue;
        const Modulator* prototype =
            static_cast<const Modulator*>(group->moduleSlots[place].GetObject());
        if (prototype != nullptr && prototype->factoryType == copy->factoryType)
            copy->CopySettingsFrom(*prototype);
    }
    const FilterProcessor* filterTemplate = group->filterSlot.Get<FilterProcessor>();
    FilterProcessor* filterCopy = static_cast<FilterProcessor*>(voice.moduleCopies[0]);
    if (filterTemplate != nullptr && filterCopy != nullptr && filterCopy->kind == filterTemplate->kind)
        filterCopy->CopySettingsFrom(*filterTemplate);
    for (int k = 0; k < Group::kInsertSlots; ++k) {
        const auto* tmpl = static_cast<const InsertEffect*>(group->insertSlots[k].GetObject());
        auto* copy = static_cast<InsertEffect*>(voice.moduleCopies[1 + k]);
        if (tmpl != nullptr && copy != nullptr && copy->typeCode == tmpl->typeCode)
            copy->Assign(*tmpl);
    }
    const PlaybackObject* prototype =
        static_cast<const PlaybackObject*>(group->playbackEngineSlot.GetObject());
    if (prototype != nullptr && voice.playbackObject != nullptr &&
        voice.playbackObject->typeCode == prototype->typeCode)
        voice.playbackObject->CopySettingsFrom(*prototype);
}

void SamplerEngine::ApplyVoiceLimits(int32_t position)
{
    voicePool.ApplyVoiceLimits(position, multi.engineVoiceLimit);
}

void SamplerEngine::ShedVoices()
{
    AudioScope scope(renderGate);
    if (!scope.Entered())
        return;
    voicePool.ShedVoices();
}

void SamplerEngine::FastReleaseSlotVoices(int32_t slot)
{
    voicePool.FastReleaseSlotVoices(slot, multi.GetPublishedInstrument(slot));
}

bool SamplerEngine::GetOutputChannels(int32_t slot, int32_t zoneIndex, int32_t* first,
                                      int32_t* second)
{
    return ::GetOutputChannels(multi.GetPublishedInstrument(slot), zoneIndex, first, second);
}
