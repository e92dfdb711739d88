#pragma once
// Every modulator kind and sub-type a slot can hold, one slot each: the patch tests that need a
// group with all of them share this list.

#include <cstdint>

#include "model/ModSlot.h"

namespace notara::test {

struct ModulatorKindCase
{
    int32_t kind;
    int32_t type;
};

inline constexpr ModulatorKindCase kEveryModulatorKind[] = {
    {ModKind::kLfo, 0},      {ModKind::kLfo, 1},       {ModKind::kLfo, 2},       {ModKind::kLfo, 3},
    {ModKind::kLfo, 4},      {ModKind::kLfo, 5},       {ModKind::kEnvelope, 0},  {ModKind::kEnvelope, 1},
    {ModKind::kEnvelope, 2}, {ModKind::kArpegg, 0},    {ModKind::kEnvFollow, 0}, {ModKind::kEnvFollow, 1},
    {ModKind::kGlide, 0},    {ModKind::kGlide, 1}};

// The slot's kind and the sub-type of its own kind (the other kinds' types 0).
inline void SetKind(ModSlot& slot, const ModulatorKindCase& k)
{
    slot.kind = k.kind;
    slot.LFO.type = k.kind == ModKind::kLfo ? k.type : 0;
    slot.Envelope.type = k.kind == ModKind::kEnvelope ? k.type : 0;
    slot.EnvFollow.type = k.kind == ModKind::kEnvFollow ? k.type : 0;
    slot.Glide.type = k.kind == ModKind::kGlide ? k.type : 0;
}

} // namespace notara::test
