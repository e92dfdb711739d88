#include "settings/StreamingSettings.h"

#include "settings/Preferences.h"

namespace {

bool StreamingOn()
{
    return enableQBS.load(std::memory_order_relaxed);
}

int32_t IndexOf(int32_t bytes)
{
    return bytes / kQbsSizeUnit - 1;
}

// (index + 1) * 24576 in 64 bits, kept within int32 so that a wild index cannot overflow.
int32_t BytesOf(int32_t index)
{
    int64_t bytes = (int64_t(index) + 1) * kQbsSizeUnit;
    if (bytes > INT32_MAX)
        bytes = (INT32_MAX / kQbsSizeUnit) * int64_t(kQbsSizeUnit);
    if (bytes < INT32_MIN)
        bytes = (INT32_MIN / kQbsSizeUnit) * int64_t(kQbsSizeUnit);
    return int32_t(bytes);
}

} // namespace

bool GetInflateSamplesTo32Bit(bool forStreaming)
{
    if (forStreaming && StreamingOn())
        return false;
    return inflateSamplesTo32Bit;
}

int32_t GetQbsBufferSize()
{
    return StreamingOn() ? bufferSizeQBS : 0;
}

int32_t GetQbsVoiceBufferSize()
{
    return StreamingOn() ? bufferSizeVoiceQBS : 0;
}

int32_t GetQbsVoiceCount()
{
    return StreamingOn() ? numVoicesQBS.load(std::memory_order_relaxed) : 0;
}

int32_t GetQbsVoiceCountSetting()
{
    return numVoicesQBS.load(std::memory_order_relaxed);
}

int32_t GetQbsBufferSizeIndex()
{
    return IndexOf(bufferSizeQBS);
}

int32_t GetQbsVoiceBufferSizeIndex()
{
    return IndexOf(bufferSizeVoiceQBS);
}

int32_t SetQbsBufferSizeIndex(int32_t index)
{
    const int32_t old = bufferSizeQBS;
    bufferSizeQBS = BytesOf(index);
    if (bufferSizeQBS > bufferSizeVoiceQBS)
        bufferSizeVoiceQBS = bufferSizeQBS;
    return IndexOf(old);
}

int32_t SetQbsVoiceBufferSizeIndex(int32_t index)
{
    const int32_t old = bufferSizeVoiceQBS;
    const int32_t bytes = BytesOf(index);
    bufferSizeVoiceQBS = bytes >= bufferSizeQBS ? bytes : bufferSizeQBS;
    return IndexOf(old);
}

int32_t SetQbsVoiceCount(int32_t count)
{
    const int32_t old = numVoicesQBS.load(std::memory_order_relaxed);
    numVoicesQBS.store(count < 8 ? 8 : (count > 248 ? 248 : count), std::memory_order_relaxed);
    return old;
}

bool GetQbsActivateOnLoad(int32_t format)
{
    if (!StreamingOn())
        return false;
    switch (format) {
    case 0: return activateQBSOnLoad_Plexon;
    case 1: return activateQBSOnLoad_AKAI;
    case 2: return activateQBSOnLoad_Giga;
    case 3: return activateQBSOnLoad_SF2;
    case 4: return activateQBSOnLoad_LM4;
    case 5: return activateQBSOnLoad_EXS;
    case 6: return activateQBSOnLoad_Halion;
    case 7: return activateQBSOnLoad_Tambora;
    default: return false;
    }
}
