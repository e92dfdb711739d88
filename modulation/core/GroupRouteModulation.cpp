// Pruning a group's modulation assignments against what the group offers. Loader or GUI thread,
// under the edit lock or on a group not yet playable.
#include "model/Group.h"

namespace {

struct SendFlags
{
    bool delay, chorus, flanger, phaser, reverb;
};

bool InRange(int v, int low, int high)
{
    return v >= low && v <= high;
}

// Whether the group offers destination `target`; `addressed` is the slot the assignment's
// targetModIdx names, null when it names none.
bool IsOffered(const Group& group, int target, const ModSlot* addressed, const SendFlags& sends)
{
    const int filter = group.filter.type;
    const int mode = group.grain.type;
    const int kind = addressed != nullptr ? addressed->kind : -1;
    const int envelope = addressed != nullptr ? addressed->Envelope.type : -1;
    switch (target) {
    case 4:
    case 5: return filter != 0 && !InRange(filter, 16, 18);
    case 6: return mode == PlaybackMode::kPitchGrain;
    case 7: return mode == PlaybackMode::kTempoGrain;
    case 8:
        return mode == PlaybackMode::kPitchGrain || mode == PlaybackMode::kTempoGrain ||
               mode == PlaybackMode::kTempoGrain2;
    case 9:
    case 10:
    case 39:
    case 40: return mode == PlaybackMode::kSampler;
    case 11:
    case 12: return InRange(kind, ModKind::kLfo, ModKind::kArpegg);
    case 13: return kind == ModKind::kLfo || kind == ModKind::kArpegg;
    case 14: return kind == ModKind::kLfo;
    case 27: return sends.delay;
    case 28: return sends.chorus;
    case 29: return sends.reverb;
    case 30: return sends.flanger;
    case 31: return sends.phaser;
    case 32: return group.distortion.executionOrder > 0;
    case 33: return group.stereo.executionOrder > 0;
    case 34: return group.shaper.executionOrder > 0;
    case 35:
    case 36:
    case 37: return group.lofi.executionOrder > 0;
    default: break;
    }
    if (InRange(target, 15, 17))
        return InRange(filter, 16, 18);
    if (InRange(target, 18, 20))
        return InRange(filter, 17, 18);
    if (InRange(target, 21, 23))
        return filter == 18;
    if (InRange(target, 24, 26))
        return filter == FilterType::kVersatile;
    if (InRange(target, 42, 46))
        return kind == ModKind::kEnvelope && envelope == 0;
    if (InRange(target, 47, 49))
        return kind == ModKind::kEnvelope && envelope == 2;
    if (InRange(target, 50, 65))
        return kind == ModKind::kEnvelope && envelope == 1;
    if (InRange(target, 66, 97))
        return kind == ModKind::kArpegg;
    return true; // 0..3, 38, 41, negative codes and codes above 97
}

enum class Pruned
{
    kNone,
    kRemoved,
    kCleared
};

// Marks and removes the list's assignments that the group does not offer. A damaged count is
// brought to 0..16 first and stays so.
Pruned PruneList(const Group& group, ModAssignmentList& list, const SendFlags& sends)
{
    const int n = list.UsedCount();
    list.targetCount = n;
    bool marks[ModAssignmentList::kMaxTargets] = {};
    int marked = 0;
    for (int k = 0; k < n; ++k) {
        const ModAssignment& a = list.targets[k];
        const ModSlot* addressed = InRange(a.targetModIdx, 0, GroupSettings::kModulators - 1)
                                       ? &group.modulators[a.targetModIdx]
                                       : nullptr;
        if (!IsOffered(group, a.target, addressed, sends)) {
            marks[k] = true;
            ++marked;
        }
    }
    if (marked == n)
        return Pruned::kCleared; // n = 0 included
    if (marked == 0)
        return Pruned::kNone;
    for (int k = n - 1; k >= 0; --k) {
        if (!marks[k])
            continue;
        for (int j = k; j + 1 < list.targetCount; ++j)
            list.targets[j] = list.targets[j + 1];
        --list.targetCount;
    }
    return Pruned::kRemoved;
}

} // namespace

bool Group::RouteModulation(bool delay, bool chorus, bool flanger, bool phaser, bool reverb)
{
    const SendFlags sends{delay, chorus, flanger, phaser, reverb};
    bool anyChanged = false;
    // A cleared slot withdraws the destinations that address it, also of lists visited before it
    // in the same pass: pass again until a pass clears nothing. A cleared list holds one
    // assignment to code 0, which is always offered, so every list is cleared at most once.
    bool cleared = true;
    while (cleared) {
        cleared = false;
        for (int i = 0; i < kModulators; ++i) {
            const Pruned result = PruneList(*this, modulators[i], sends);
            if (result == Pruned::kNone)
                continue;
            if (result == Pruned::kCleared) {
                modulators[i].Clear();
                cleared = true;
            }
            anyChanged = true;
            bool changed = false;
            bool released = false;
            BuildModulator(modulators[i], moduleSlots[i], &changed, &released);
        }
        for (int j = 0; j < kRoutings; ++j) {
            const Pruned result = PruneList(*this, routings[j], sends);
            if (result == Pruned::kNone)
                continue;
            if (result == Pruned::kCleared) {
                routings[j].Clear();
                cleared = true;
            }
            anyChanged = true;
            bool changed = false;
            bool released = false;
            BuildRoutingSource(routings[j], moduleSlots[kModulators + j], routingTable[j], &changed, &released);
        }
    }
    if (anyChanged)
        RecountSendTargetUses();
    return anyChanged;
}
