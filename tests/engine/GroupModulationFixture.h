#pragma once

#include <new>

#include "model/Group.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/SineLfo.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {

// A sine LFO with empty render operations (they come with the LFO kernels); it records the last
// rate it was given.
class SettingsOnlySineLfo : public SineLfo
{
public:
    void SetFrequency(float hz) override
    {
        lastRate = hz;
        SineLfo::SetFrequency(hz);
    }
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    Modulator* CloneInto(void* place) const override { return new (place) SettingsOnlySineLfo(*this); }

    float lastRate = -1.0f;
};

// A group on the private heap, with helpers that fill its records the way a patch does.
class GroupModulationFixture
{
protected:
    PrivateHeapScope heap;
    Group group;

    // Slot `i` as an envelope of `type` with one assignment.
    ModSlot& EnvelopeSlot(int i, int16_t target = ModTarget::kVolume, float intensity = 1.0f, int32_t type = 0)
    {
        ModSlot& s = group.modulators[i];
        s.kind = ModKind::kEnvelope;
        s.Envelope.type = type;
        s.targets[0].target = target;
        s.targets[0].intensity = intensity;
        s.targetCount = 1;
        return s;
    }

    // Routing entry `j` in use with `source` and one assignment.
    RoutingEntry& Entry(int j, uint8_t source, int16_t target, int16_t targetModIdx = -1, float intensity = 1.0f)
    {
        RoutingEntry& e = group.routings[j];
        e.active = 1;
        e.source = source;
        e.targets[0].target = target;
        e.targets[0].targetModIdx = targetModIdx;
        e.targets[0].intensity = intensity;
        e.targetCount = 1;
        return e;
    }

    // Puts a settings-only sine LFO into holder i, as the factory will once the shape exists.
    SettingsOnlySineLfo* PlaceLfo(int i)
    {
        ModuleSlot& holder = group.moduleSlots[i];
        if (holder.block.Create<SettingsOnlySineLfo>() != 0)
            return nullptr;
        holder.typeCode = SineLfo::kFactoryType;
        auto* lfo = holder.Get<SettingsOnlySineLfo>();
        lfo->factoryType = SineLfo::kFactoryType;
        lfo->SetSampleRate(group.sampleRate);
        return lfo;
    }

    AhdsrEnvelope* Ahdsr(int i) const
    {
        auto* m = group.moduleSlots[i].Get<Modulator>();
        return m != nullptr && m->factoryType == AhdsrEnvelope::kFactoryType ? static_cast<AhdsrEnvelope*>(m)
                                                                             : nullptr;
    }
};

} // namespace notara::test
