// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/RenderTree.h"

#include <algorithm>
#include <cstring>

#include "engine/core/PlaybackObject.h"
#include "engine/render/VoiceRenderHelpers.h"
#include "model/Instrument.h"
#include "model/VoiceMonitor.h"

namespace {

constexpr int32_t kControlStep = 32;

int TargetCount(const ModulationTargetList& list)
{
    return std::clamp<int>(list.count, 0, ModulationTargetList::kMaxTargets);
}

int SlotCount(const Voice& voice)
{
    return std::min<int>(voice.modulatorCount, kVoiceModulators);
}

// Calls fn(slot, modulator, entry, targetCount) for every target, slot by slot and in target
// order within a slot, skipping empty slots.
template <class Fn>
void ForEachTargetEntry(Voice& voice, Fn&& fn)
{
    const int count = SlotCount(voice);
    for (int s = 0; s < count; ++s) {
        Modulator* modulator = voice.modulators[s];
        if (modulator == nullptr)
            continue;
        const ModulationTargetList& targets = voice.modulatorTargets[s];
        const int targetCount = TargetCount(targets);
        for (int t = 0; t < targetCount; ++t)
            fn(s, *modulator, targets.entries[t], targetCount);
    }
}

// The same for the targets with the destination.
template <class Fn>
void ForEachTarget(Voice& voice, int16_t destination, Fn&& fn)
{
    ForEachTargetEntry(voice, [&](int s, Modulator& modulator, const ModulationTarget& entry,
                                  int targetCount) {
        if (entry.destination == destination)
            fn(s, modulator, entry, targetCount);
    });
}

// The steps before every render of a target: the modulation of the modulator's own settings,
// its input, and the target's amount when the modulator serves several targets.
void PrepareTarget(VoiceScratch& scratch, Voice& voice, float* routeScratch, int32_t n, int slot,
                   Modulator& modulator, const ModulationTarget& entry, int targetCount)
{
    voice.RouteModulation(scratch, routeScratch, n, slot);
    modulator.SetInputSignal(scratch.audio[0]);
    if (targetCount >= 2)
        modulator.SetIntensity(entry.amount, false);
}

VoiceMonitor* MonitorOf(const Voice& voice)
{
    VoiceMonitor* monitor = voice.monitor;
    return monitor != nullptr && monitor->monitoredVoice == &voice ? monitor : nullptr;
}

void AddInto(float* out, const float* in, int32_t n)
{
    if (out == nullptr)
        return;
    for (int32_t i = 0; i < n; ++i)
        out[i] += in[i];
}

} // namespace

float RenderTree::LatchedPitchFactor(const Modulator& modulator)
{
    // The modulators' own series, whose exponent is held to ±64 so that a huge amount gives a
    // finite factor.
    return modulator.Pow2Series(modulator.value * modulator.intensity * modulator.ln2);
}

int32_t RenderTree::SourceMode(const Voice& voice)
{
    const PlaybackObject* cursor = voice.playbackObject;
    if (cursor == nullptr || !cursor->IsSourceReady())
        return kCursorNone;
    return cursor->typeCode;
}

SourceRequest RenderTree::GatherSamplerModulation(VoiceScratch& scratch, Voice& voice, int32_t n)
{
    SourceRequest request;
    bool firstStart = true;
    bool firstLength = true;
    const int count = SlotCount(voice);
    for (int s = 0; s < count; ++s) {
        Modulator* modulator = voice.modulators[s];
        if (modulator == nullptr)
            continue;
        const ModulationTargetList& targets = voice.modulatorTargets[s];
        const int targetCount = TargetCount(targets);
        for (int t = 0; t < targetCount; ++t) {
            const ModulationTarget& entry = targets.entries[t];
            switch (entry.destination) {
            case kDestPitch:
                if (modulator->latched != 0) {
                    // A source with several targets applies this target's amount.
                    if (targetCount >= 2)
                        modulator->SetIntensity(entry.amount, false);
                    voice.tune *= LatchedPitchFactor(*modulator);
                    break;
                }
                request.perSamplePitch = true;
                if (targetCount >= 2)
                    modulator->SetIntensity(entry.amount, false);
                if (modulator->kind == Modulator::kKindEnvFollow) {
                    // The reader runs the follower frame by frame on its own output.
                    request.hook = static_cast<EnvFollowModulator*>(modulator);
                    break;
                }
                // The scratch buffer, not auxBuffer1: that one already holds loop-start values
                // of earlier slots, which routing into it would overwrite.
                voice.RouteModulation(scratch, scratch.scratchBuffer, n, s);
                modulator->SetInputSignal(scratch.audio[0]);
                modulator->MultiplyControl(scratch.pitchBuffer, n, request.firstPitchWriter);
                request.firstPitchWriter = false;
                break;
            case kDestLoopStart:
                request.loopStartModulated = true;
                PrepareTarget(scratch, voice, scratch.scratchBuffer, n, s, *modulator, entry,
                              targetCount);
                modulator->AddToControl(scratch.auxBuffer1, n, kControlStep, firstStart);
                firstStart = false;
                break;
            case kDestLoopLength:
                request.loopLengthModulated = true;
                PrepareTarget(scratch, voice, scratch.scratchBuffer, n, s, *modulator, entry,
                              targetCount);
                modulator->CombineUnipolar(scratch.auxBuffer2, n, kControlStep, firstLength);
                firstLength = false;
                break;
            default:
                break;
            }
        }
    }
    return request;
}

