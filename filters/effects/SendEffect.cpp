#include "filters/EffectProcessor.h"

#include <cstring>

bool SendEffect::AllocateSendBuffers()
{
    bool ok = true;
    for (int side = 0; side < 2; ++side) {
        MemoryBlock& buffer = sendBuffers[side];
        if (!buffer.IsAllocated() || buffer.GetData() == nullptr) {
            if (buffer.Alloc(kAccumulationFrames * sizeof(float), true) != kMemoryOk) {
                ok = false;
                continue;
            }
            std::memset(buffer.GetData(), 0, buffer.GetSize());
        }
        sendData[side] = static_cast<float*>(buffer.GetData());
    }
    return ok;
}
