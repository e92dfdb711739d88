#include "aio/DriverProperties.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "aio/DriverErrors.h"
#include "platform/pxl/FatalError.h"

namespace drvprop {

int32_t PutInt(void* buffer, int32_t* size, int32_t value)
{
    if (*size != 4 || !buffer) {
        if (buffer && *size >= 4)
            std::memset(buffer, 0, 4);
        *size = 0;
        return kDrvErrNotAvailable;
    }
    std::memcpy(buffer, &value, 4);
    return 0;
}

bool GetIntValue(const void* value, int32_t size, int32_t* out)
{
    if (size != 4 || !value)
        return false;
    std::memcpy(out, value, 4);
    return true;
}

int32_t GetName(const char* name, void* buffer, int32_t* size)
{
    const int32_t length = int32_t(std::strlen(name));
    if (!buffer || *size <= 0)
        return kDrvErrNotAvailable;
    char* out = static_cast<char*>(buffer);
    if (*size > length) {
        std::memcpy(out, name, size_t(length) + 1);
        *size = length;
    } else {
        std::memcpy(out, name, size_t(*size - 1));
        out[*size - 1] = 0;
    }
    return 0;
}

int32_t FullPortListSize(const std::vector<PortRecord>& inputs,
                         const std::vector<PortRecord>& outputs)
{
    return 4 + kPortListEntrySize * int32_t(inputs.size() + outputs.size());
}

int32_t GetPortList(const std::vector<PortRecord>& inputs, const std::vector<PortRecord>& outputs,
                    void* buffer, int32_t* size)
{
    if (!buffer)
        return kDrvErrNotAvailable;
    char* out = static_cast<char*>(buffer);
    if (*size == FullPortListSize(inputs, outputs)) {
        const int32_t count = int32_t(inputs.size() + outputs.size());
        std::memcpy(out, &count, 4);
        int32_t i = 0;
        for (const auto* list : {&inputs, &outputs})
            for (const PortRecord& r : *list)
                std::memcpy(out + 4 + kPortRecordStride * i++, &r, sizeof r);
        return 0;
    }
    // A single-record read: the flags of the port the record names.
    if (*size < kPortListEntrySize)
        return kDrvErrNotAvailable;
    const int32_t count = ((*size - 4) / 4) / 19;
    if (count != 1) {
        VT::PXL::DebugPrintf("usw .....\n");
        return 0;
    }
    PortRecord r;
    std::memcpy(&r, out + 4, sizeof r);
    const auto& list = r.direction ? outputs : inputs;
    if (r.index >= 0 && r.index < int32_t(list.size())) {
        r.active = list[size_t(r.index)].active;
        r.enabled = list[size_t(r.index)].enabled;
        std::memcpy(out + 4, &r, sizeof r);
    }
    return 0;
}

bool WritePortList(std::vector<PortRecord>& inputs, std::vector<PortRecord>& outputs,
                   const void* value, int32_t size, bool setActive, bool setEnabled)
{
    if (!value || size < kPortListEntrySize)
        return false;
    const char* in = static_cast<const char*>(value);
    int32_t count = 0;
    std::memcpy(&count, in, 4);
    count = std::min(count, ((size - 4) / 4) / 19);
    for (int32_t i = 0; i < count; ++i) {
        PortRecord r;
        std::memcpy(&r, in + 4 + kPortRecordStride * i, sizeof r);
        auto& list = r.direction ? outputs : inputs;
        if (r.index < 0 || r.index >= int32_t(list.size()))
            continue;
        if (setActive)
            list[size_t(r.index)].active = r.active;
        if (setEnabled)
            list[size_t(r.index)].enabled = r.enabled;
    }
    return true;
}

int32_t StreamDescriptionSize(int32_t entries)
{
    return 28 + 16 * entries;
}

int32_t PutStreamDescription(const std::vector<int32_t> (&ports)[2], int32_t entries, int32_t frames,
                             int32_t rate, void* buffer, int32_t* size)
{
    const int32_t n = std::max(entries, int32_t(ports[0].size() + ports[1].size()));
    const int32_t needed = StreamDescriptionSize(n);
    if (!buffer || *size < needed)
        return kDrvErrNotAvailable;
    char* out = static_cast<char*>(buffer);
    std::memset(out, 0, size_t(needed));
    std::memcpy(out, &n, 4);
    std::memcpy(out + 4, &frames, 4);
    std::memcpy(out + 8, &rate, 4);
    int32_t entry = 0;
    for (int direction = 0; direction < 2; ++direction) {
        int32_t channel = 0;
        for (const int32_t index : ports[direction]) {
            char* e = out + 12 + 16 * entry++;
            e[0] = char(direction);
            std::memcpy(e + 4, &channel, 4);
            std::memcpy(e + 8, &index, 4);
            ++channel;
        }
    }
    *size = needed;
    return 0;
}

std::vector<int32_t> StreamingPorts(const std::vector<PortRecord>& list)
{
    std::vector<int32_t> indices;
    for (const PortRecord& r : list)
        if (r.active && r.enabled)
            indices.push_back(r.index);
    return indices;
}

int32_t PutRateList(const int32_t* rates, int32_t count, void* buffer, int32_t* size)
{
    const int32_t needed = 8 + 4 * count;
    if (!buffer || *size < needed)
        return kDrvErrNotAvailable;
    char* out = static_cast<char*>(buffer);
    std::memcpy(out, &count, 4);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(out + 4 + 4 * i, &rates[i], 4);
    std::memset(out + 4 + 4 * count, 0, 4);
    *size = needed;
    return 0;
}

int32_t PutDeviceDescription(int32_t type, void* buffer, int32_t* size)
{
    if (!buffer || *size < 8)
        return kDrvErrNotAvailable;
    const int32_t record[2] = {0, type};
    std::memcpy(buffer, record, 8);
    *size = 8;
    return 0;
}

void PutDeviceEntry(void* out, int32_t index, const char* name)
{
    DeviceListEntry e{};
    e.index = index;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    std::memcpy(out, &e, sizeof e);
}

} // namespace drvprop
