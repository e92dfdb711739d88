// Runs on any thread (the posting side) and on the audio thread (the drain and the immediate
// forms inside an AudioScope).
#include "engine/core/SamplerEngine.h"

#include <cmath>

#include "engine/core/PlaybackObject.h"
#include "model/Group.h"
#include "model/Zone.h"

namespace {

bool Matches(int32_t wanted, int32_t value)
{
    return wanted < 0 || wanted == value;
}

} // namespace

void SamplerEngine::RunPostedWork()
{
    // The edit lock's release requests come first: once acknowledged, no voice started before
    // the lock survives its fade, and activation refuses new ones.
    const uint32_t request = lockRequest.load(std::memory_order_acquire);
    if (lockAck.load(std::memory_order_relaxed) != request) {
        for (int32_t i = 0; i < voicePool.ActiveCount(); ++i) {
            Voice& voice = *voicePool.activeVoices[i];
            if (voice.releaseState != 2)
                voice.RequestRelease(0, kEditReleaseFadeMs);
        }
        lockAck.store(request, std::memory_order_release);
    }
    requests.Drain([this](const EngineRequest& posted) {
        switch (posted.kind) {
        case EngineRequestKind::FastRelease:
            for (int s = 0; s < Multi::kSlots; ++s) {
                if (posted.slot < 0 || posted.slot == s)
                    voicePool.FastReleaseSlotVoices(s, multi.GetPublishedInstrument(s));
            }
            break;
        case EngineRequestKind::Release:
            ReleaseVoicesNow(posted.slot, posted.group);
            break;
        case EngineRequestKind::LevelRefresh:
            UpdateVoiceLevelsNow(posted.slot, posted.group, posted.zone);
            break;
        case EngineRequestKind::EffectRefresh:
            for (int s = 0; s < Multi::kSlots; ++s) {
                if (posted.slot < 0 || posted.slot == s)
                    RefreshInstrumentEffectsNow(s);
            }
            break;
        default:
            break;
        }
    });
    if (tempoResyncPending.exchange(0, std::memory_order_acq_rel) != 0)
        ResyncTempoModulationNow();
}

void SamplerEngine::ReleaseVoices(int32_t slot, int32_t group)
{
    if (AudioScope::IsInside(renderGate)) {
        ReleaseVoicesNow(slot, group);
        return;
    }
    requests.Post(EngineRequestKind::Release, slot, group, -1);
}

void SamplerEngine::ReleaseVoicesNow(int32_t slot, int32_t group)
{
    for (int32_t i = 0; i < voicePool.ActiveCount(); ++i) {
        Voice& voice = *voicePool.activeVoices[i];
        if (voice.releaseState != 0)
            continue;
        if (!Matches(slot, voice.slot.load(std::memory_order_relaxed)))
            continue;
        if (slot >= 0 && !Matches(group, voice.groupIndex.load(std::memory_order_relaxed)))
            continue;
        voice.RequestRelease(0, kEditReleaseFadeMs);
    }
}

void SamplerEngine::RequestSlotFastRelease(int32_t slot)
{
    requests.Post(EngineRequestKind::FastRelease, slot, -1, -1);
}

void SamplerEngine::UpdateVoiceLevels(int32_t slot, int32_t group, int32_t zone)
{
    if (AudioScope::IsInside(renderGate)) {
        UpdateVoiceLevelsNow(slot, group, zone);
        return;
    }
    requests.Post(EngineRequestKind::LevelRefresh, slot, -1, -1);
}

