#include "player/EngineHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "aio/MidiMessage.h"
#include "engine/core/SamplerEngine.h"
#include "player/Preferences.h"

namespace {

constexpr const char* kPortPrefix = "PlexonPlayer";
// More queued events than the ring can hold means the device answers wrongly; stop there.
constexpr int kMaxEventsPerBlock = 8192;

} // namespace

EngineHost::EngineHost()
{
    SetRateConversion(false);
    SetOverloadDetection(true, 95);
    SetClipping(true);
    engine = new SamplerEngine();
    engine->SetHost(this);
    engine->Init();
}

EngineHost::~EngineHost()
{
    if (engine != nullptr) {
        engine->ReleaseStreamingClient();
        delete engine;
        engine = nullptr;
    }
}

bool EngineHost::OnOverload()
{
    if (engine != nullptr)
        engine->ShedVoices();
    return false;
}

int32_t EngineHost::GetNumOutputs()
{
    const int64_t count = 2 * int64_t(configuredOutStereo.load(std::memory_order_relaxed)) +
                          configuredOutMono.load(std::memory_order_relaxed);
    return int32_t(std::clamp<int64_t>(count, 0, kMaxChannels));
}

void EngineHost::SetSampleRate(float rate)
{
    if (engine != nullptr)
        engine->SetSampleRate(int32_t(rate));
}

void* EngineHost::GetEngine()
{
    return engine;
}

void EngineHost::GetInputPortName(int32_t index, char* text, int32_t size)
{
    if (text == nullptr || size <= 0)
        return;
    // The stereo form would apply below twice the input count, which is 0.
    std::snprintf(text, size_t(size), "%s [%d] In", kPortPrefix, index + 1);
}

void EngineHost::GetOutputPortName(int32_t index, char* text, int32_t size)
{
    if (text == nullptr || size <= 0)
        return;
    if (index >= 0 && index < 2 * configuredOutStereo.load(std::memory_order_relaxed)) {
        // Pairs are named by their two channel numbers: 0 and 1 are [1/2], 2 and 3 are [3/4].
        std::snprintf(text, size_t(size), (index & 1) ? "%s [%d/%d] Right Out" : "%s [%d/%d] Left Out",
                      kPortPrefix, index | 1, (index & ~1) + 2);
    } else {
        std::snprintf(text, size_t(size), "%s [%d] Out", kPortPrefix, index + 1);
    }
}

void EngineHost::RenderChunk(float** channels, float** inputs, int32_t frames)
{
    engine->Render(channels, inputs, frames, true);
}

// Runs on the audio thread.
void EngineHost::Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                         int32_t frames)
{
    GetTimeInfo(timeInfo);
    if (pendingRate && engine != nullptr) {
        engine->SetSampleRate(int32_t(timeInfo.sampleRate));
        engine->midiOutPortCount = 0;
        pendingRate = false;
    }
    if (engine == nullptr || busy.exchange(true, std::memory_order_acquire))
        return;

    // The block's queued events, in frame order: each answer names the frame of the next one,
    // or -1 when none is left.
    int32_t frame = 0;
    for (int n = 0; n < kMaxEventsPerBlock; ++n) {
        MidiMessage message;
        int32_t next = -1;
        if (GetNextMidiEvent(frame, &message, &next) != 0) {
            const uint8_t status = message.bytes[0];
            const int32_t channel = message.port == 0xFF ? (status & 0x0F) + 1 : message.port + 1;
            engine->HandleMidiEvent(status, message.bytes[1], message.bytes[2], std::max(frame, 0),
                                    uint8_t(channel));
        }
        if (next < frame)
            break;
        frame = next;
    }
    engine->DispatchQueuedMidi();
    engine->StartPreviewVoices();
    engine->HandleMidiEvent(0, 0, 0, 0, 0); // passes on the block's coalesced bend and controllers

    float** mapped = MapOutputBuffers(outputs, outputCount);
    float** ins = MapInputBuffers(inputs, inputCount);
    const int32_t n = std::clamp(std::min(outputCount, GetNumOutputs()), 0, int32_t(kMaxChannels));
    // The counts in use; the configured ones stay as they are.
    if (numOutStereo.load(std::memory_order_relaxed) != n / 2)
        numOutStereo.store(n / 2, std::memory_order_relaxed);
    if (numOutMono.load(std::memory_order_relaxed) != n % 2)
        numOutMono.store(n % 2, std::memory_order_relaxed);

    float* channels[kMaxChannels] = {};
    bool unmapped[kMaxChannels] = {};
    for (int32_t k = 0; k < n; ++k) {
        float* buffer = mapped != nullptr ? mapped[k] : nullptr;
        unmapped[k] = buffer == nullptr;
        channels[k] = unmapped[k] ? scratch_ : buffer;
        if (!unmapped[k] && frames > 0)
            std::memset(buffer, 0, size_t(frames) * sizeof(float));
    }

    if (n > 0) {
        for (int32_t done = 0; done < frames;) {
            const int32_t c = std::min(kChunkFrames, frames - done);
            std::memset(scratch_, 0, sizeof scratch_);
            engine->AdvanceTempoClock(c, &timeInfo);
            engine->ProcessPendingNotes(c);
            RenderChunk(channels, ins, c);
            for (int32_t k = 0; k < n; ++k)
                if (!unmapped[k])
                    channels[k] += c;
            done += c;
        }
    }

    engine->ProcessHostTransport(&timeInfo);
    busy.store(false, std::memory_order_release);
}
