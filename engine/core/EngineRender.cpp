// Runs on the audio thread: the per-chunk render of the engine.
#include "engine/core/SamplerEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/core/EngineEnvelopeLanes.h"
#include "engine/render/SampleRenderer.h"
#include "filters/EffectProcessor.h"
#include "model/Group.h"
#include "model/Zone.h"
#include "modulation/core/Modulator.h"
#include "os/audio/AudioDevices.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"

namespace {

// Sends in storage order: delay, chorus, flanger, phaser, reverb.
constexpr int kSendDelay = 0;
constexpr int kSendChorus = 1;
constexpr int kSendFlanger = 2;
constexpr int kSendPhaser = 3;
constexpr int kSendReverb = 4;
constexpr int kSendClearOrder[Instrument::kSends] = {kSendChorus, kSendDelay, kSendFlanger,
                                                     kSendPhaser, kSendReverb};
constexpr int kSendProcessOrder[Instrument::kSends] = {kSendChorus, kSendDelay, kSendFlanger,
                                                       kSendReverb, kSendPhaser};

// Which device channels exist this block: stereo pairs first, then the mono outputs.
struct ChannelLayout
{
    int32_t stereo = 0;
    int32_t mono = 0;
    int32_t count = 0;
};

ChannelLayout CurrentLayout(float* const* outputs)
{
    ChannelLayout layout;
    if (outputs == nullptr)
        return layout;
    const int32_t stereo = numOutStereo.load(std::memory_order_relaxed);
    const int32_t mono = numOutMono.load(std::memory_order_relaxed);
    layout.stereo = stereo > 0 ? stereo : 0;
    layout.mono = mono > 0 ? mono : 0;
    const int64_t count = 2 * int64_t(layout.stereo) + layout.mono;
    layout.count = count > INT32_MAX ? INT32_MAX : int32_t(count);
    return layout;
}

// The device channel, or null for a channel the layout does not have: a direct voice keeps the
// channels of its start, and the device may have fewer by now.
float* ChannelBuffer(float* const* outputs, const ChannelLayout& layout, int32_t channel)
{
    if (channel < 0 || channel >= layout.count)
        return nullptr;
    return outputs[channel];
}

// Left and right channel of an instrument's output code; right -1 for a mono output. Codes the
// layout does not have fall back to the first pair.
void OutputChannels(int32_t code, const ChannelLayout& layout, int32_t& left, int32_t& right)
{
    if (code >= 0 && code < 64 && code < layout.stereo) {
        left = 2 * code;
        right = left + 1;
    } else if (code >= 64 && code < 128 && code - 64 < layout.mono) {
        left = 2 * layout.stereo + code - 64;
        right = -1;
    } else {
        left = 0;
        right = 1;
    }
}

bool SendOn(const Instrument& instrument, int send)
{
    switch (send) {
    case kSendDelay: return instrument.delay.present != 0;
    case kSendChorus: return instrument.chorus.present != 0;
    case kSendFlanger: return instrument.flanger.present != 0;
    case kSendPhaser: return instrument.phaser.present != 0;
    case kSendReverb: return instrument.reverb.present != 0;
    default: return false;
    }
}

SendEffect* SendProcessor(const Instrument& instrument, int send)
{
    return instrument.sendSlots[send].Published<SendEffect>();
}

// An instrument the GUI is rebuilding (busy or not yet playable) whose buses no voice writes:
// its tail, send buffers and insert chain are left alone until the edit ends.
bool HeldForEdit(const Instrument& instrument, int16_t leftBusCount)
{
    const bool editing = instrument.busy.load(std::memory_order_acquire) != 0 ||
                         instrument.playable.load(std::memory_order_acquire) == 0;
    return editing && leftBusCount < 2;
}

// A volume envelope that has finished ends the voice; other finished envelopes do not.
bool VoiceEnded(const Voice& voice)
{
    if (voice.releaseState == 2)
        return true;
    const int count = std::min<int>(voice.modulatorCount, kVoiceModulators);
    for (int k = 0; k < count; ++k) {
        const Modulator* modulator = voice.modulators[k];
        if (modulator == nullptr || modulator->kind != Modulator::kKindEnvelope ||
            !modulator->IsFinished())
            continue;
        const ModulationTargetList& targets = voice.modulatorTargets[k];
        const int n = std::clamp<int>(targets.count, 0, ModulationTargetList::kMaxTargets);
        for (int t = 0; t < n; ++t) {
            if (targets.entries[t].destination == 1)
                return true;
        }
    }
    return false;
}

} // namespace

