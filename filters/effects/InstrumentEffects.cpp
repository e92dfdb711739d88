// The instrument's sends and inserts. ProcessInserts and, with `probe` or without `create`, the
// updates run on the audio thread. A processor is made and configured off the audio thread and
// then published in its holder; everything that may run on the audio thread finds processors
// through the published pointer only.
#include <atomic>

#include "filters/effects/Effects.h"

#include "model/Instrument.h"

namespace {
constexpr int kDelay = 0;
constexpr int kChorus = 1;
constexpr int kFlanger = 2;
constexpr int kPhaser = 3;
constexpr int kReverb = 4;
constexpr int kFilterInsert = 5;

int CreateSend(ModuleSlot& slot, int send)
{
    switch (send) {
    case kDelay: return slot.block.Create<DelayEffect>();
    case kChorus: return slot.block.Create<ChorusEffect>();
    case kFlanger: return slot.block.Create<FlangerEffect>();
    case kPhaser: return slot.block.Create<PhaserEffect>();
    case kReverb:
    default: return slot.block.Create<ReverbEffect>();
    }
}

struct SendRecord
{
    uint8_t present;
    uint8_t bypass;
    float returnLevel;
};

SendRecord RecordOf(const Instrument& in, int send)
{
    switch (send) {
    case kDelay: return {in.delay.present, in.delay.bypass, in.delay.returnLevel};
    case kChorus: return {in.chorus.present, in.chorus.bypass, in.chorus.returnLevel};
    case kFlanger: return {in.flanger.present, in.flanger.bypass, in.flanger.returnLevel};
    case kPhaser: return {in.phaser.present, in.phaser.bypass, in.phaser.returnLevel};
    default:
        // The reverb's bypass and return level are slot parameters the audio thread may write.
        return {in.reverb.present,
                std::atomic_ref<uint8_t>(const_cast<uint8_t&>(in.reverb.bypass)).load(std::memory_order_relaxed),
                std::atomic_ref<float>(const_cast<float&>(in.reverb.returnLevel)).load(std::memory_order_relaxed)};
    }
}

// The class parameters of a send, with tempo-synced times and speeds converted at `tempo`.
void ApplySendParameters(const Instrument& in, int send, SendEffect& effect, float tempo)
{
    switch (send) {
    case kDelay: {
        const DelaySettings& d = in.delay;
        const float ms = d.noteValue_time.enabled != 0 ? d.noteValue_time.ToTimeMsClamped(d.time, tempo, 0.0f, 5800.0f)
                                                       : d.time;
        static_cast<DelayEffect&>(effect).SetParameters(ms, d.feedback, d.damping, d.panning);
        break;
    }
    case kChorus: {
        const ChorusSettings& c = in.chorus;
        const float hz = c.noteValue_speed.enabled != 0 ? c.noteValue_speed.ToRateHzClamped(c.speed, tempo, 0.0f, 8.0f)
                                                        : c.speed;
        static_cast<ChorusEffect&>(effect).SetParameters(c.delay, c.depth, hz, c.phase);
        break;
    }
    case kFlanger: {
        const FlangerSettings& f = in.flanger;
        const float hz = f.noteValue_speed.enabled != 0 ? f.noteValue_speed.ToRateHzClamped(f.speed, tempo, 0.0f, 8.0f)
                                                        : f.speed;
        static_cast<FlangerEffect&>(effect).SetParameters(f.color, f.depth, hz, f.phase, f.feedback);
        break;
    }
    case kPhaser: {
        const PhaserSettings& p = in.phaser;
        const float hz = p.noteValue_speed.enabled != 0 ? p.noteValue_speed.ToRateHzClamped(p.speed, tempo, 0.0f, 8.0f)
                                                        : p.speed;
        static_cast<PhaserEffect&>(effect).SetParameters(p.depth, hz, p.phase, p.feedback);
        break;
    }
    default: {
        const ReverbSettings& r = in.reverb;
        static_cast<ReverbEffect&>(effect).SetParameters(r.preDelay, r.roomsize, r.color, r.stereo, r.filter);
        break;
    }
    }
}

void ApplySend(const Instrument& in, int send, SendEffect& effect, float tempo)
{
    const SendRecord record = RecordOf(in, send);
    effect.SetReturnLevel(record.returnLevel);
    effect.bypass = record.bypass;
    ApplySendParameters(in, send, effect, tempo);
}


// Creates, starts and configures the send's processor; false when it cannot be made.
bool BuildSend(Instrument& in, int send, float rate, float tempo)
{
    ModuleSlot& holder = in.sendSlots[send];
    if (CreateSend(holder, send) != kMemoryOk)
        return false;
    SendEffect& effect = *holder.Get<SendEffect>();
    effect.SetSampleRate(rate);
    if (!effect.AllocateSendBuffers()) {
        holder.Release();
        return false;
    }
    ApplySend(in, send, effect, tempo);
    holder.Publish();
    return true;
}
} // namespace