SourceRequest RenderTree::GatherPlaybackPitch(VoiceScratch& scratch, Voice& voice, int32_t n)
{
    SourceRequest request;
    ForEachTarget(voice, kDestPitch,
                  [&](int s, Modulator& modulator, const ModulationTarget& entry, int targetCount) {
                      if (modulator.latched != 0) {
                          if (targetCount >= 2)
                              modulator.SetIntensity(entry.amount, false);
                          voice.tune *= LatchedPitchFactor(modulator);
                          return;
                      }
                      request.perSamplePitch = true;
                      PrepareTarget(scratch, voice, scratch.scratchBuffer, n, s, modulator, entry,
                                    targetCount);
                      modulator.MultiplyControl(scratch.pitchBuffer, n, request.firstPitchWriter);
                      request.firstPitchWriter = false;
                  });
    return request;
}

bool RenderTree::GatherGrainSpeed(VoiceScratch& scratch, Voice& voice, int32_t n)
{
    bool first = true;
    ForEachTarget(voice, kDestGrainSpeed,
                  [&](int s, Modulator& modulator, const ModulationTarget& entry, int targetCount) {
                      PrepareTarget(scratch, voice, scratch.scratchBuffer, n, s, modulator, entry,
                                    targetCount);
                      modulator.AddToControl(scratch.auxBuffer2, n, 1, first);
                      first = false;
                  });
    return !first;
}

SourceRequest RenderTree::GatherGrainModulation(VoiceScratch& scratch, Voice& voice, int32_t n,
                                                bool* formant, bool* speed)
{
    SourceRequest request;
    bool firstAux = true;
    ForEachTargetEntry(voice, [&](int s, Modulator& modulator, const ModulationTarget& entry,
                                  int targetCount) {
        const int16_t destination = entry.destination;
        if (destination != kDestPitch && destination != kDestFormantShift &&
            destination != kDestGrainSize)
            return;
        PrepareTarget(scratch, voice, scratch.scratchBuffer, n, s, modulator, entry, targetCount);
        if (destination == kDestPitch) {
            request.perSamplePitch = true;
            modulator.MultiplyControl(scratch.pitchBuffer, n, request.firstPitchWriter);
            request.firstPitchWriter = false;
            return;
        }
        *formant = true;
        if (destination == kDestFormantShift)
            modulator.MultiplyControl(scratch.auxBuffer1, n, firstAux);
        else
            modulator.AddToControl(scratch.auxBuffer1, n, 1, firstAux);
        firstAux = false;
    });
    *speed = GatherGrainSpeed(scratch, voice, n);
    return request;
}

void RenderTree::UpdateGrainDisplay(const VoiceScratch& scratch, const Voice& voice, bool formant,
                                    bool speed)
{
    VoiceMonitor* monitor = MonitorOf(voice);
    if (monitor == nullptr)
        return;
    const auto& engine = static_cast<const PlaybackModeEngine&>(*voice.playbackObject);
    monitor->trackers[MonitorTracker::kGrainFactor].Update(
        formant ? engine.grainFactor * scratch.auxBuffer1[0] : engine.grainFactor);
    const float frames = formant ? engine.modulatedGrainFrames : float(engine.grainFrames);
    monitor->trackers[MonitorTracker::kGrainLength].Update(frames * scratch.msPerSample);
    monitor->trackers[MonitorTracker::kGrainSpeed].Update(
        float(speed ? engine.modulatedGrainSpeed : engine.grainSpeed));
}