bool SamplerEngine::ReplaceMask::TakeBit(int32_t channel)
{
    if (channel < 0 || channel >= kChannels)
        return false;
    const uint64_t bit = uint64_t(1) << (channel & 63);
    const bool set = (words[channel >> 6] & bit) != 0;
    words[channel >> 6] &= ~bit;
    return set;
}

void SamplerEngine::WriteBusToChannel(float* const* outputs, int32_t channelCount, int32_t channel,
                                      const float* bus, int32_t frames, ReplaceMask& mask)
{
    if (channel < 0 || channel >= channelCount)
        return;
    const bool overwrite = mask.TakeBit(channel);
    float* out = outputs[channel];
    if (out == nullptr)
        return;
    if (overwrite) {
        std::memcpy(out, bus, sizeof(float) * size_t(frames));
        return;
    }
    for (int32_t i = 0; i < frames; ++i)
        out[i] += bus[i];
}

void SamplerEngine::Render(float** outputs, float** /*inputs*/, int32_t frames, bool replace)
{
    renderChunks.fetch_add(1, std::memory_order_release);
    if (!ready)
        return;
    AudioScope scope(renderGate);
    if (!scope.Entered())
        return;
    if (frames < 0)
        frames = 0;
    if (frames > kBlockFrames)
        frames = kBlockFrames;
    // A freewheel render waits here until the stream thread has brought what the blocks before
    // asked for: the streamed voices then read the same frames as from the whole sample,
    // whatever the speed of the disk. Off the render clock this returns at once.
    if (voicePool.streamBuffers.GetCount() > 0)
        qbsStreamThread.ServeBeforeBlock(*this);

    RunPostedWork();
    ThrottleCpu();

    // Block-length change, and the channels no writer has reached yet.
    const bool lengthChanged = frames != lastBlockFrames.load(std::memory_order_relaxed);
    lastBlockFrames.store(frames, std::memory_order_relaxed);
    ReplaceMask mask;
    if (replace)
        mask.SetAll();
    const ChannelLayout layout = CurrentLayout(outputs);
    const size_t bytes = sizeof(float) * size_t(frames);

    // Bus clear and tail test. A slot's two buses are cleared together: voices of a mono output
    // raise only the left counter but render into both.
    for (int s = 0; s < Multi::kSlots; ++s) {
        const int left = 2 * s;
        const Instrument* instrument = multi.GetPublishedInstrument(s);
        if (voicePool.busUseCounts[left] >= 1 || voicePool.busUseCounts[left + 1] >= 1) {
            std::memset(busBuffers[left], 0, bytes);
            std::memset(busBuffers[left + 1], 0, bytes);
        }
        if (instrument == nullptr || HeldForEdit(*instrument, voicePool.busUseCounts[left]))
            continue;
        const bool tail = instrument->BlockBufferReady();
        for (int b = left; b <= left + 1; ++b) {
            if (voicePool.busUseCounts[b] == 1 && !tail)
                voicePool.busUseCounts[b] = 0;
        }
    }

    // Length change, and the send buffers of per-group send levels.
    for (int s = 0; s < Multi::kSlots; ++s) {
        Instrument* instrument = multi.GetPublishedInstrument(s);
        if (instrument == nullptr)
            continue;
        if (lengthChanged) {
            std::memset(busBuffers[2 * s], 0, bytes);
            std::memset(busBuffers[2 * s + 1], 0, bytes);
        }
        if (HeldForEdit(*instrument, voicePool.busUseCounts[2 * s]))
            continue;
        for (int send : kSendClearOrder) {
            SendEffect* processor = SendProcessor(*instrument, send);
            if (processor == nullptr || !processor->IsEnabled() || !SendOn(*instrument, send) ||
                instrument->SendModeOf(send) != 2)
                continue;
            for (int side = 0; side < 2; ++side) {
                MemoryBlock& buffer = processor->sendBuffers[side];
                if (buffer.IsAllocated() && buffer.GetData() != nullptr)
                    std::memset(buffer.GetData(), 0, buffer.GetSize());
            }
        }
    }

    // Shared modulators start their block.
    for (int32_t i = 0; i < voicePool.ActiveCount(); ++i) {
        Voice& voice = *voicePool.activeVoices[i];
        if (voice.startOffset > kBlockFrames)
            continue;
        for (int k = 0; k < voice.modulatorCount && k < kVoiceModulators; ++k) {
            if (voice.modulators[k] != nullptr)
                voice.modulators[k]->ResetBlockState();
        }
    }

    PrepareEnvelopeLanes(envelopeLanes, voicePool, frames);
    lfoLanes.Prepare(voicePool, frames);

    // Voices; the count is read afresh after each. Voices whose filter recursions can run side
    // by side wait for them in lanes; any other voice first lets the waiting ones finish, so
    // that every voice is added to the buses in turn.
    for (int32_t i = 0; i < voicePool.ActiveCount(); ++i) {
        Voice& voice = *voicePool.activeVoices[i];
        if (RendersInLane(voice)) {
            StartLaneVoice(voice, outputs, layout.count, frames, mask);
        } else {
            FinishLaneVoices();
            RenderVoice(voice, outputs, layout.count, frames, mask);
        }
    }
    FinishLaneVoices();

    // Free pass, last to first so that the positions still to visit stay where they are.
    for (int32_t i = voicePool.ActiveCount() - 1; i >= 0; --i) {
        if (VoiceEnded(*voicePool.activeVoices[i]))
            voicePool.FreeVoice(uint16_t(i));
    }

    if (sampleRate > 0.0f) {
        const float step = float(frames) * 1000.0f / sampleRate;
        for (float& timer : keyTimers)
            timer += step;
    }
    frameCounter += uint32_t(frames);

    // Insert chains, then the buses to the device.
    for (int s = 0; s < Multi::kSlots; ++s) {
        Instrument* instrument = multi.GetPublishedInstrument(s);
        if (instrument == nullptr || voicePool.busUseCounts[2 * s] < 1 ||
            HeldForEdit(*instrument, voicePool.busUseCounts[2 * s]))
            continue;
        float* buses[2] = {busBuffers[2 * s], busBuffers[2 * s + 1]};
        ProcessInstrumentInserts(buses, frames, s);
        int32_t left = 0;
        int32_t right = 1;
        OutputChannels(instrument->output, layout, left, right);
        WriteBusToChannel(outputs, layout.count, left, buses[0], frames, mask);
        if (right >= 0)
            WriteBusToChannel(outputs, layout.count, right, buses[1], frames, mask);
    }

    for (int b = 0; b < kBusCount; ++b)
        levelMeters[b].MeterBlock(busBuffers[b], frames, voicePool.busUseCounts[b] >= 1);

    // Automation and send effects of the slots that play.
    for (int s = 0; s < Multi::kSlots; ++s) {
        Instrument* instrument = multi.GetPublishedInstrument(s);
        // The flags first: a program loading into this slot writes the other fields while the
        // instrument is not playable.
        if (instrument == nullptr || instrument->busy.load(std::memory_order_acquire) != 0 ||
            instrument->playable.load(std::memory_order_acquire) == 0)
            continue;
        // Muted instruments keep smoothing: their parameters are where the controls left them
        // when they sound again.
        instrument->TickAutomation();
        if (instrument->muteMode == 1 || instrument->muteMode == 4)
            continue;
        if (instrument->output != -1)
            RunSendEffects(*instrument, s, outputs, layout.count, frames);
    }

    // Streaming is on for this engine while it has stream records, whatever the preferences
    // say by now.
    if (voicePool.streamBuffers.GetCount() > 0 &&
        streamingRequest.load(std::memory_order_acquire) != 0)
        qbsStreamThread.Signal();
}