int32_t Instrument::UpdateSendEffects(float rate, float tempo, bool probe)
{
    sendTempo = tempo;
    int32_t failed = 0;
    for (int send = 0; send < kSends; ++send) {
        ModuleSlot& holder = sendSlots[send];
        SendEffect* effect = holder.Published<SendEffect>();
        if (RecordOf(*this, send).present == 0) {
            if (effect != nullptr)
                effect->SetEnabled(false);
            continue;
        }
        if (effect == nullptr) {
            if (probe || !BuildSend(*this, send, rate, tempo)) {
                failed |= 1 << send;
                continue;
            }
            effect = holder.Published<SendEffect>();
        } else {
            ApplySend(*this, send, *effect, tempo);
        }
        effect->SetEnabled(true);
    }
    UpdateGroupFxFlags();
    return failed;
}

int32_t Instrument::CreateMissingSends(float rate, float tempo, bool probe)
{
    int32_t failed = 0;
    for (int send = 0; send < kSends; ++send) {
        if (RecordOf(*this, send).present == 0 || sendSlots[send].IsAllocated())
            continue;
        if (probe || !BuildSend(*this, send, rate, tempo)) {
            failed |= 1 << send;
            continue;
        }
        sendSlots[send].Published<SendEffect>()->SetEnabled(true);
    }
    if (!probe)
        UpdateGroupFxFlags();
    return failed;
}

template <class Effect, class Settings>
void Instrument::ApplyInsert(int index, int32_t type, const Settings& settings, float rate, bool create)
{
    ModuleSlot& holder = insertSlots[index];
    Effect* effect = holder.Published<Effect>();
    if (create && effect == nullptr && !holder.IsAllocated()) {
        holder.typeCode = 0;
        if (!CreateEffectObject(rate, holder, type, nullptr))
            return;
        effect = holder.Get<Effect>();
        if (effect->sampleRate == 0.0f)
            effect->SetSampleRate(rate);
        ApplyTo(settings, *effect);
        holder.Publish();
        return;
    }
    if (effect == nullptr)
        return;
    if (effect->sampleRate == 0.0f)
        effect->SetSampleRate(rate);
    ApplyTo(settings, *effect);
}

void Instrument::CreateMissingInserts(float rate)
{
    // A holder already filled keeps its object and its values until the refresh.
    bool filled[kInserts];
    for (int k = 0; k < kInserts; ++k)
        filled[k] = insertSlots[k].IsAllocated();
    if (filled[0] && filled[1] && filled[2] && filled[3] && filled[4] && filled[5] && filled[6])
        return;
    if (!filled[0])
        ApplyInsert<CompressorEffect>(0, EffectType::kCompressor, compressor, rate, true);
    if (!filled[1])
        ApplyInsert<InverterEffect>(1, EffectType::kInverter, inverter, rate, true);
    if (!filled[2])
        ApplyInsert<LoFiEffect>(2, EffectType::kLoFi, lofi, rate, true);
    if (!filled[3])
        ApplyInsert<ShaperEffect>(3, EffectType::kShaper, shaper, rate, true);
    if (!filled[4])
        ApplyInsert<StereoEffect>(4, EffectType::kStereo, stereo, rate, true);
    if (!filled[kFilterInsert])
        ApplyInsert<FilterEffect>(kFilterInsert, EffectType::kFilter, fxFilter, rate, true);
    if (!filled[6])
        ApplyInsert<DistortionEffect>(6, EffectType::kDistortion, distortion, rate, true);
}

