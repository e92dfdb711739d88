#include "model/Group.h"

namespace {

// Takes the effect at `order` out of a chain: it gets 0 and every later
// effect moves up one place.
void RemoveFromChain(int32_t* const* orders, int count, int32_t order)
{
    for (int i = 0; i < count; ++i) {
        if (*orders[i] == order)
            *orders[i] = 0;
        else if (*orders[i] > order)
            --*orders[i];
    }
}

bool IsSendTarget(int target)
{
    return target >= ModTarget::kSendLevelDelay && target <= ModTarget::kSendLevelPhaser;
}

} // namespace

Group::Group()
{
    ResetModulators();
}

void Group::ResetRunTimeState()
{
    lastKey = -1;
    criteriaCached = 0;
    criteriaResult = 0;
    sliceExcluded = 0;
    zoneCount = 0;
    for (StartCriteria& c : startCriteria) {
        c.result = 0;
        c.controllerSeen = 0;
        c.keySwitchSeen = 0;
    }
    automation.Clear();
}

void Group::CopySettingsFrom(const Group& other)
{
    static_cast<GroupSettings&>(*this) = static_cast<const GroupSettings&>(other);
    for (RoutingTable& t : routingTable)
        t.Reset();
    for (ModuleSlot& m : moduleSlots)
        m.Clear();
    filterSlot.Clear();
    playbackEngineSlot.Clear();
    for (ModuleSlot& m : insertSlots)
        m.Clear();
    ResetRunTimeState();
    RecountSendTargetUses();
}

void Group::ResetModulators()
{
    for (ModSlot& s : modulators)
        s.Clear();
    for (RoutingEntry& e : routings)
        e.Clear();
    RecountSendTargetUses();
}

bool Group::HasActiveModulation() const
{
    for (const ModSlot& s : modulators)
        if (s.kind != ModKind::kNone && s.HasActiveTarget())
            return true;
    for (const RoutingEntry& e : routings)
        if (e.active == 1 && e.source != RoutingSource::kNone && e.HasActiveTarget())
            return true;
    return false;
}

bool Group::UpdateSyncLengths(float seconds, bool force)
{
    NoteValueSync* syncs[] = {&grain.noteValue_speed, &playPosOffset.noteValue_offset,
                              &loopOffset.noteValue_offsetLoopStart, &loopOffset.noteValue_offsetLoopLength};
    bool stored = false;
    for (NoteValueSync* s : syncs) {
        if (force || s->factor < 1e-9f) {
            s->factor = seconds;
            stored = true;
        }
    }
    return stored;
}

bool Group::FixupLoadedModulation()
{
    if (filter.type == FilterType::kNone || filter.version >= 0x70)
        return true;
    // Old filter modulation allowed several cutoff or resonance assignments;
    // the reader warns about groups that had more than one of either.
    int cutoff = 0;
    int resonance = 0;
    for (const ModSlot& s : modulators) {
        if (s.kind == ModKind::kNone)
            continue;
        cutoff += s.CountTarget(ModTarget::kFilterCutoff);
        resonance += s.CountTarget(ModTarget::kFilterQ);
    }
    for (const RoutingEntry& e : routings) {
        if (e.active != 1)
            continue;
        cutoff += e.CountTarget(ModTarget::kFilterCutoff);
        resonance += e.CountTarget(ModTarget::kFilterQ);
    }
    return cutoff <= 1 && resonance <= 1;
}

bool Group::ConvertLegacyArpeggRoutings()
{
    bool changed = false;
    for (int a = 0; a < kModulators; ++a) {
        const ModSlot& arp = modulators[a];
        if (arp.kind != ModKind::kArpegg || arp.Arpegg.version >= 0x70)
            continue;
        if (arp.UsedCount() != 1 || arp.CountTarget(ModTarget::kPitch) == 0)
            continue;
        // Old arpeggiators driving pitch had the opposite sign of intensity.
        auto negate = [&](ModAssignmentList& list) {
            const int n = list.UsedCount();
            for (int k = 0; k < n; ++k) {
                ModAssignment& t = list.targets[k];
                if (t.target == ModTarget::kIntensity && t.targetModIdx == a) {
                    t.intensity = -t.intensity;
                    changed = true;
                }
            }
        };
        for (int j = 0; j < kModulators; ++j)
            if (j != a)
                negate(modulators[j]);
        for (RoutingEntry& e : routings)
            negate(e);
    }
    return changed;
}

int Group::CollectChain(int32_t* orders[7])
{
    int n = 0;
    orders[n++] = &compressor.executionOrder;
    orders[n++] = &inverter.executionOrder;
    orders[n++] = &lofi.executionOrder;
    orders[n++] = &shaper.executionOrder;
    orders[n++] = &stereo.executionOrder;
    orders[n++] = &distortion.executionOrder;
    orders[n++] = &filter.executionOrder;
    return n;
}

void Group::RemoveBypassedInserts()
{
    int32_t* orders[7];
    const int n = CollectChain(orders);
    const uint8_t* bypass[7] = {&compressor.bypass, &inverter.bypass, &lofi.bypass, &shaper.bypass,
                                &stereo.bypass, &distortion.bypass, &filter.bypass};
    for (int i = 0; i < n; ++i)
        if (*orders[i] > 0 && *bypass[i] != 0)
            RemoveFromChain(orders, n, *orders[i]);

    for (ModSlot& s : modulators)
        if (s.kind != ModKind::kNone && s.bypass != 0 && s.HasTarget())
            s.Clear();
    RecountSendTargetUses();
}

void Group::NumberInsertEffects()
{
    int32_t next = 1;
    if (filter.type != FilterType::kNone) {
        if (filter.version > 0x50)
            return;
        filter.executionOrder = 1;
        next = 2;
    }
    InsertSettingsHead* sequence[] = {&lofi, &compressor, &inverter, &distortion, &shaper, &stereo};
    for (InsertSettingsHead* insert : sequence) {
        if (insert->executionOrder <= 0)
            continue;
        if (insert->version > 0x50)
            break;
        insert->executionOrder = next++;
    }
}

void Group::RecountSendTargetUses()
{
    int counts[kSendTargets] = {};
    auto count = [&](const ModAssignmentList& list) {
        const int n = list.UsedCount();
        for (int k = 0; k < n; ++k)
            if (IsSendTarget(list.targets[k].target))
                ++counts[list.targets[k].target - ModTarget::kSendLevelDelay];
    };
    for (const ModSlot& s : modulators)
        count(s);
    for (const RoutingEntry& e : routings)
        count(e);
    for (int i = 0; i < kSendTargets; ++i)
        sendTargetUses[i] = static_cast<uint8_t>(counts[i] > 255 ? 255 : counts[i]);
}

