// Runs on the audio thread, except PostMidi (GUI thread) and the automation entries (the host's
// parameter calls): the MIDI input, note-off and the pedals, controller values to the
// modulation sources, and the sample previews. Nothing here allocates, locks or waits.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "engine/core/AudioScope.h"
#include "engine/core/PlaybackObject.h"
#include "engine/core/SamplerEngine.h"
#include "engine/core/VoiceStart.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "modulation/core/Modulator.h"
#include "modulation/core/RoutingSourceModulator.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"

namespace {

constexpr int32_t kChannels = 32;
constexpr int32_t kRoutingFirstSlot = GroupSettings::kModulators; // module slots 16..47
constexpr uint8_t kSustain = 64;
constexpr uint8_t kSostenuto = 66;
constexpr uint8_t kAllNotesOff = 123;
constexpr float kReleaseFadeMs = 10.0f;
constexpr float kSettleThreshold = 0.00001f;

// The loop records of a preview without zone: none loops.
const LoopRecord kNoLoops[kLoopTableSize] = {};

bool ChannelBit(uint32_t mask, uint8_t channel)
{
    return channel >= 1 && channel <= kChannels && (mask >> (channel - 1)) & 1u;
}

uint32_t BitOf(uint8_t channel)
{
    return uint32_t(1) << (channel - 1);
}

// A controller value reduced for the routing: which source it feeds, its plain value, the
// controller filter, and where it reads a curve table.
struct ControllerValue
{
    uint8_t source = 0;
    float plain = 0.0f;
    bool anyController = true;
    int32_t tableIndex = 0;
    bool hasFraction = false;
    float fraction = 0.0f;

    float Curve(const float* table) const
    {
        if (table == nullptr)
            return plain;
        float value = table[tableIndex];
        if (hasFraction && tableIndex < 127) {
            const float f = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
            value += f * (table[tableIndex + 1] - table[tableIndex]);
        }
        return value;
    }

    bool Passes(uint8_t source_, uint8_t ccNumber, uint8_t controller) const
    {
        return source_ == source && (anyController || ccNumber == controller);
    }
};

// A routing source takes a new output; it glides toward it unless it is already there.
void SetRoutingSource(RoutingSourceModulator& modulator, float value)
{
    modulator.valueReceived = 1;
    if (std::fabs(modulator.targetValue - value) > kSettleThreshold)
        modulator.latched = 0;
    modulator.targetValue = value;
}

// The routing source of module slot `place` when it holds one (runtime kind 6) whose entry the
// value passes.
RoutingSourceModulator* PassingSource(Modulator* modulator, const Group& group, int32_t place,
                                      const ControllerValue& value, uint8_t controller)
{
    if (modulator == nullptr || modulator->kind != Modulator::kKindRoutingSource)
        return nullptr;
    const int32_t entry = place - kRoutingFirstSlot;
    if (entry < 0 || entry >= GroupSettings::kRoutings)
        return nullptr;
    const RoutingEntry& routing = group.routings[entry];
    if (!value.Passes(routing.source, routing.ccNumber, controller))
        return nullptr;
    return static_cast<RoutingSourceModulator*>(modulator);
}

// The key as it came in: the voice's key before its instrument's transposition, as a byte.
uint8_t PlayedKey(const Voice& voice)
{
    if (voice.noInstrument || voice.instrument == nullptr)
        return voice.key;
    return uint8_t(int32_t(voice.key) - voice.instrument->transpose);
}

} // namespace

void Voice::ReleaseKey()
{
    keyHeld = 0;
    if (loopSlot >= 0 && loopSlot < kLoopSlots && loopTable != nullptr &&
        loopTable[loopSlot].mode == 4)
        loopExit = loopTable[loopSlot].alternating && direction < 0 ? 2 : 1;
    if (playbackObject != nullptr)
        playbackObject->NoteOff();
    // One more pass of the zone's sequence loop, then on to the slices after it.
    if (noInstrument || instrument == nullptr)
        return;
    const int32_t z = zoneIndex.load(std::memory_order_relaxed);
    if (z < 0 || z >= instrument->zoneCount || instrument->zones[z] == nullptr)
        return;
    LoopCursor& sequence = instrument->zones[z]->sequence;
    if (!sequence.running || sequence.source == nullptr || sequence.loopSlot < 0 ||
        sequence.loopSlot >= kLoopSlots)
        return;
    if (sequence.source->loops[sequence.loopSlot].mode == 4 && sequence.loopPassesLeft > 0)
        sequence.loopPassesLeft = 1;
}

