#pragma once

#include <cstdint>

#include "model/AutObj.h"
#include "engine/core/ParamCurve.h"

class Instrument;

// The 22 automation classes, one per family of parameter ids. Each writes the object's value
// into its fields and refreshes what reads them (AutObj::Apply).
enum class AutClass : int32_t {
    kNone,
    kFilter,     // 2..27, group or instrument (the filter insert)
    kGrain,      // 30..36, group
    kDistortion, // 40..42, group or instrument
    kLoFi,       // 45..49
    kStereo,     // 52..53
    kInverter,   // 56
    kShaper,     // 59..60
    kCompressor, // 63..67
    kChorus,     // 72..75, instrument
    kFlanger,    // 78..83
    kPhaser,     // 86..90
    kReverb,     // 93..98
    kDelay,      // 101..105
    kSendLevels, // 109..113, group
    kAmp,        // 116..118, group or instrument
    kEnvelope,   // 122..127, group, modulator slot modIdx
    kDbd,        // 130..132
    kGlide,      // 135
    kLfo,        // 138..143
    kEnvFollow,  // 146..149
    kIntMod,     // 152..154
    kExtMod,     // 158, group, routing entry modIdx
};

// The class of a parameter id; kNone for an id that no assignment may target.
AutClass AutClassOf(int32_t id);
// Classes that act only on a group.
bool AutClassNeedsGroup(AutClass c);
// The number of modules a class addresses (16 slots, 32 routing entries); 0 when it uses none.
int32_t AutClassModuleLimit(AutClass c);

template <AutClass C>
class AutObjOf final : public AutObj
{
public:
    void Apply() override;
    ParamCurve& Curve() override { return curve; }

    ParamCurve curve;
};

using AutObjFilter = AutObjOf<AutClass::kFilter>;
using AutObjGrain = AutObjOf<AutClass::kGrain>;
using AutObjDistortion = AutObjOf<AutClass::kDistortion>;
using AutObjLoFi = AutObjOf<AutClass::kLoFi>;
using AutObjStereo = AutObjOf<AutClass::kStereo>;
using AutObjInverter = AutObjOf<AutClass::kInverter>;
using AutObjShaper = AutObjOf<AutClass::kShaper>;
using AutObjCompressor = AutObjOf<AutClass::kCompressor>;
using AutObjChorus = AutObjOf<AutClass::kChorus>;
using AutObjFlanger = AutObjOf<AutClass::kFlanger>;
using AutObjPhaser = AutObjOf<AutClass::kPhaser>;
using AutObjReverb = AutObjOf<AutClass::kReverb>;
using AutObjDelay = AutObjOf<AutClass::kDelay>;
using AutObjSendLevels = AutObjOf<AutClass::kSendLevels>;
using AutObjAmp = AutObjOf<AutClass::kAmp>;
using AutObjEnvelope = AutObjOf<AutClass::kEnvelope>;
using AutObjDbd = AutObjOf<AutClass::kDbd>;
using AutObjGlide = AutObjOf<AutClass::kGlide>;
using AutObjLfo = AutObjOf<AutClass::kLfo>;
using AutObjEnvFollow = AutObjOf<AutClass::kEnvFollow>;
using AutObjIntMod = AutObjOf<AutClass::kIntMod>;
using AutObjExtMod = AutObjOf<AutClass::kExtMod>;

// Holds an instrument's automation guard for a change of its lists on another thread than the
// audio thread, which holds the guard for at most one pass. An instrument that does not play
// is changed without the guard.
class AutomationEditHold
{
public:
    explicit AutomationEditHold(Instrument* instrument);
    ~AutomationEditHold();
    AutomationEditHold(const AutomationEditHold&) = delete;
    AutomationEditHold& operator=(const AutomationEditHold&) = delete;

private:
    Instrument* held_ = nullptr;
};
