// Runs on the audio thread, except the constructor and the destructor.
#include "engine/core/VoicePool.h"

#include <new>

#include "engine/core/GetTimeMs.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/VoiceMonitor.h"
#include "model/Zone.h"
#include "modulation/core/Modulator.h"
#include "platform/pxl/ProgressReport.h"
#include "settings/Preferences.h"

namespace {

// Bus counters: 0 idle, 1 live without a voice (a tail the render still plays), n + 1 with n
// voices. The first voice lifts an idle or tail bus to 2.
void RaiseBusCount(int16_t& count)
{
    count = int16_t((count > 1 ? count - 1 : 0) + 2);
}

void LowerBusCount(int16_t& count)
{
    if (count > 0)
        --count;
}

bool Candidate(const Voice& voice, const Voice* reference, bool sameVoiceGroup, bool anySlot)
{
    if (voice.releaseState != 0)
        return false;
    if (reference == nullptr)
        return true;
    if (!anySlot && voice.slot.load(std::memory_order_relaxed) !=
                        reference->slot.load(std::memory_order_relaxed))
        return false;
    return !sameVoiceGroup || voice.voiceGroup == reference->voiceGroup;
}

// True when `voice` beats `best` under the mode; ties keep the earlier voice.
bool Better(uint16_t mode, const Voice& voice, const Voice& best)
{
    switch (mode) {
    case 1: return voice.age > best.age;   // kill_oldest
    case 2: return voice.age < best.age;   // kill_newest
    case 3: return voice.key > best.key;   // kill_highest
    case 4: return voice.key < best.key;   // kill_lowest
    default: return false;
    }
}

} // namespace

// The record side of a voice taking a stream record; it lives with the voices it points at.
void StreamVoice::Attach(Voice& voice)
{
    if (buffer.IsAllocated()) {
        for (int i = 0; i < 4; ++i) {
            wanted[i].store(-1, std::memory_order_relaxed);
            loaded[i].store(-1, std::memory_order_relaxed);
        }
        atRingStart.store(1, std::memory_order_relaxed);
        started.store(0, std::memory_order_relaxed);
        nextQuarterBase.store(0, std::memory_order_relaxed);
        quarterBase.store(0, std::memory_order_relaxed);
        lastDelivery = -1.0;
        requestTime = -1.0;
        deliveryBeforeRequest = -1.0;
    }
    voice.streamVoice = this;
    requestPending.store(0, std::memory_order_relaxed);
    if (voice.sample != nullptr)
        sample = voice.sample;
    idle.store(0, std::memory_order_relaxed);
}

VoicePool::VoicePool()
{
    allVoicesFree.Create(true, true);
    // The missing-sample search shows its QuickSearch lines in the loader's progress dialog.
    SetSearchProgressShow(&ProgressReport::ShowSearchLine);
    // The records live as long as the engine: nothing on the audio thread allocates them.
    records_ = new (std::nothrow) Voice[kVoiceCount];
    if (records_ != nullptr) {
        for (int n = 0; n < kVoiceCount; ++n) {
            records_[n].index = n;
            activeVoices[n] = &records_[n];
            voicesByIndex[n] = &records_[n];
        }
    }
    shedRecord_.mode = 1;
    shedRecord_.preferReleased = 1;
    shedRecord_.msFadeTime = 1;
}

VoicePool::~VoicePool()
{
    for (int n = 0; n < kVoiceCount; ++n) {
        activeVoices[n] = nullptr;
        voicesByIndex[n] = nullptr;
    }
    delete[] records_;
    records_ = nullptr;
    allVoicesFree.Close();
    streamBuffers.SetCount(0);
}

int16_t* VoicePool::VoiceGroupCounter(int32_t slot, int32_t voiceGroup)
{
    if (slot < 0 || slot >= kSlots || voiceGroup < 0 || voiceGroup >= kVoiceGroupsPerSlot)
        return nullptr;
    return &voiceGroupCounts[slot * kVoiceGroupsPerSlot + voiceGroup];
}

// The stream records form a ring searched from `nextStreamBuffer`. The preference may name
// more voices than the records built so far (the options dialog changes it before the rebuild),
// so the search never goes past the records that exist.
bool VoicePool::TakeStreamRecord(Voice& voice)
{
    int32_t n = 0;
    if (enableQBS.load(std::memory_order_relaxed))
        n = numVoicesQBS.load(std::memory_order_relaxed);
    const int32_t built = int32_t(streamBuffers.GetCount());
    if (n > built)
        n = built;
    if (n <= 0)
        return false;
    const int32_t first = nextStreamBuffer >= 0 && nextStreamBuffer < n ? nextStreamBuffer : 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = (first + i) % n;
        StreamVoice* record = streamBuffers.At(uint32_t(j));
        if (record->idle.load(std::memory_order_acquire) != 1 ||
            record->requestPending.load(std::memory_order_acquire) != 0)
            continue;
        record->Attach(voice);
        record->NoteTime(GetTimeMs());
        nextStreamBuffer = (j + 1) % n;
        return true;
    }
    return false;
}