int32_t SamplerEngine::PostMidi(uint8_t status, uint8_t data1, uint8_t data2, uint8_t channel)
{
    SendMidiOut(status, data1, data2);
    if (localOff)
        return 0;
    for (MidiInputRecord& record : midiInput.records) {
        if (record.inUse.load(std::memory_order_acquire) != 0)
            continue;
        record.status = status;
        record.data1 = data1;
        record.data2 = data2;
        record.channel = channel;
        record.inUse.store(1, std::memory_order_release);
        return 0;
    }
    return 0; // full: dropped
}

void SamplerEngine::DispatchQueuedMidi()
{
    AudioScope scope(renderGate);
    if (!scope.Entered())
        return;
    for (MidiInputRecord& record : midiInput.records) {
        if (record.inUse.load(std::memory_order_acquire) == 0)
            continue;
        HandleMidiEvent(record.status, record.data1, record.data2, 0, record.channel);
        record.inUse.store(0, std::memory_order_release);
    }
}

void SamplerEngine::HandleMidiEvent(uint8_t status, uint8_t data1, uint8_t data2,
                                    int32_t frameOffset, uint8_t channelArgument)
{
    AudioScope scope(renderGate);
    if (!scope.Entered())
        return;
    const uint8_t type = status & 0xF0;
    // Data bytes index 128-entry tables: a byte with bit 7 set is no MIDI data.
    if (type != 0 && ((data1 | data2) & 0x80) != 0)
        return;
    const uint8_t channel = channelArgument != 0 ? channelArgument : uint8_t((status & 0x0F) + 1);
    if (channel < 1 || channel > kChannels)
        return;

    const int32_t pedals = pedalMode.load(std::memory_order_relaxed);
    const bool holdPedals = pedals == 1 || pedals == 4;
    if (editLocked.load(std::memory_order_acquire) != 0) {
        // The pedal state still follows the pedals, so that a pedal released during an edit
        // does not hold every later note of the channel.
        if (type == 0xB0 && holdPedals && (data1 == kSustain || data1 == kSostenuto)) {
            uint32_t& mask = data1 == kSustain ? sustainMask : sostenutoMask;
            if (data2 >= 64)
                mask |= BitOf(channel);
            else
                mask &= ~BitOf(channel);
        }
        return;
    }

    if (!controllerStateReady) {
        for (int32_t c = 0; c < kChannels; ++c) {
            pendingBend[c] = -1;
            for (uint32_t& word : changedControllers[c])
                word = 0;
        }
        controllerStateReady = 1;
    }

    const int32_t c = channel - 1;
    switch (type) {
    case 0x90:
        if (data2 > 0)
            NoteOn(channel, data1, data2, frameOffset, 0, -1, -1);
        else
            NoteOff(channel, data1, 64, frameOffset, -1, -1, -1);
        break;
    case 0x80:
        NoteOff(channel, data1, data2, frameOffset, -1, -1, -1);
        break;
    case 0xB0:
        if (data1 == kAllNotesOff) {
            if (ChannelBit(sustainMask, channel))
                break;
            const int32_t active = voicePool.ActiveCount();
            for (int32_t i = 0; i < active; ++i) {
                Voice& voice = *voicePool.activeVoices[i];
                if (voice.active.load(std::memory_order_relaxed) != 0 && voice.channel == channel)
                    voice.RequestRelease(0, kReleaseFadeMs);
            }
            ClearPendingNotes();
        } else if (data1 == kSustain || data1 == kSostenuto) {
            if (pedals < 0 || pedals > 4 || pedals == 0)
                break;
            const bool down = data2 >= 64;
            if (holdPedals) {
                const int32_t active = voicePool.ActiveCount();
                if (data1 == kSustain) {
                    if (down) {
                        sustainMask |= BitOf(channel);
                    } else {
                        sustainMask &= ~BitOf(channel);
                        for (int32_t i = 0; i < active; ++i) {
                            const Voice& voice = *voicePool.activeVoices[i];
                            if (voice.channel != channel || !voice.sustainDeferred)
                                continue;
                            NoteOff(channel, PlayedKey(voice), 127, frameOffset, i, -1, -1);
                        }
                    }
                } else if (down) {
                    sostenutoMask |= BitOf(channel);
                    for (int32_t i = 0; i < active; ++i) {
                        Voice& voice = *voicePool.activeVoices[i];
                        if (voice.channel == channel)
                            voice.sostenutoState = 2;
                    }
                } else {
                    sostenutoMask &= ~BitOf(channel);
                    for (int32_t i = 0; i < active; ++i) {
                        Voice& voice = *voicePool.activeVoices[i];
                        if (voice.channel != channel)
                            continue;
                        const uint8_t was = voice.sostenutoState;
                        voice.sostenutoState = 0;
                        if (was == 1)
                            NoteOff(channel, PlayedKey(voice), 127, frameOffset, i, -1, -1);
                    }
                }
            }
            if (pedals >= 2)
                ApplyControllerEvent(channel, 0xB0, data1,
                                     pedals == 2 ? data2 : uint8_t(down ? 127 : 0), frameOffset);
        } else {
            controllerValues[c][data1] = data2;
            changedControllers[c][data1 >> 5] |= uint32_t(1) << (data1 & 31);
        }
        break;
    case 0xA0:
    case 0xD0:
        ApplyControllerEvent(channel, type, data1, data2, frameOffset);
        break;
    case 0xE0:
        pendingBend[c] = int32_t(data1) * 256 + data2;
        break;
    default:
        break;
    }

    if (type != 0)
        return;
    // Once per block, after the notes: each channel's last bend, then its changed controllers.
    for (int32_t ch = 0; ch < kChannels; ++ch) {
        const uint8_t eventChannel = uint8_t(ch + 1);
        if (pendingBend[ch] >= 0) {
            const int32_t bend = pendingBend[ch];
            ApplyControllerEvent(eventChannel, 0xE0, uint8_t(bend >> 8), uint8_t(bend & 0xFF), 0);
            pendingBend[ch] = -1;
        }
        for (int32_t word = 0; word < 4; ++word) {
            uint32_t bits = changedControllers[ch][word];
            while (bits != 0) {
                const int32_t bit = __builtin_ctz(bits);
                bits &= bits - 1;
                const int32_t controller = word * 32 + bit;
                ApplyControllerEvent(eventChannel, 0xB0, uint8_t(controller),
                                     uint8_t(controllerValues[ch][controller] & 0xFF), 0);
            }
            changedControllers[ch][word] = 0;
        }
    }
}