void SamplerEngine::PrepareVoiceRender(Voice& voice, float** outputs, int32_t channelCount,
                                      ReplaceMask& mask, float** destination)
{
    destination[0] = nullptr;
    destination[1] = nullptr;
    const int32_t slot = voice.slot.load(std::memory_order_relaxed);
    if (voice.directOutput != 0 || slot < 0 || slot >= Multi::kSlots) {
        ChannelLayout layout;
        layout.count = channelCount;
        if (outputs != nullptr) {
            destination[0] = ChannelBuffer(outputs, layout, voice.outLeft);
            if (destination[0] != nullptr)
                mask.TakeBit(voice.outLeft);
            if (voice.outRight >= 0) {
                destination[1] = ChannelBuffer(outputs, layout, voice.outRight);
                if (destination[1] != nullptr)
                    mask.TakeBit(voice.outRight);
            }
        }
    } else {
        destination[0] = busBuffers[2 * slot];
        destination[1] = busBuffers[2 * slot + 1];
    }

    if (voice.noInstrument == 0 && voice.monitor != nullptr) {
        if (const Instrument* instrument = multi.GetPublishedInstrument(slot)) {
            const int32_t zone = voice.zoneIndex.load(std::memory_order_relaxed);
            if (zone >= 0 && zone < instrument->zoneCount && instrument->zones[zone] != nullptr) {
                const float tuning = instrument->tuneFactor *
                                     masterTuningFactor.load(std::memory_order_relaxed) *
                                     instrument->zones[zone]->zoneTune;
                voice.monitor->pitchNormaliser = tuning != 0.0f ? 1.0f / tuning : 1.0f;
            }
        }
    }
}

