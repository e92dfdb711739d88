// The player's MIDI road (GUI thread): host events, the mute controller and keyboard-panel notes
// update the slot records and the controller curve, switch the send reverb on for a note, rescale
// pitch bend to the slot's range and are queued for the audio thread or posted to the engine.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "os/TimeGetTime.h"
#include "engine/core/ParamValue.h"
#include "player/Player.h"
#include "player/PlayerHost.h"

namespace {

constexpr int32_t kReverbBypassId = 236;
constexpr int kFirstKey = 36;
constexpr int kLastKey = 96;

uint64_t NowMicroseconds()
{
    return os::TimeGetTime() * 1000;
}

// The value the event gives the curve when it is the source of the controller mode.
bool CurveSource(int32_t mode, uint8_t kind, uint8_t data1, uint8_t data2, int32_t* value)
{
    const uint8_t controller = data1 & 0x7F;
    switch (mode) {
    case 0:
        if (kind != 0x90)
            return false;
        *value = data2;
        return true;
    case 1:
        if (kind != 0xE0)
            return false;
        // The bend scaled to -127..126.
        *value = ((data2 * 128 + data1) * 127 - 1040384) / 8192;
        return true;
    case 2:
        if (kind != 0xD0)
            return false;
        *value = data1;
        return true;
    case 3:
    case 4:
    case 5:
    case 6: {
        static constexpr uint8_t kControllers[] = {1, 2, 4, 64};
        if (kind != 0xB0 || controller != kControllers[mode - 3])
            return false;
        *value = data2;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void Player::PlayMidi(const HostMidiEvent* event)
{
    SamplerEngine* engine = GetEngine();
    if (event == nullptr || event->slot < 0 || event->slot >= kSlots || engine == nullptr)
        return;
    const Instrument* instrument = engine->GetInstrument(event->slot);
    if (instrument == nullptr)
        return;
    const int32_t channel = instrument->midiChannel;
    // The channel names the player slot whose records the event updates.
    if (channel <= 0 || channel > kSlots)
        return;
    // The host's events are its song: a running take times them by its own clock.
    host->SendMidi(uint8_t((event->status & 0xF0) | ((channel - 1) & 0x0F)), event->data1, event->data2,
                   channel - 1, false, true);
}

void Player::ApplyControllerCurve(int32_t slot)
{
    SamplerEngine* engine = GetEngine();
    if (slot < 0 || slot >= kSlots || engine == nullptr)
        return;
    PlayerSlot& record = slots[slot];
    // The base: parameter 17 through the linear curve 0..127, normalized in single precision.
    const float base = float(double(record.values[4]) * 0.0001) * 127.0f;
    // Computed in int with the depth and value held to their ranges, so that the result stays
    // in 0..127 whatever the host sent.
    const int32_t depth = std::clamp(record.controllerDepth, -100, 100);
    const int32_t value = std::clamp(record.controllerValue, -127, 127);
    const int32_t whole = int32_t(std::clamp(std::trunc(base), 0.0f, 127.0f));
    // Toward 0 when depth and value differ in sign (zero counts as positive), else toward 127.
    const int32_t room = (depth < 0) != (value < 0) ? whole : 127 - whole;
    const int32_t amount = value * depth / 100;
    const int32_t offset = room * amount / 127;
    const uint8_t out = uint8_t(std::clamp(std::trunc(double(base) + offset), 0.0, 127.0));
    if (out == record.controllerOut)
        return;
    record.controllerOut = out;
    engine->PostMidi(0xB0, 24, out, uint8_t(slot + 1));
}

void PlayerHost::SendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t slot, bool direct, bool song)
{
    if (player == nullptr || engine == nullptr || slot < 0 || slot >= Player::kSlots)
        return;
    Player& owner = *player;
    PlayerSlot& record = owner.slots[slot];
    const uint8_t kind = status & 0xF0;
    const bool allNotesOff = kind == 0xB0 && (data1 & 0x7F) == 123;

    if (!direct && owner.animateKeyboard && slot == owner.selectedSlot) {
        if ((kind == 0x90 || kind == 0x80) && data1 >= kFirstKey && data1 <= kLastKey)
            owner.keyFlags[data1 - kFirstKey] = kind == 0x90 && data2 > 0;
        else if (allNotesOff)
            std::memset(owner.keyFlags, 0, sizeof owner.keyFlags);
    }

    if (allNotesOff || kind == 0x80 || (kind == 0x90 && data2 == 0))
        record.lastReleaseTime.store(NowMicroseconds(), std::memory_order_relaxed);

    if (kind == 0x90 && data2 > 0) {
        const bool wanted = record.reverbWanted.load(std::memory_order_relaxed);
        if (IsReverbRunning(slot) != wanted &&
            engine->GetCpuLoad() <= reverbMaxEnableLevel.load(std::memory_order_relaxed)) {
            const bool present = HasSendReverb(slot);
            if (wanted && !present) {
                record.reverbWanted.store(false, std::memory_order_relaxed);
            } else if (wanted) {
                record.lastActiveTime.store(NowMicroseconds(), std::memory_order_relaxed);
                engine->SetParameter(slot, kReverbBypassId, ParamValue::Flag(0), -1, -1, 0);
            } else if (present) {
                engine->SetParameter(slot, kReverbBypassId, ParamValue::Flag(1), -1, -1, 0);
            }
        }
    }

    int32_t curveValue = 0;
    if (CurveSource(record.controllerMode, kind, data1, data2, &curveValue)) {
        record.controllerValue = curveValue;
        owner.ApplyControllerCurve(slot);
    }

    if (kind == 0xB0 && (data1 & 0x7F) == 1)
        owner.modWheel = float(data2) / 127.0f;
    if (kind == 0xE0)
        owner.pitchBend = float(data2 * 128 + data1 - 8192) * (1.0f / 8192.0f);

    // Registered parameter 0, the bend range.
    if (kind == 0xB0) {
        if (data1 == 100)
            record.rpnLsb = data2;
        else if (data1 == 101)
            record.rpnMsb = data2;
        else if (data1 == 6 && record.rpnLsb == 0 && record.rpnMsb == 0)
            record.bendRange = std::min<uint8_t>(data2, 12);
    }

    // A full deflection counts as 12 semitones: range 2 passes a sixth of it on.
    if (kind == 0xE0) {
        const int32_t bent = (data2 * 128 + data1 - 8192) * record.bendRange / 12 + 8192;
        data1 = uint8_t(bent & 0x7F);
        data2 = uint8_t((bent >> 7) & 0x7F);
    }

    if (direct) {
        engine->PostMidi(status, data1, data2, uint8_t(slot + 1));
        return;
    }
    AudioEvent event; // every field zero but the kind
    event.length = 3;
    event.slot = slot;
    event.bytes[0] = uint8_t(kind | (slot & 0x0F));
    event.bytes[1] = data1;
    event.bytes[2] = data2;
    event.time = NowMicroseconds();
    event.kind = AudioEvent::kKindQueued;
    event.onTakeClock = song ? 1 : 0;
    QueueEvent(event);
}