void Instrument::ApplyInsertSettings(float rate, bool create)
{
    ApplyInsert<CompressorEffect>(0, EffectType::kCompressor, compressor, rate, create);
    ApplyInsert<InverterEffect>(1, EffectType::kInverter, inverter, rate, create);
    ApplyInsert<LoFiEffect>(2, EffectType::kLoFi, lofi, rate, create);
    ApplyInsert<ShaperEffect>(3, EffectType::kShaper, shaper, rate, create);
    ApplyInsert<StereoEffect>(4, EffectType::kStereo, stereo, rate, create);
    // A change of filter kind allocates: without `create` only a filter of the recorded kind
    // takes the record.
    bool sameKind = create;
    if (!create && insertSlots[kFilterInsert].Published<FilterEffect>() != nullptr) {
        const FilterProcessor* filter = GetFilterObject();
        sameKind = (filter != nullptr ? filter->kind : 0) == std::max(FilterKindOfType(fxFilter.filter.type), 0);
    }
    if (sameKind)
        ApplyInsert<FilterEffect>(kFilterInsert, EffectType::kFilter, fxFilter, rate, create);
    ApplyInsert<DistortionEffect>(6, EffectType::kDistortion, distortion, rate, create);
}

void Instrument::ProcessInserts(float** buses, int32_t frames)
{
    InsertEffect* chain[kInserts] = {};
    for (int k = 0; k < kInserts; ++k) {
        InsertEffect* effect = insertSlots[k].Published<InsertEffect>();
        if (effect == nullptr)
            continue;
        effect->leftGain = insertGain[k].left;
        effect->rightGain = insertGain[k].right;
        chain[k] = effect;
    }
    for (int32_t order = 1; order <= kInserts; ++order) {
        for (int k = 0; k < kInserts; ++k) {
            InsertEffect* effect = chain[k];
            if (effect == nullptr || effect->order != order || effect->bypass != 0)
                continue;
            if (k == kFilterInsert && !FilterObjectPlays())
                continue;
            effect->left = buses[0];
            effect->right = buses[1];
            effect->SetBlockSize(frames);
            effect->Process();
        }
    }
}

FilterProcessor* Instrument::GetFilterObject() const
{
    const FilterEffect* effect = insertSlots[kFilterInsert].Published<FilterEffect>();
    return effect != nullptr ? effect->slot.Current() : nullptr;
}

bool Instrument::FilterObjectPlays() const
{
    const FilterProcessor* filter = GetFilterObject();
    return filter != nullptr && filter->bypass == 0;
}

bool Instrument::BlockBufferReady() const
{
    return fxFilter.executionOrder > 0 && fxFilter.bypass == 0 && FilterObjectPlays();
}

void Instrument::UpdateEffectSampleRate(float rate)
{
    for (ModuleSlot& holder : sendSlots) {
        // Lines and LFOs are sized at the rate: restart at the new one.
        if (SendEffect* effect = holder.Published<SendEffect>())
            effect->SetSampleRate(rate);
    }
    for (ModuleSlot& holder : insertSlots)
        if (InsertEffect* effect = holder.Published<InsertEffect>())
            effect->UpdateSampleRate(rate);
    for (int send = 0; send < kSends; ++send) {
        SendEffect* effect = sendSlots[send].Published<SendEffect>();
        if (effect != nullptr && RecordOf(*this, send).present != 0)
            ApplySend(*this, send, *effect, sendTempo);
    }
    ApplyInsertSettings(rate, false);
}