void VoicePool::Enlist(Voice& voice)
{
    if (activeVoiceCount.load(std::memory_order_relaxed) == 0)
        allVoicesFree.Reset();
    activeVoiceCount.fetch_add(1, std::memory_order_release);
    if (voice.sample != nullptr)
        BeginPlayback(voice.sample);
}

bool VoicePool::ActivateVoice(int32_t position, bool streamed)
{
    if (EditLocked() || position != ActiveCount() || position >= kVoiceCount)
        return false;
    Voice& voice = *activeVoices[position];
    if (streamed) {
        if (!TakeStreamRecord(voice))
            return false;
    } else {
        voice.streamVoice = nullptr;
    }
    Enlist(voice);

    const int32_t slot = voice.slot.load(std::memory_order_relaxed);
    if (int16_t* counter = VoiceGroupCounter(slot, voice.voiceGroup))
        ++*counter;
    if (slot >= 0 && slot < kSlots) {
        ++slotVoiceCounts[slot];
        if (!voice.directOutput) {
            RaiseBusCount(busUseCounts[2 * slot]);
            if (voice.outRight >= 0)
                RaiseBusCount(busUseCounts[2 * slot + 1]);
        }
    }
    for (int i = 0; i < voice.modulatorCount; ++i) {
        Modulator* modulator = voice.modulators[i];
        if (modulator != nullptr && modulator->shared != nullptr)
            ++modulator->shared->userCount;
    }

    voice.releaseState = 0;
    voice.keyHeld = 1;
    voice.sustainDeferred = 0;
    voice.active.store(1, std::memory_order_release);
    return true;
}

bool VoicePool::ActivatePreviewVoice(int32_t position, bool streamed)
{
    if (EditLocked() || position != ActiveCount() || position >= kVoiceCount)
        return false;
    Voice& voice = *activeVoices[position];
    if (streamed) {
        if (!TakeStreamRecord(voice))
            return false;
    } else {
        voice.streamVoice = nullptr;
    }
    Enlist(voice);
    voice.releaseState = 0;
    voice.keyHeld = 1;
    voice.sustainDeferred = 0;
    voice.active.store(1, std::memory_order_release);
    return true;
}

void VoicePool::StealVoice(int32_t position, const VoiceGroupSettings* record, bool sameVoiceGroup,
                           bool anySlot)
{
    if (record == nullptr)
        return;
    const int32_t count = ActiveCount();
    const Voice* reference = nullptr;
    if (position < 0) {
        if (sameVoiceGroup || !anySlot)
            return;
    } else {
        if (position >= count)
            return;
        reference = activeVoices[position];
    }
    const uint16_t mode = record->mode;
    if (mode > 4)
        return;

    Voice* first = nullptr;          // kill_any
    Voice* last = nullptr;
    Voice* firstReleased = nullptr;
    Voice* best = nullptr;           // modes 1..4, among all candidates
    Voice* bestReleased = nullptr;   // and among those whose key is up
    for (int32_t i = 0; i < count; ++i) {
        if (i == position)
            continue;
        Voice* voice = activeVoices[i];
        if (!Candidate(*voice, reference, sameVoiceGroup, anySlot))
            continue;
        if (first == nullptr)
            first = voice;
        last = voice;
        const bool released = voice->keyHeld == 0;
        if (released && firstReleased == nullptr)
            firstReleased = voice;
        if (best == nullptr || Better(mode, *voice, *best))
            best = voice;
        if (released && (bestReleased == nullptr || Better(mode, *voice, *bestReleased)))
            bestReleased = voice;
    }

    Voice* victim = nullptr;
    if (mode == 0) {
        if (!record->preferReleased)
            victim = first;
        else
            victim = firstReleased != nullptr ? firstReleased : last;
    } else {
        victim = record->preferReleased && bestReleased != nullptr ? bestReleased : best;
    }
    if (victim != nullptr)
        victim->RequestRelease(0, float(record->msFadeTime));
}