void RenderTree::UpdateSpeedDisplay(const Voice& voice, float speed)
{
    if (VoiceMonitor* monitor = MonitorOf(voice))
        monitor->trackers[MonitorTracker::kGrainSpeed].Update(speed);
}

bool RenderTree::EndStalledSliceVoice(Voice& voice, int32_t runs)
{
    PlaybackObject* object = voice.playbackObject;
    const SliceList* list = nullptr;
    if (object->typeCode == kCursorSliceGrain)
        list = static_cast<SliceCursor*>(object)->sliceSource;
    else
        list = static_cast<TSliceTable*>(object)->sliceSource;
    const int32_t entries = list != nullptr ? list->Count() : 0;
    if (runs <= int64_t(entries) + 2)
        return false;
    if (object->typeCode == kCursorSliceGrain)
        static_cast<SliceCursor*>(object)->ended = 1;
    else
        static_cast<TSliceTable*>(object)->ended = 1;
    voice.releaseState = 2;
    return true;
}

void RenderTree::UpdatePitchDisplay(const VoiceScratch& scratch, const Voice& voice,
                                    const SourceRequest& request)
{
    VoiceMonitor* monitor = MonitorOf(voice);
    if (monitor == nullptr)
        return;
    // A follower alone leaves the pitch buffer unwritten: nothing in it to show.
    const float modulated = !request.firstPitchWriter ? scratch.pitchBuffer[0] : 1.0f;
    monitor->trackers[MonitorTracker::kPitch].Update(monitor->pitchNormaliser * voice.tuneFactor *
                                                     voice.tune * modulated);
}

bool RenderTree::SendFed(const Voice& voice)
{
    if (voice.instrument == nullptr || voice.noInstrument != 0)
        return false;
    for (int send = 0; send < Instrument::kSends; ++send) {
        if (voice.instrument->SendModeOf(send) == 2)
            return true;
    }
    return false;
}

bool RenderTree::AdvanceSubBlock(const Voice& voice, TreeProgress& progress)
{
    progress.remaining -= progress.produced;
    progress.chunkOffset += progress.produced;
    for (float*& c : progress.cursor) {
        if (c != nullptr)
            c += progress.produced;
    }
    return progress.remaining > 0 && voice.releaseState != 2 &&
           // Slices may lie past the play end: a slice voice ends through its cursor only.
           (progress.slicePath || progress.grainPath ||
            voice.position < voice.sample->frames + voice.endBound);
}

