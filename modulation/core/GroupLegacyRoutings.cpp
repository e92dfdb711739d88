// The post-load passes of a group's modulation that rebuild its modulator and routing-source
// objects, declared with the model (model/Group.h) and defined here, where the objects are made.
#include "model/Group.h"

bool Group::ConvertLegacyRoutings()
{
    bool converted = false;
    for (int i = 0; i < kModulators; ++i) {
        ModSlot& xsync = modulators[i];
        if (xsync.kind != ModKind::kXSync)
            continue;
        // An XSync slot handed its first assignment to the slot it follows.
        // A slot index out of range, the slot itself or a full receiver would
        // write outside the receiving list; then only the reset happens.
        const int32_t m = xsync.modIdx;
        if (m >= 0 && m < kModulators && m != i) {
            ModSlot& receiver = modulators[m];
            const int used = receiver.UsedCount();
            if (used < ModAssignmentList::kMaxTargets) {
                receiver.targets[used] = xsync.targets[0];
                receiver.targetCount = used + 1;
            }
        }
        xsync.Clear();
        converted = true;
    }
    if (converted) {
        RecountSendTargetUses();
        BuildAllModulators();
    }
    return converted;
}

bool Group::RebuildModulationRouting()
{
    bool changed = false;
    for (RoutingEntry& e : routings) {
        if (e.active != 1 || e.source == RoutingSource::kNone || !e.HasTarget() || e.version >= 0x80)
            continue;
        ModAssignment& first = e.targets[0];
        if (first.target != ModTarget::kIntensity)
            continue;
        const bool noteSource = e.source == RoutingSource::kKeyPos || e.source == RoutingSource::kVelocity ||
                                e.source == RoutingSource::kReleaseVelocity ||
                                e.source == RoutingSource::kRlsTrigCounter;
        const int m = first.targetModIdx;
        const bool notLfo = m < 0 || m >= kModulators || modulators[m].kind != ModKind::kLfo;
        if (noteSource || notLfo) {
            first.target = ModTarget::kIntensityUpper;
            changed = true;
        }
    }
    if (changed)
        BuildAllRoutingSources();
    return changed;
}