bool VoicePool::FreeVoice(uint16_t position)
{
    const int32_t count = ActiveCount();
    if (int32_t(position) >= count)
        return false;
    Voice& voice = *activeVoices[position];

    if (voice.streamVoice != nullptr) {
        voice.streamVoice->idle.store(1, std::memory_order_release);
        voice.streamVoice = nullptr;
    }
    voice.releaseState = 0;
    voice.active.store(0, std::memory_order_release);
    voice.loopExit = 0;
    voice.keyHeld = 1;
    voice.sustainDeferred = 0;

    for (int i = 0; i < voice.modulatorCount; ++i) {
        if (voice.modulators[i] != nullptr)
            voice.modulators[i]->ReleaseVoice();
    }
    if (voice.sample != nullptr)
        EndPlayback(voice.sample);

    if (!voice.noInstrument) {
        for (int i = 0; i < voice.modulatorCount; ++i) {
            Modulator* modulator = voice.modulators[i];
            if (modulator == nullptr || modulator->shared == nullptr)
                continue;
            Modulator* shared = modulator->shared;
            // A count already at 0 (a rate change zeroes it) stays there and still ends the
            // prototype's release.
            if (shared->userCount > 0)
                --shared->userCount;
            if (shared->userCount == 0 && shared->tracksRelease)
                shared->SetReleased(false);
        }
        if (VoiceMonitor* monitor = voice.monitor) {
            if (monitor->monitoredVoice == &voice)
                monitor->monitoredVoice = nullptr;
            if (monitor->startCount > 0)
                --monitor->startCount;
        }
        const int32_t slot = voice.slot.load(std::memory_order_relaxed);
        if (int16_t* counter = VoiceGroupCounter(slot, voice.voiceGroup))
            --*counter;
        if (slot >= 0 && slot < kSlots) {
            --slotVoiceCounts[slot];
            if (!voice.directOutput) {
                LowerBusCount(busUseCounts[2 * slot]);
                if (voice.outRight >= 0)
                    LowerBusCount(busUseCounts[2 * slot + 1]);
            }
        }
    }

    const int32_t last = count - 1;
    for (int32_t i = position; i < last; ++i)
        activeVoices[i] = activeVoices[i + 1];
    activeVoices[last] = &voice;
    activeVoiceCount.store(last, std::memory_order_release);
    if (last == 0)
        allVoicesFree.Set();
    return true;
}

void VoicePool::ApplyVoiceLimits(int32_t position, const VoiceGroupSettings& engineLimit)
{
    const int32_t count = ActiveCount();
    if (position < 0 || position >= count)
        return;
    Voice& voice = *activeVoices[position];
    if (voice.noInstrument || voice.instrument == nullptr)
        return;
    Instrument& instrument = *voice.instrument;
    const int32_t slot = voice.slot.load(std::memory_order_relaxed);
    if (slot < 0 || slot >= kSlots)
        return;

    if (int16_t* groupCount = VoiceGroupCounter(slot, voice.voiceGroup)) {
        const VoiceGroupSettings& record = instrument.voiceGroups[voice.voiceGroup];
        // Exclusion choke (open and closed hi-hat): every voice of another voice group that
        // shares the exclusion group fades out, not only one.
        if (voice.exclusionGroup >= 0) {
            for (int32_t i = 0; i < count; ++i) {
                Voice& other = *activeVoices[i];
                if (other.releaseState == 0 &&
                    other.slot.load(std::memory_order_relaxed) == slot &&
                    other.exclusionGroup == voice.exclusionGroup &&
                    other.voiceGroup != voice.voiceGroup)
                    other.RequestRelease(0, float(record.msFadeTime));
            }
        }
        // The counts include the new voice: one above the maximum means it overflowed.
        if (*groupCount > record.maxNumVoices)
            StealVoice(position, &record, true, false);
    }
    if (slotVoiceCounts[slot] > instrument.voiceGroups[0].maxNumVoices)
        StealVoice(position, &instrument.voiceGroups[0], false, false);
    if (ActiveCount() > engineLimit.maxNumVoices)
        StealVoice(position, &engineLimit, false, true);
}

void VoicePool::ShedVoices()
{
    // Each steal passes over voices already releasing, so the victims are distinct.
    const int32_t k = ActiveCount() / 10 + 1;
    for (int32_t i = 0; i < k; ++i)
        StealVoice(-1, &shedRecord_, false, true);
}

void VoicePool::FastReleaseSlotVoices(int32_t slot, const Instrument* instrument)
{
    if (instrument == nullptr)
        return;
    const int16_t muteMode = instrument->muteMode;
    if (muteMode != 1 && muteMode != 4 && instrument->busy.load(std::memory_order_acquire) == 0)
        return;
    for (int n = 0; n < kVoiceCount; ++n) {
        Voice* voice = voicesByIndex[n];
        if (voice != nullptr && voice->active.load(std::memory_order_acquire) != 0 &&
            voice->slot.load(std::memory_order_relaxed) == slot)
            voice->RequestRelease(0, 10.0f);
    }
}

bool GetOutputChannels(const Instrument* instrument, int32_t zoneIndex, int32_t* first,
                       int32_t* second)
{
    *first = 0;
    *second = 1;
    if (instrument == nullptr)
        return false;
    int32_t code = instrument->output;
    if (code < 0) {
        if (zoneIndex < 0 || zoneIndex >= Instrument::kMaxZones || zoneIndex >= instrument->zoneCount)
            return false;
        const Zone* zone = instrument->zones[zoneIndex];
        if (zone == nullptr || zone->group == nullptr)
            return false;
        code = zone->group->output;
        // A group's own code is never "per group": a negative one names no output.
        if (code < 0)
            return false;
    }
    const int32_t stereo = numOutStereo.load(std::memory_order_relaxed);
    const int32_t mono = numOutMono.load(std::memory_order_relaxed);
    if (code < 64) {
        if (code >= stereo)
            return false;
        *first = 2 * code;
        *second = 2 * code + 1;
        return true;
    }
    if (code - 64 >= mono)
        return false;
    *first = 2 * stereo + (code - 64);
    *second = -1;
    return true;
}