void SamplerEngine::EndVoiceRender(Voice& voice)
{
    ++voice.age;
    if (voice.modulationRefresh.load(std::memory_order_acquire) != 0) {
        BuildVoiceModulators(voice, true);
        RefreshVoiceModules(voice);
        voice.modulationRefresh.store(0, std::memory_order_release);
    }
}

void SamplerEngine::RenderVoice(Voice& voice, float** outputs, int32_t channelCount, int32_t frames,
                                ReplaceMask& mask)
{
    float* destination[2] = {nullptr, nullptr};
    PrepareVoiceRender(voice, outputs, channelCount, mask, destination);
    if (voiceLanes.IsReady())
        PointModulatorCaches(voice, modulatorCaches.IsAllocated() ? static_cast<float*>(modulatorCaches.GetView())
                                                                  : nullptr);
    // A voice without a right channel renders mono into the left one.
    SampleRenderer(renderScratch, destination, voice, frames);
    EndVoiceRender(voice);
}

void SamplerEngine::RunSendEffects(Instrument& instrument, int32_t slot, float** outputs,
                                   int32_t channelCount, int32_t frames)
{
    ChannelLayout layout = CurrentLayout(outputs);
    layout.count = channelCount;
    int32_t left = 0;
    int32_t right = 1;
    OutputChannels(instrument.output, layout, left, right);
    float* outLeft = ChannelBuffer(outputs, layout, left);
    if (outLeft == nullptr)
        return;
    float* outRight = right >= 0 ? ChannelBuffer(outputs, layout, right) : nullptr;
    if (outRight == nullptr)
        outRight = outLeft;
    float* busLeft = busBuffers[2 * slot];
    float* busRight = right >= 0 ? busBuffers[2 * slot + 1] : busLeft;

    for (int send : kSendProcessOrder) {
        SendEffect* processor = SendProcessor(instrument, send);
        if (processor == nullptr || processor->bypass != 0 || !processor->IsEnabled())
            continue;
        if (instrument.SendModeOf(send) == 1) {
            processor->left = busLeft;
            processor->right = busRight;
            processor->SetInputGain(instrument.CommonSendLevelOf(send));
        } else {
            processor->left = processor->sendData[0];
            processor->right = processor->sendData[1];
            processor->SetInputGain(1.0f);
        }
        if (processor->left == nullptr || processor->right == nullptr)
            continue; // accumulation buffers that could not be allocated
        processor->output[0] = outLeft;
        processor->output[1] = outRight;
        processor->SetBlockSize(frames);
        processor->Process();
    }
}

void SamplerEngine::ThrottleCpu()
{
    // On the render clock there is no deadline: the block takes as long as it takes.
    if (os::audio::IsRenderClock())
        return;
    const int32_t load = GetCpuLoad();
    cpuLoad += (float(load) - cpuLoad) * 0.1f;
    if (!(cpuLoad > float(cpuThrottleThreshold.load(std::memory_order_relaxed))))
        return;
    VoiceGroupSettings shed;
    shed.maxNumVoices = 0;
    shed.mode = 1;
    shed.preferReleased = 1;
    shed.msFadeTime = 0;
    shed.exclusionGroup = -1;
    voicePool.StealVoice(-1, &shed, false, true);
    cpuLoad = float(GetCpuLoad()) * 0.9f;
}

int32_t SamplerEngine::GetCpuLoad() const
{
    return GetHostCpuLoad(host);
}