void RenderTree::FinishSubBlock(VoiceScratch& scratch, float* const* outCursor, Voice& voice,
                                int32_t n, int32_t chunkOffset, bool modulesDone)
{
    if (modulesDone)
        voice.ShowFilterValues();
    else
        voice.ProcessModules(scratch, n);

    const bool stereoSample = voice.sample->channels > 1;
    const bool twoOutputs = outCursor[1] != nullptr;
    const bool sendFed = SendFed(voice);
    VoiceMonitor* monitor = MonitorOf(voice);
    float* audio0 = scratch.audio[0];
    float* audio1 = scratch.audio[1];

    // Volume: latched modulators scale the block gains, the others the signal.
    float amplitude = std::max(voice.gainLeft, voice.gainRight);
    voice.blockGain[0] = 1.0f;
    voice.blockGain[1] = 1.0f;
    ForEachTarget(voice, kDestVolume,
                  [&](int s, Modulator& modulator, const ModulationTarget& entry, int targetCount) {
                      if (modulator.latched != 0) {
                          if (targetCount >= 2)
                              modulator.SetIntensity(entry.amount, false);
                          const float v = modulator.CurrentValue();
                          voice.blockGain[0] *= v;
                          voice.blockGain[1] *= v;
                          amplitude *= v;
                          return;
                      }
                      PrepareTarget(scratch, voice, scratch.pitchBuffer, n, s, modulator, entry,
                                    targetCount);
                      if (stereoSample) {
                          StereoBuffers pair{audio0, audio1};
                          modulator.ModulateStereo(&pair, n);
                      } else {
                          modulator.ModulateMono(audio0, n);
                      }
                      amplitude *= modulator.CurrentValue();
                  });
    if (monitor != nullptr)
        monitor->trackers[MonitorTracker::kAmplitude].Update(amplitude);

    // Pan, only towards two outputs: latched pan moves the block gains, any other is rendered
    // per frame into the pitch buffer (the reader is done with it).
    bool perSamplePan = false;
    if (twoOutputs) {
        float sum = 0.0f;
        bool latchedPan = false;
        bool firstPan = true;
        ForEachTarget(voice, kDestPan,
                      [&](int s, Modulator& modulator, const ModulationTarget& entry,
                          int targetCount) {
                          if (!sendFed && modulator.latched != 0) {
                              if (targetCount >= 2)
                                  modulator.SetIntensity(entry.amount, false);
                              sum += modulator.value * modulator.intensity;
                              latchedPan = true;
                              return;
                          }
                          perSamplePan = true;
                          PrepareTarget(scratch, voice, scratch.scratchBuffer, n, s, modulator,
                                        entry, targetCount);
                          modulator.AddToControl(scratch.pitchBuffer, n, 1, firstPan);
                          firstPan = false;
                      });
        if (latchedPan) {
            if (sum > 0.0f)
                voice.blockGain[0] *= std::max(1.0f - sum, 0.0f);
            else
                voice.blockGain[1] *= std::max(1.0f + sum, 0.0f);
        }
        float shown = voice.panPosition + 0.5f * sum;
        if (perSamplePan) {
            PanToStereo(scratch, scratch.pitchBuffer, n, voice.panPosition, stereoSample);
            // The static pan is in the signal now; both sides ramp to the louder gain.
            const float louder = std::max(voice.gainLeft, voice.gainRight);
            voice.gainLeft = louder;
            voice.gainRight = louder;
            if (n > 0)
                shown = voice.panPosition + 0.5f * (sum + scratch.pitchBuffer[0]);
        }
        if (monitor != nullptr)
            monitor->trackers[MonitorTracker::kPan].Update(std::clamp(shown, 0.0f, 1.0f));
    }

    // A sub-block of 0 frames mixes and sends nothing: the ramps would divide by 0.
    if (n == 0)
        return;

    // With per-voice sends the ramps scale the work buffers in place; the send feed reads them
    // and they are added to the outputs last.
    float* mixOut[2] = {sendFed ? nullptr : outCursor[0], sendFed ? nullptr : outCursor[1]};
    auto mix = [&](int source, int output) { scratch.MixScaled(mixOut, source, output, voice, n); };
    voice.monoCopied = 0;
    if (twoOutputs) {
        if (!stereoSample && !perSamplePan && !sendFed) {
            // A missing left output makes MixScaled scale buffer 0 in place: mix the right first.
            if (mixOut[0] == nullptr) {
                mix(0, 1);
                mix(0, 0);
            } else {
                scratch.MixScaledPair(mixOut, 0, 0, voice, n);
            }
        } else if (!stereoSample && !perSamplePan) {
            std::memcpy(audio1, audio0, sizeof(float) * std::size_t(n));
            voice.monoCopied = 1;
            mix(0, 0);
            mix(1, 1);
        } else {
            scratch.MixScaledPair(mixOut, 0, 1, voice, n);
        }
    } else {
        mix(0, 0);
        if (stereoSample)
            mix(1, 0);
    }

    voice.FeedSends(scratch, chunkOffset, n);

    if (sendFed) {
        AddInto(outCursor[0], audio0, n);
        if (twoOutputs)
            AddInto(outCursor[1], audio1, n);
        else if (stereoSample)
            AddInto(outCursor[0], audio1, n);
    }
}

bool VoiceScratch::RenderFloat(float* const* out, Voice& voice, const SampleBufferFloat* buffers,
                               int32_t frames, TreeProgress* pause)
{
    return RenderTree::Render<FloatReader>(*this, out, voice, buffers, frames, pause);
}

void VoiceScratch::ResumeFloat(Voice& voice, const SampleBufferFloat* buffers, TreeProgress& progress,
                               bool modulesDone)
{
    RenderTree::Resume<FloatReader>(*this, voice, buffers, progress, modulesDone);
}
