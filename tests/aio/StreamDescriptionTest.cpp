// Each audio driver's "StreamDescription" names exactly the ports that "PortDescription" lists as
// active and enabled, numbered per direction, inputs first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "aio/AudioDriver.h"
#include "aio/DriverLayer.h"
#include "aio/drivers/AsioDriver.h"
#include "os/DeviceFamilies.h"
#include "os/asio/Asio.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

struct Entry
{
    int32_t direction, channel, index;
    bool operator==(const Entry&) const = default;
};

int32_t DeviceNamed(const std::string& wanted)
{
    int32_t size = 0, kind = 0;
    if (DrvGetManagerPropertyInfo("AudioDeviceList", &size, &kind) != 0)
        return -1;
    std::vector<int32_t> ids(size_t(size / 4));
    DrvGetManagerProperty("AudioDeviceList", ids.data(), &size);
    for (int32_t id : ids) {
        char name[64] = {};
        int32_t n = sizeof name;
        DrvGetProperty("DeviceName", id, name, &n);
        if (wanted == name)
            return id;
    }
    return -1;
}

// Ports 1 and 2 of each direction stream and port 0 does not, so the description has a gap to
// skip (each write names one port; ports a device lacks are left alone).
void StreamPortsOneAndTwo(int32_t device)
{
    for (uint8_t direction : {uint8_t(0), uint8_t(1)})
        for (int32_t index : {0, 1, 2}) {
            struct
            {
                int32_t count = 1;
                PortRecord record{};
            } list;
            list.record.index = index;
            list.record.direction = direction;
            list.record.active = list.record.enabled = index != 0 ? 1 : 0;
            DrvSetProperty("PortDescription", device, &list, sizeof list);
        }
}

TEST(StreamDescription, NamesTheStreamingPortsOfEachDriver)
{
    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    os::EnableDeviceFamily(os::DeviceFamily::AsioTest, true);
    AsioDriver::ResetLastLatency();
    os::asio::TestDriverSetup setup;
    setup.inputs = 3;
    setup.outputs = 4;
    os::asio::SetTestDriverSetup(setup);
    os::audio::NullDeviceOptions options;
    options.maxChannels = 4;
    os::audio::SetNullDeviceOptions(options);
    ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);

    for (const char* name : {"MME Null Output", "DS Null Output", "ASIO Test"}) {
        SCOPED_TRACE(name);
        const int32_t device = DeviceNamed(name);
        ASSERT_NE(device, -1);
        ASSERT_EQ(DrvAcquire(device, 1), 0);
        StreamPortsOneAndTwo(device);

        // What the port list says streams.
        int32_t size = 0, kind = 0;
        ASSERT_EQ(DrvGetPropertyInfo("PortDescription", device, &size, &kind), 0);
        std::vector<char> list(size_t(size), 0);
        ASSERT_EQ(DrvGetProperty("PortDescription", device, list.data(), &size), 0);
        int32_t count = 0;
        std::memcpy(&count, list.data(), 4);
        std::vector<Entry> expected;
        int32_t channels[2] = {};
        for (int32_t i = 0; i < count; ++i) {
            PortRecord r;
            std::memcpy(&r, list.data() + 4 + kPortRecordStride * i, sizeof r);
            if (r.active && r.enabled && (r.direction == 1 || std::string(name) != "MME Null Output"))
                expected.push_back({r.direction, channels[r.direction]++, r.index});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Entry& a, const Entry& b) { return a.direction < b.direction; });
        ASSERT_FALSE(expected.empty());

        ASSERT_EQ(DrvGetPropertyInfo("StreamDescription", device, &size, &kind), 0);
        std::vector<char> record(size_t(size), 0x55);
        int32_t small = size - 1;
        EXPECT_NE(DrvGetProperty("StreamDescription", device, record.data(), &small), 0);
        ASSERT_EQ(DrvGetProperty("StreamDescription", device, record.data(), &size), 0);
        int32_t header[3] = {};
        std::memcpy(header, record.data(), sizeof header);
        EXPECT_EQ(size, 28 + 16 * header[0]);
        EXPECT_GT(header[1], 0);
        EXPECT_GT(header[2], 0);
        std::vector<Entry> got;
        for (size_t k = 0; k < expected.size(); ++k) {
            const char* e = record.data() + 12 + 16 * k;
            Entry entry{e[0], 0, 0};
            std::memcpy(&entry.channel, e + 4, 4);
            std::memcpy(&entry.index, e + 8, 4);
            got.push_back(entry);
        }
        EXPECT_EQ(got, expected);
        DrvAcquire(device, 0);
    }
    DrvDestroy();
    os::asio::SetTestDriverSetup(os::asio::TestDriverSetup{});
}

} // namespace