void SamplerEngine::ApplyControllerEvent(uint8_t channel, uint8_t kind, uint8_t data1,
                                         uint8_t data2, int32_t frameOffset)
{
    (void)frameOffset; // values act on the whole block
    data1 &= 0x7F;
    data2 &= 0x7F;
    ControllerValue value;
    switch (kind) {
    case 0xE0:
        value.source = RoutingSource::kPitchBend;
        value.plain = (float(data2) * 128.0f + float(data1) - 8192.0f) / 8192.0f;
        value.tableIndex = data2;
        value.hasFraction = true;
        value.fraction = float(data1) / 16384.0f;
        break;
    case 0xA0:
        value.source = RoutingSource::kPolyAfterTouch;
        value.plain = float(data2) / 127.0f;
        value.tableIndex = data2;
        break;
    case 0xD0:
        value.source = RoutingSource::kMonoAfterTouch;
        value.plain = float(data1) / 127.0f;
        value.tableIndex = data1;
        break;
    case 0xB0:
        value.source = RoutingSource::kMidiCC;
        value.plain = float(data2) / 127.0f;
        value.anyController = false;
        value.tableIndex = data2;
        break;
    default:
        return;
    }
    const bool controller = kind == 0xB0;
    const bool polyPressure = kind == 0xA0;

    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        Instrument* instrument = multi.GetPublishedInstrument(slot);
        if (instrument == nullptr || instrument->playable.load(std::memory_order_acquire) == 0)
            continue;
        const int8_t instrumentChannel = instrument->midiChannel;
        const bool channelAccepts = instrumentChannel == -1 || instrumentChannel == 0 ||
                                    instrumentChannel == int8_t(channel);
        // Start conditions see the controller even while the instrument is muted.
        if (controller && channelAccepts) {
            for (int32_t g = 0; g < instrument->groupCount; ++g) {
                Group* group = instrument->groups[g];
                if (group == nullptr)
                    continue;
                for (StartCriteria& criteria : group->startCriteria) {
                    if (criteria.mode != StartCriteria::kOnController || criteria.controller != data1)
                        continue;
                    criteria.controllerSeen = 1;
                    criteria.result = criteria.cc_min <= data2 && data2 <= criteria.cc_max;
                }
            }
        }
        if (instrument->muteMode == 1 || instrument->muteMode == 4 ||
            instrument->busy.load(std::memory_order_acquire) != 0)
            continue;
        if (instrumentChannel <= 0 || instrumentChannel == int8_t(channel))
            instrument->activity.store(1, std::memory_order_relaxed);
        if (!channelAccepts)
            continue;
        if (controller)
            instrument->OnControllerAutomation(data1, float(data2) / 127.0f);

        const int32_t elements = polyPressure ? instrument->zoneCount : instrument->groupCount;
        for (int32_t e = 0; e < elements; ++e) {
            Group* group = nullptr;
            int32_t groupIndex = e;
            if (polyPressure) {
                const Zone* zone = instrument->zones[e];
                if (zone == nullptr || !zone->playable || data1 < zone->lowKey ||
                    data1 > zone->highKey)
                    continue;
                group = zone->group;
                groupIndex = zone->groupIndex;
            } else {
                group = instrument->groups[e];
            }
            if (group == nullptr)
                continue;
            if (instrumentChannel == -1 && group->midiChannel != 0 &&
                group->midiChannel != int8_t(channel))
                continue;

            for (int32_t k = 0; k < GroupSettings::kRoutings; ++k) {
                const int32_t place = kRoutingFirstSlot + k;
                Modulator* prototype = static_cast<Modulator*>(group->moduleSlots[place].GetObject());
                if (RoutingSourceModulator* source = PassingSource(prototype, *group, place, value, data1))
                    SetRoutingSource(*source, value.Curve(source->lookupTable));
            }
            for (RoutingTable& record : group->routingTable) {
                if (record.source != 0 && value.Passes(record.source, record.ccNumber, data1))
                    record.value = value.Curve(record.lookup);
            }

            const int32_t active = voicePool.ActiveCount();
            for (int32_t i = 0; i < active; ++i) {
                Voice& voice = *voicePool.activeVoices[i];
                if (voice.slot.load(std::memory_order_relaxed) != slot)
                    continue;
                if (polyPressure) {
                    if (voice.zoneIndex.load(std::memory_order_relaxed) != e)
                        continue;
                } else if (voice.active.load(std::memory_order_relaxed) == 0 ||
                           voice.groupIndex.load(std::memory_order_relaxed) != groupIndex) {
                    continue;
                }
                for (int32_t m = 0; m < voice.modulatorCount && m < kVoiceModulators; ++m) {
                    if (RoutingSourceModulator* source = PassingSource(
                            voice.modulators[m], *group, voice.modulatorSlot[m], value, data1))
                        SetRoutingSource(*source, value.Curve(source->lookupTable));
                }
            }
        }
    }
}

