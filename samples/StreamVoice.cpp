#include "samples/StreamVoice.h"

#include "engine/core/Voice.h"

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

void StreamVoice::Attach(Voice& voice)
{
    if (buffer.IsAllocated()) {
        for (int i = 0; i < 4; ++i) {
            wanted[i].store(-1, std::memory_order_relaxed);
            loaded[i].store(-1, std::memory_order_relaxed);
        }
        atRingStart.store(1, std::memory_order_relaxed);
        started.store(0, std::memory_order_relaxed);
        nextQuarterBase.store(0, std::memory_order_relaxed);
        quarterBase.store(0, std::memory_order_relaxed);
        lastDelivery = -1.0;
        requestTime = -1.0;
        deliveryBeforeRequest = -1.0;
    }
    voice.streamVoice = this;
    requestPending.store(0, std::memory_order_relaxed);
    if (voice.sample != nullptr)
        sample = voice.sample;
    idle.store(0, std::memory_order_relaxed);
}

void StreamVoice::NoteTime(double t)
{
    if (requestTime >= 0.0) {
        deliveryBeforeRequest = requestTime;
        lastDelivery = t;
        requestTime = -1.0;
    }
}
