#include "modulation/core/ModulatorFactory.h"

#include <cassert>

#include "model/Group.h"
#include "modulation/core/AhdsrEnvelope.h"
#include "modulation/core/ArpeggModulator.h"
#include "modulation/core/DbdEnvelope.h"
#include "modulation/core/EnvFollowModulator.h"
#include "modulation/core/Ev8Envelope.h"
#include "modulation/core/GlideModulator.h"
#include "modulation/core/Modulator.h"
#include "modulation/core/MultiLfo.h"
#include "modulation/core/RandomLfo.h"
#include "modulation/core/RectangleLfo.h"
#include "modulation/core/RoutingSourceModulator.h"
#include "modulation/core/SawtoothLfo.h"
#include "modulation/core/SineLfo.h"
#include "modulation/core/TriangleLfo.h"
#include "platform/memory/ModuleSlot.h"

namespace {

constexpr int32_t kHighestType = 13;
// Any result other than success and ModuleSlot::kNoModuleForType: the slot's typeCode goes
// back to 0.
constexpr int kNotBuilt = 1;

// Builds the class of type in the slot's block; answers the block's result code.
int BuildModulator(ModuleSlot& slot, int32_t type)
{
    switch (type) {
    case RandomLfo::kFactoryType:
        return slot.block.Create<RandomLfo>();
    case MultiLfo::kFactoryType:
        return slot.block.Create<MultiLfo>();
    case RectangleLfo::kFactoryType:
        return slot.block.Create<RectangleLfo>();
    case SawtoothLfo::kFactoryType:
        return slot.block.Create<SawtoothLfo>();
    case SineLfo::kFactoryType:
        return slot.block.Create<SineLfo>();
    case TriangleLfo::kFactoryType:
        return slot.block.Create<TriangleLfo>();
    case AhdsrEnvelope::kFactoryType:
        return slot.block.Create<AhdsrEnvelope>();
    case DbdEnvelope::kFactoryType:
        return slot.block.Create<DbdEnvelope>();
    case Ev8Envelope::kFactoryType:
        return slot.block.Create<Ev8Envelope>();
    case ArpeggModulator::kFactoryType:
        return slot.block.Create<ArpeggModulator>();
    case EnvFollowModulator::kFactoryType:
        return slot.block.Create<EnvFollowModulator>();
    case GlideModulator::kFactoryType:
        return slot.block.Create<GlideModulator>();
    case RoutingSourceModulator::kFactoryType:
        return slot.block.Create<RoutingSourceModulator>();
    default:
        return kNotBuilt;
    }
}

} // namespace

bool CreateModulator(Group& owner, ModuleSlot& slot, int32_t type, bool* changed)
{
    bool localChanged = false;
    bool& result = changed != nullptr ? *changed : localChanged;
    result = false;
    if (type == slot.typeCode)
        return true;
    // Voices' copies point at the prototype through `shared`: it may only go while none holds
    // one.
    [[maybe_unused]] const auto* held = static_cast<const Modulator*>(slot.GetObject());
    assert(held == nullptr || held->userCount == 0);

    const ModuleSwitchResult switched = slot.Switch(type, [&](ModuleSlot& s) {
        if (uint32_t(type) > uint32_t(kHighestType))
            return kNotBuilt;
        return BuildModulator(s, type);
    });
    result = switched.changed;
    if (!switched.ok || type == 0)
        return switched.ok;
    auto* modulator = static_cast<Modulator*>(slot.GetObject());
    modulator->SetSampleRate(owner.sampleRate);
    modulator->factoryType = type;
    return true;
}
