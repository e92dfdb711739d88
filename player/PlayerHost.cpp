#include "player/PlayerHost.h"

#include <algorithm>

#include "aio/AudioDeviceManager.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "os/TimeGetTime.h"
#include "os/audio/AudioDevices.h"
#include "engine/core/ParamValue.h"
#include "platform/pxl/RegistryStore.h"
#include "player/Player.h"

namespace {

constexpr int32_t kReverbBypassId = 236;
constexpr int kReverbSend = 4; // sends in storage order: delay, chorus, flanger, phaser, reverb

int32_t ReadStoreInt(const char* name, int32_t fallback)
{
    int value = fallback;
    if (VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore())
        store->ReadInt(name, fallback, &value, VT::PXL::kScopeUserThenMachine);
    return value;
}

uint64_t NowMicroseconds()
{
    return os::TimeGetTime() * 1000;
}

} // namespace

PlayerHost::PlayerHost(Player* owner) : player(owner)
{
    overloadDetection = ReadStoreInt("OverloadDetection", 96);
    reverbMaxEnableLevel.store(ReadStoreInt("ReverbMaxEnableLevel", 73), std::memory_order_relaxed);
    reverbMinDisableLevel.store(ReadStoreInt("ReverbMinDisableLevel", 80), std::memory_order_relaxed);
    // The render clock has no deadline to miss.
    SetOverloadDetection(!os::audio::IsRenderClock(), overloadDetection);
}

PlayerHost::~PlayerHost()
{
    // A recording still running named its recorder as the render clock's gate.
    if (os::audio::IsRenderClock())
        os::audio::SetRenderClockGate(nullptr, nullptr);
}

bool PlayerHost::HasSendReverb(int32_t slot) const
{
    const Instrument* instrument = engine != nullptr ? engine->GetInstrument(slot) : nullptr;
    return instrument != nullptr && instrument->reverb.present != 0 &&
           instrument->sendSlots[kReverbSend].Published<void>() != nullptr;
}

bool PlayerHost::IsReverbRunning(int32_t slot)
{
    if (!HasSendReverb(slot))
        return false;
    const ParamValue bypass = engine->GetParameter(slot, kReverbBypassId, ParamMode::Raw, -1, -1, 0);
    return bypass.bytes[0] == 0;
}

void PlayerHost::QueueEvent(const AudioEvent& event)
{
    if (AudioDeviceManager* manager = GetDeviceManager())
        manager->QueueEvent(event);
}

// Runs on the audio thread: the slots' reverbs that have been idle for 7 s go to bypass, and
// while the load is high the reverb of the slot released longest ago goes too (one per block).
void PlayerHost::SwitchIdleReverbs()
{
    if (player == nullptr)
        return;
    const uint64_t now = NowMicroseconds();
    int32_t candidate = -1;
    uint64_t oldest = now;
    static_assert(Player::kSlots == VoicePool::kSlots);
    int32_t voices[VoicePool::kSlots];
    engine->CountVoicesBySlot(voices);
    for (int32_t s = 0; s < Player::kSlots; ++s) {
        if (!engine->IsSlotOccupied(s))
            continue;
        PlayerSlot& record = player->slots[s];
        if (voices[s] > 0)
            record.lastActiveTime.store(now, std::memory_order_relaxed);
        if (!record.reverbWanted.load(std::memory_order_relaxed) || !IsReverbRunning(s))
            continue;
        const uint64_t released = record.lastReleaseTime.load(std::memory_order_relaxed);
        if (released < oldest) {
            candidate = s;
            oldest = released;
        }
        const uint64_t active = record.lastActiveTime.load(std::memory_order_relaxed);
        if (active + kReverbIdleMicroseconds < now)
            engine->SetParameter(s, kReverbBypassId, ParamValue::Flag(1), -1, -1, 0);
    }
    if (candidate >= 0 && !os::audio::IsRenderClock() &&
        engine->GetCpuLoad() > reverbMinDisableLevel.load(std::memory_order_relaxed) &&
        HasSendReverb(candidate))
        engine->SetParameter(candidate, kReverbBypassId, ParamValue::Flag(1), -1, -1, 0);
}

// Runs on the audio thread. The recorder gets the first output pair in pieces of at most 512
// frames; a side the device does not map is recorded as silence.
void PlayerHost::FeedRecorder(float** outputs, int32_t outputCount, int32_t frames)
{
    float** mapped = MapOutputBuffers(outputs, outputCount);
    const int32_t count = GetNumOutputs();
    float* left = mapped != nullptr && count > 0 ? mapped[0] : nullptr;
    float* right = mapped != nullptr && count > 1 ? mapped[1] : nullptr;
    for (int32_t done = 0; done < frames;) {
        const int32_t c = std::min(kChunkFrames, frames - done);
        recorder.ProcessAudio(c, left != nullptr ? left + done : silence_,
                              right != nullptr ? right + done : silence_, 0);
        done += c;
    }
}

// Runs on the audio thread.
void PlayerHost::Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                         int32_t frames)
{
    if (engine != nullptr) {
        engine->ApplyOutputState();
        SwitchIdleReverbs();
    }
    EngineHost::Process(inputs, outputs, inputCount, outputCount, frames);

    // The stop handshake: busy is raised before the request is looked at again, so a StopRecord
    // that set the request either sees busy (and waits) or is seen here (and nothing is fed).
    if (recordStop.load(std::memory_order_seq_cst) || !recorder.IsRecording())
        return;
    recordBusy.store(1, std::memory_order_seq_cst);
    if (!recordStop.load(std::memory_order_seq_cst)) {
        // The take's first block starts its clock: the song's events from here on land at the
        // frames their times give (the render clock's blocks are the song's time already). The
        // time the device took no audio after the recording's start begins the take as silence.
        uint64_t taken = recordFrames.load(std::memory_order_relaxed);
        if (taken == 0 && !os::audio::IsRenderClock())
            if (AudioDeviceManager* manager = GetDeviceManager())
                if (const uint64_t lead = manager->AnchorTakeClock(recordStartUs.load(std::memory_order_relaxed))) {
                    recorder.GetImpl().LeadWithSilence(lead);
                    recordFrames.store(lead, std::memory_order_relaxed);
                    taken = lead;
                }
        const uint64_t limit = recordFrameLimit.load(std::memory_order_acquire);
        const int32_t fed = taken >= limit ? 0 : int32_t(std::min<uint64_t>(uint64_t(frames), limit - taken));
        if (fed > 0) {
            FeedRecorder(outputs, outputCount, fed);
            const int32_t voices = engine != nullptr ? engine->CountVoices(-1) : 0;
            recordFrames.fetch_add(uint64_t(fed), std::memory_order_relaxed);
            recordVoiceFrames.fetch_add(uint64_t(voices) * uint64_t(fed), std::memory_order_relaxed);
        }
    }
    recordBusy.store(0, std::memory_order_seq_cst);
}