void SamplerEngine::NoteOff(uint8_t channel, uint8_t key, uint8_t velocity, int32_t frameOffset,
                            int32_t voiceIndex, int32_t sequenceZone, int32_t sliceIndex)
{
    int32_t d = frameOffset;
    const bool plain = sequenceZone < 0;

    // A note-off of its key stops a slice sequence and ends the slice it plays.
    if (plain) {
        for (int32_t i = 0; i < sequenceList.count && i < SequenceList::kCapacity;) {
            const SequenceList::Entry entry = sequenceList.entries[i];
            Instrument* instrument = multi.GetPublishedInstrument(entry.slot);
            Zone* zone = instrument != nullptr && entry.zone >= 0 && entry.zone < instrument->zoneCount
                             ? instrument->zones[entry.zone]
                             : nullptr;
            if (zone == nullptr || zone->sequence.key != key) {
                ++i;
                continue;
            }
            LoopCursor& sequence = zone->sequence;
            NoteOff(sequence.channel, sequence.key, 64, d, -1, entry.zone, sequence.mark);
            sequence.running = 0;
            for (int32_t j = i + 1; j < sequenceList.count && j < SequenceList::kCapacity; ++j)
                sequenceList.entries[j - 1] = sequenceList.entries[j];
            --sequenceList.count;
        }
    }

    const int32_t active = voicePool.ActiveCount();
    int32_t first = 0;
    int32_t last = active - 1;
    if (voiceIndex >= 0) {
        if (voiceIndex >= active)
            return;
        first = last = voiceIndex;
    }
    for (int32_t i = first; i <= last; ++i) {
        Voice& voice = *voicePool.activeVoices[i];
        if (!voice.keyHeld || voice.channel != channel)
            continue;
        Instrument* instrument = voice.noInstrument ? nullptr : voice.instrument;
        if (plain) {
            const uint8_t target =
                instrument == nullptr ? 0 : uint8_t(int32_t(key) + instrument->transpose);
            if (voice.key != target)
                continue;
        } else if (voice.sequenceZone != sequenceZone || voice.sliceIndex != sliceIndex) {
            continue;
        }

        if (voice.sostenutoState == 2) {
            voice.sostenutoState = 1;
            continue;
        }
        if (voice.sostenutoState == 1)
            continue;
        // Input quantization is off: the release happens at the note-off's frame.
        if (voice.startOffset > d)
            d = voice.startOffset;
        if (ChannelBit(sustainMask, channel)) {
            voice.sustainDeferred = 1;
            continue;
        }
        Group* group = nullptr;
        if (instrument != nullptr) {
            instrument->activity.store(1, std::memory_order_relaxed);
            const int32_t g = voice.groupIndex.load(std::memory_order_relaxed);
            if (g >= 0 && g < instrument->groupCount)
                group = instrument->groups[g];
        }
        if (group != nullptr && group->releaseTrigger)
            continue;

        if (group != nullptr) {
            const int32_t index = velocity > 127 ? 127 : velocity;
            bool set = false;
            for (RoutingTable& record : group->routingTable) {
                if (record.source != RoutingSource::kReleaseVelocity)
                    continue;
                record.value = record.lookup != nullptr ? record.lookup[index] : float(velocity) / 127.0f;
                set = true;
            }
            if (set)
                group->UpdateModulation(true, modulationScratch);
        }

        voice.ReleaseKey();

        const int32_t relative = d - voice.startOffset;
        bool envelopeOwnsRelease = false;
        for (int32_t m = 0; m < voice.modulatorCount && m < kVoiceModulators; ++m) {
            Modulator* modulator = voice.modulators[m];
            if (modulator == nullptr)
                continue;
            modulator->Release(uint32_t(relative));
            if (modulator->kind != Modulator::kKindEnvelope || modulator->bypass)
                continue;
            const ModulationTargetList& targets = voice.modulatorTargets[m];
            for (int32_t t = 0; t < targets.count && t < ModulationTargetList::kMaxTargets; ++t) {
                if (targets.entries[t].destination == 1)
                    envelopeOwnsRelease = true;
            }
        }
        if (envelopeOwnsRelease)
            continue;

        bool release = true;
        if (voice.loopTable != nullptr) {
            for (int32_t s = 0; s < kLoopSlots; ++s) {
                const LoopRecord& loop = voice.loopTable[s];
                if (loop.mode == 1) {
                    release = false; // a oneshot plays to its end
                    break;
                }
                if (loop.mode == 3 || loop.mode > 4) {
                    if (loop.count == 0)
                        break;
                }
            }
        }
        if (release)
            voice.RequestRelease(relative, kReleaseFadeMs);
    }

    if (voiceIndex < 0 && !ChannelBit(sustainMask, channel) && !ChannelBit(sostenutoMask, channel)) {
        const int32_t keyIndex = key > 127 ? 127 : key;
        NoteOn(channel, key, keyRecords[keyIndex][0], d, 1, sequenceZone, sliceIndex);
    }
}

