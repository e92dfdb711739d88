// The raw reads of a group's modulator slots and routing entries, ids 243..277, whatever the
// mode. The module names the slot (0..15) and the routing entry (0..31) of the addressed group.

#include "model/Group.h"
#include "model/ModSlot.h"
#include "model/RoutingEntry.h"
#include "params/ParamReads.h"

namespace {

ParamValue Index(const NoteValueSync& sync)
{
    return ParamValue::Int(sync.GetNoteValueIndex());
}

// Assignments 0..15; any other sub-index reads assignment 0.
const ModAssignment& AssignmentAt(const ModAssignmentList& list, int32_t sub)
{
    return list.targets[sub >= 0 && sub < ModAssignmentList::kMaxTargets ? sub : 0];
}

// One of the first targetCount assignments (at most 16) has a destination.
bool AnyTargetInUse(const ModAssignmentList& list)
{
    const int32_t count = list.targetCount > ModAssignmentList::kMaxTargets ? ModAssignmentList::kMaxTargets
                                                                            : list.targetCount;
    for (int32_t t = 0; t < count; ++t)
        if (list.targets[t].target != 0)
            return true;
    return false;
}

ParamValue ReadSlot(const ModSlot& slot, int32_t id, int32_t sub)
{
    const bool lfo = slot.kind == ModKind::kLfo;
    const bool envelope = slot.kind == ModKind::kEnvelope;
    const bool ahdsr = envelope && slot.Envelope.type == 0;
    const bool dbd = envelope && slot.Envelope.type == 2;
    const bool arpegg = slot.kind == ModKind::kArpegg;
    const bool glide = slot.kind == ModKind::kGlide;
    switch (id) {
    case 243: return ParamValue::Int(slot.kind);
    case 244:
        switch (slot.kind) {
        case ModKind::kLfo: return ParamValue::Int(slot.LFO.type);
        case ModKind::kEnvelope: return ParamValue::Int(slot.Envelope.type);
        case ModKind::kArpegg: return ParamValue::Int(slot.Arpegg.type);
        case ModKind::kEnvFollow: return ParamValue::Int(slot.EnvFollow.type);
        default: return ParamValue::Int(-1);
        }
    case 245: return ParamValue::Flag(slot.bypass);
    case 246: return ParamValue::Int(AssignmentAt(slot, sub).target);
    case 247:
        return slot.kind != 0 && AnyTargetInUse(slot) ? ParamValue::Int(AssignmentAt(slot, sub).targetModIdx)
                                                      : ParamValue::Zero();
    case 248: return Index(slot.noteValue_frequency);
    case 249: return ParamValue::Flag(slot.retrigger);
    case 251: return lfo ? Index(slot.LFO.noteValue_delay) : ParamValue::Zero();
    case 252: return lfo ? ParamValue::Int(slot.LFO.type) : ParamValue::Zero();
    case 253: return ahdsr ? Index(slot.Envelope.notevalue_attack) : ParamValue::Zero();
    case 254: return ahdsr ? Index(slot.Envelope.notevalue_decay) : ParamValue::Zero();
    case 255: return ahdsr ? Index(slot.Envelope.notevalue_hold) : ParamValue::Zero();
    case 256: return ahdsr ? Index(slot.Envelope.notevalue_release) : ParamValue::Zero();
    case 257: return dbd ? Index(slot.Envelope.notevalue_decay1) : ParamValue::Zero();
    case 258: return dbd ? Index(slot.Envelope.notevalue_decay2) : ParamValue::Zero();
    case 259: return ahdsr ? ParamValue::Flag(slot.Envelope.noteOffLessMode) : ParamValue::Zero();
    case 262: return arpegg ? ParamValue::Flag(slot.Arpegg.singleTrigger) : ParamValue::Zero();
    case 263:
        // Steps 0..31; any other step reads nothing.
        return arpegg && sub >= 0 && sub < ArpeggSettings::kSteps ? ParamValue::Float(slot.Arpegg.steps[sub])
                                                                 : ParamValue::Zero();
    case 264: return arpegg ? ParamValue::Int(slot.Arpegg.numSteps) : ParamValue::Zero();
    case 265: return glide ? ParamValue::Int(slot.Glide.type) : ParamValue::Zero();
    case 266: return glide ? Index(slot.Glide.notevalue_coef) : ParamValue::Zero();
    default: return ParamValue::Zero();
    }
}

ParamValue ReadRouting(const RoutingEntry& entry, int32_t id, int32_t sub)
{
    switch (id) {
    case 269: return ParamValue::Int(entry.source);
    case 270: return ParamValue::Int(entry.ccNumber);
    case 271:
        // Values 0..127 of a built table; any other number reads nothing.
        return entry.tableBuilt != 0 && sub >= 0 && sub < RoutingEntry::kTableSize ? ParamValue::Float(entry.table[sub])
                                                                                  : ParamValue::Zero();
    case 273: return ParamValue::Int(AssignmentAt(entry, sub).target);
    case 274:
        return entry.active != 0 && entry.source != 0 && AnyTargetInUse(entry)
                   ? ParamValue::Int(AssignmentAt(entry, sub).targetModIdx)
                   : ParamValue::Zero();
    case 275: return ParamValue::Float(entry.delay);
    case 276: return ParamValue::Flag(entry.hasTable);
    case 277: return ParamValue::Flag(entry.auxFlag);
    default: return ParamValue::Zero();
    }
}

} // namespace

ParamValue ReadModulatorParameter(const ParamReadContext& context, int32_t id)
{
    if (context.group == nullptr)
        return ParamValue::Zero();
    if (id >= 243 && id <= 266)
        return context.modSlot != nullptr ? ReadSlot(*context.modSlot, id, context.sub) : ParamValue::Zero();
    if (id >= 269 && id <= 277)
        return context.routing != nullptr ? ReadRouting(*context.routing, id, context.sub) : ParamValue::Zero();
    return ParamValue::Zero();
}