void SamplerEngine::UpdateVoiceLevelsNow(int32_t slot, int32_t group, int32_t zone)
{
    for (int32_t i = 0; i < voicePool.ActiveCount(); ++i) {
        Voice& voice = *voicePool.activeVoices[i];
        if (voice.noInstrument != 0)
            continue;
        if (!Matches(slot, voice.slot.load(std::memory_order_relaxed)) ||
            !Matches(group, voice.groupIndex.load(std::memory_order_relaxed)) ||
            !Matches(zone, voice.zoneIndex.load(std::memory_order_relaxed)))
            continue;
        ApplyVoiceLevels(voice);
        const Instrument* instrument =
            multi.GetPublishedInstrument(voice.slot.load(std::memory_order_relaxed));
        const int32_t groupIndex = voice.groupIndex.load(std::memory_order_relaxed);
        if (instrument == nullptr || groupIndex < 0 || groupIndex >= instrument->groupCount ||
            instrument->groups[groupIndex] == nullptr)
            continue;
        const Group& owner = *instrument->groups[groupIndex];
        voice.tune = owner.tune;
        // The grain engines' period follows the new tuning, from the transposed key.
        PlaybackObject* playback = voice.playbackObject;
        if (playback != nullptr && (playback->typeCode == PlaybackObject::kPitchGrain ||
                                    playback->typeCode == PlaybackObject::kPitchGrainDc)) {
            const double k = owner.keyTracking ? std::exp2((double(voice.key) - 69.0) / 12.0) : 1.0;
            const double divisor = 440.0 * k * double(voice.tuneFactor) * double(voice.tune);
            const double period = divisor > 0.0 ? double(sampleRate) / divisor : 0.0;
            if (divisor > 0.0 && std::isfinite(period))
                playback->SetPeriodFrames(period);
        }
    }
}

void SamplerEngine::RequestModulationRefresh(int32_t slot, int32_t group)
{
    // Any thread: voices are reached by index and through their atomic fields only.
    for (Voice* voice : voicePool.voicesByIndex) {
        if (voice == nullptr || voice->active.load(std::memory_order_acquire) == 0)
            continue;
        if (!Matches(slot, voice->slot.load(std::memory_order_relaxed)) ||
            !Matches(group, voice->groupIndex.load(std::memory_order_relaxed)))
            continue;
        voice->modulationRefresh.store(1, std::memory_order_release);
    }
}

void SamplerEngine::ProcessInstrumentInserts(float** buses, int32_t frames, int32_t slot)
{
    if (Instrument* instrument = multi.GetPublishedInstrument(slot))
        instrument->ProcessInserts(buses, frames);
}

int32_t SamplerEngine::GetBusPeak(int32_t n, float* peaks, uint8_t* clips)
{
    float peak[2] = {0.0f, 0.0f};
    uint8_t clip[2] = {0, 0};
    if (n >= 0 && n < kBusCount / 2) {
        uint32_t back = 1;
        const int32_t blockFrames = lastBlockFrames.load(std::memory_order_relaxed);
        if (meterHoldBlocks >= 1 && blockFrames > 0 && meterHoldBlocks / blockFrames > 0)
            back = uint32_t(meterHoldBlocks / blockFrames);
        for (int side = 0; side < 2; ++side) {
            BusPeakRing& ring = levelMeters[2 * n + side];
            peak[side] = ring.PeakBack(back);
            clip[side] = ring.TakeClip(back) ? 1 : 0;
        }
    }
    if (peaks != nullptr) {
        peaks[0] = peak[0];
        peaks[1] = peak[1];
    }
    if (clips != nullptr) {
        clips[0] = clip[0];
        clips[1] = clip[1];
    }
    return 0;
}

void SamplerEngine::ClearPendingNotes()
{
    const int32_t count = sequenceList.count < SequenceList::kCapacity ? sequenceList.count
                                                                       : SequenceList::kCapacity;
    for (int32_t i = 0; i < count; ++i) {
        const SequenceList::Entry& entry = sequenceList.entries[i];
        Instrument* instrument = multi.GetPublishedInstrument(entry.slot);
        if (instrument == nullptr || entry.zone < 0 || entry.zone >= instrument->zoneCount)
            continue;
        if (Zone* zone = instrument->zones[entry.zone])
            zone->sequence.running = 0;
    }
    sequenceList.count = 0;
}