void SamplerEngine::StartPreviewVoices()
{
    AudioScope scope(renderGate);
    if (!scope.Entered())
        return;
    for (PreviewRequest& request : previewRequests) {
        if (request.pending.load(std::memory_order_acquire) == 0)
            continue;
        SampleData* sample = request.sample;
        const bool started = sample != nullptr && sample->BuffersReady() && StartPreviewVoice(request);
        // A request hands its pool reference back whether it started or not.
        request.sample = nullptr;
        if (sample != nullptr && request.releaseSample)
            voicePool.Release(sample, false);
        (void)started;
        request.pending.store(0, std::memory_order_release);
    }
}

bool SamplerEngine::StartPreviewVoice(PreviewRequest& request)
{
    const int32_t n = voicePool.ActiveCount();
    Voice* found = voicePool.NextFreeVoice();
    if (found == nullptr || editLocked.load(std::memory_order_acquire) != 0)
        return false;
    Voice& voice = *found;
    SampleData& sample = *request.sample;
    const int32_t frames = sample.frames;

    InitVoice(voice);
    voice.slot.store(-1, std::memory_order_relaxed);
    voice.zoneIndex.store(-1, std::memory_order_relaxed);
    voice.groupIndex.store(-1, std::memory_order_relaxed);
    voice.sequenceZone = -1;
    voice.sliceIndex = -1;
    voice.keyHeld = 1;
    voice.noInstrument = 1;
    voice.channel = 0;
    voice.key = 60;
    voice.velocity = 127;
    voice.startOffset = 0;
    voice.releaseFadeMs = kReleaseFadeMs;
    voice.sample = &sample;
    voice.loopTable = request.zone != nullptr ? request.zone->loops : kNoLoops;
    voice.startBound = request.start < 0 ? 0 : (request.start > frames ? frames : request.start);
    voice.endBound = request.end > 0 ? 0 : (request.end < -frames ? -frames : request.end);
    voice.position = voice.startBound;
    voice.gainLeft = voice.gainRight = previewGain;
    voice.startGainLeft = voice.startGainRight = previewGain;

    voice.loopSlot = 8;
    if (request.firstLoop >= 0 && frames > 0) {
        for (int32_t s = request.firstLoop; s < kLoopSlots; ++s) {
            const LoopRecord& loop = voice.loopTable[s];
            if (loop.mode != 0 && loop.start < frames + voice.endBound) {
                voice.loopSlot = s;
                break;
            }
        }
        if (voice.loopSlot < kLoopSlots && voice.loopTable[voice.loopSlot].mode > 2) {
            const LoopRecord& loop = voice.loopTable[voice.loopSlot];
            // File data can put the window outside the sample: keep it inside, 4 frames or more
            // where the sample has them.
            const int32_t start = loop.start < 0 ? 0 : (loop.start > frames - 1 ? frames - 1 : loop.start);
            const int32_t room = frames - start;
            const int32_t least = room < 4 ? room : 4;
            const int32_t length = loop.length < least ? least : (loop.length > room ? room : loop.length);
            voice.loopCount = loop.count;
            voice.loopStart = start;
            voice.loopLength = length;
            if (request.zone != nullptr) {
                for (int32_t s = 0; s < kLoopSlots; ++s)
                    request.zone->loops[s].changed = 0;
            }
            voice.position = start;
        }
    }
    return voicePool.ActivatePreviewVoice(n, sample.streamed != 0);
}

void SamplerEngine::SetAutomationValue(int32_t index, float value, int32_t slot)
{
    // The assignments apply on the audio side only: the caller holds the audio scope.
    assert(AudioScope::IsInside(renderGate));
    for (int32_t s = 0; s < Multi::kSlots; ++s) {
        if (slot >= 0 && s != slot)
            continue;
        if (Instrument* instrument = multi.GetPublishedInstrument(s))
            instrument->OnHostAutomation(index, value);
    }
}

AutObj* SamplerEngine::FindAutomationTarget(int32_t index, uint8_t isMidi)
{
    if (numAutomatableParameters <= 0)
        return nullptr;
    for (int32_t s = 0; s < Multi::kSlots; ++s) {
        const Instrument* instrument = multi.GetPublishedInstrument(s);
        if (instrument == nullptr)
            continue;
        if (AutObj* found = instrument->FindAutomationObject(index, isMidi ? 2 : 3))
            return found;
    }
    return nullptr;
}
