// The zone's loop table as the voice reads it.
#include "engine/core/Voice.h"
#include "model/LoopRecord.h"

namespace {

// The record that never loops: mode 0, tuning 1.0. Constant-initialised, so nothing runs at load.
constinit const LoopRecord kInactiveLoop{};

} // namespace

const LoopRecord& Voice::LoopAt(int32_t slot) const
{
    // Slot 8 reads the fixed record too: some tables hold only the eight loops.
    if (loopTable == nullptr || slot < 0 || slot >= kLoopSlots)
        return kInactiveLoop;
    return loopTable[slot];
}
