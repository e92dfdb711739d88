#include "samples/StreamVoice.h"

bool StreamVoice::Allocate(int32_t voiceBufferSize)
{
    buffer.Free();
    left = nullptr;
    right = nullptr;
    ringBytes = 0;
    if (voiceBufferSize <= 0)
        return false;
    if (buffer.Alloc(std::size_t(voiceBufferSize) + 256, true) != kMemoryOk ||
        !buffer.IsAllocated() || buffer.GetData() == nullptr) {
        buffer.Free();
        return false;
    }
    buffer.Lock();
    uint8_t* start = static_cast<uint8_t*>(buffer.GetData());
    left = start + 64;
    right = start + voiceBufferSize / 2 + 192;
    ringBytes = voiceBufferSize;
    return true;
}

void StreamVoice::NoteTime(double t)
{
    if (requestTime >= 0.0) {
        deliveryBeforeRequest = requestTime;
        lastDelivery = t;
        requestTime = -1.0;
    }
}
