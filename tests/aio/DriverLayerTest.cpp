#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "aio/AudioDriver.h"
#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/NameTable.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;

// Every Drv call with arguments that would name a device 1, "DeviceName" and so on.
struct DrvCall
{
    const char* name;
    int32_t (*call)();
};

int32_t g_buffer[64];
int32_t g_size;
int32_t g_kind;

const DrvCall kCalls[] = {
    {"DrvDestroy", [] { return DrvDestroy(); }},
    {"DrvSetOwner", [] { return DrvSetOwner(nullptr); }},
    {"DrvGetPropertyInfo", [] { return DrvGetPropertyInfo("DeviceName", 1, &g_size, &g_kind); }},
    {"DrvGetProperty", [] { g_size = 64; return DrvGetProperty("DeviceName", 1, g_buffer, &g_size); }},
    {"DrvSetProperty", [] { return DrvSetProperty("SampleRate", 1, g_buffer, 4); }},
    {"DrvGetManagerPropertyInfo", [] { return DrvGetManagerPropertyInfo("Nope", &g_size, &g_kind); }},
    {"DrvGetManagerProperty", [] { g_size = 4; return DrvGetManagerProperty("Nope", g_buffer, &g_size); }},
    {"DrvAcquire", [] { return DrvAcquire(1, 1); }},
    {"DrvIsAcquired", [] { return DrvIsAcquired(1); }},
    {"DrvPrime", [] { return DrvPrime(1, 1); }},
    {"DrvIsPrimed", [] { return DrvIsPrimed(1); }},
    {"DrvSendMidi", [] { return DrvSendMidi(g_buffer); }},
    {"DrvSetMidiInputCallback", [] { return DrvSetMidiInputCallback(nullptr); }},
    {"DrvSetProcessCallback", [] { return DrvSetProcessCallback(1, nullptr, nullptr, nullptr); }},
    {"DrvGetDefaultDevice", [] { return DrvGetDefaultDevice(&g_size); }},
};

TEST(DriverLayerTest, EveryCallAnswersZeroWithoutManager)
{
    AioEnvironment env;
    for (int round = 0; round < 2; ++round) {
        // Round 0: before any DrvCreate; round 1: after DrvCreate and DrvDestroy.
        if (round == 1) {
            ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
            ASSERT_EQ(DrvDestroy(), 0);
        }
        for (const DrvCall& c : kCalls)
            EXPECT_EQ(c.call(), 0) << c.name << " round " << round;
    }
}

TEST(DriverLayerTest, UnknownDevicesNamesAndSecondCreate)
{
    AioEnvironment env;
    ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
    DriverManager* first = GetDriverManager();
    EXPECT_EQ(DrvCreate(0x10001, nullptr), kDrvErrManagerExists);
    EXPECT_EQ(GetDriverManager(), first);

    const int32_t unknown = 0x7FFF;
    int32_t size = 4, kind = 0, value = 0;
    EXPECT_EQ(DrvGetPropertyInfo("DeviceName", unknown, &size, &kind), kDrvErrUnknownDevice);
    EXPECT_EQ(DrvGetProperty("DeviceName", unknown, &value, &size), kDrvErrUnknownDevice);
    EXPECT_EQ(DrvSetProperty("SampleRate", unknown, &value, 4), 0);
    EXPECT_EQ(DrvAcquire(unknown, 1), kDrvErrUnknownDevice);
    EXPECT_EQ(DrvIsAcquired(unknown), kDrvErrUnknownDevice);
    EXPECT_EQ(DrvPrime(unknown, 1), kDrvErrUnknownDevice);
    EXPECT_EQ(DrvIsPrimed(unknown), kDrvErrUnknownDevice);
    EXPECT_EQ(DrvGetManagerPropertyInfo("NoSuchList", &size, &kind), kDrvErrUnknownProperty);
    EXPECT_EQ(DrvGetManagerProperty("NoSuchList", &value, &size), kDrvErrUnknownProperty);

    // Only MME devices (and no MIDI driver) are registered: no default device, no MIDI.
    int32_t device = -5;
    EXPECT_EQ(DrvGetDefaultDevice(&device), 0);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(DrvGetManagerPropertyInfo("MIDIDeviceList", &size, &kind), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(DrvSendMidi(&value), kDrvErrUnknownDevice);

    // The null output is the one audio device.
    ASSERT_EQ(DrvGetManagerPropertyInfo("AudioDeviceList", &size, &kind), 0);
    ASSERT_EQ(size, 4);
    int32_t id = 0;
    ASSERT_EQ(DrvGetManagerProperty("AudioDeviceList", &id, &size), 0);
    EXPECT_NE(id, 0);
    char name[64] = {};
    size = sizeof name;
    ASSERT_EQ(DrvGetProperty("DeviceName", id, name, &size), 0);
    EXPECT_STREQ(name, "MME Null Output");

    // The active device follows Acquire.
    EXPECT_EQ(DrvGetManagerPropertyInfo("ActiveAudioDevice", &size, &kind), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(DrvAcquire(id, 1), 0);
    int32_t active = 0;
    size = 4;
    EXPECT_EQ(DrvGetManagerProperty("ActiveAudioDevice", &active, &size), 0);
    EXPECT_EQ(active, id);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(DrvDestroy(), 0);
}

class StubDriver : public AudioDriver
{
public:
    StubDriver() : AudioDriver(0) {}
    int32_t Acquire(bool) override { return 0; }
    bool IsAcquired() const override { return false; }
    int32_t Prime(bool) override { return 0; }
    bool IsPrimed() const override { return false; }
};

TEST(DriverLayerTest, IdsComeFromACounterAndAreDistinct)
{
    DriverManager manager(nullptr);
    std::set<int32_t> ids;
    for (int i = 0; i < 40; ++i) {
        auto* driver = new StubDriver;
        manager.Register(driver);
        EXPECT_NE(driver->id, 0);
        EXPECT_EQ(driver->ring, &manager.ring);
        ids.insert(driver->id);
    }
    EXPECT_EQ(ids.size(), 40u);
    // A list getter with room for more ids than drivers writes nothing.
    int32_t buffer[64];
    std::memset(buffer, 0x55, sizeof buffer);
    int32_t size = sizeof buffer;
    EXPECT_EQ(manager.GetManagerProperty("AudioDeviceList", buffer, &size), 0);
    EXPECT_EQ(buffer[0], 0x55555555);
}

TEST(NameTableTest, GrowsAtThreeQuartersIteratesInBucketOrderAndRemoves)
{
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 30; ++i)
        names.push_back("Property" + std::to_string(i));
    NameTable table;
    for (int i = 0; i < 23; ++i)
        table.Insert(names[size_t(i)].c_str(), &names[size_t(i)]);
    EXPECT_EQ(table.BucketCount(), 32); // 23 < 32 * 75 / 100
    table.Insert(names[23].c_str(), &names[23]);
    EXPECT_EQ(table.BucketCount(), 64);
    EXPECT_EQ(table.Count(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(table.Find(names[size_t(i)].c_str()), &names[size_t(i)]);
    // Equal text, different pointer.
    const std::string copy = names[5];
    EXPECT_EQ(table.Find(copy.c_str()), &names[5]);
    EXPECT_EQ(table.Find(nullptr), nullptr);

    // Iteration: buckets in index order, so hashes never decrease.
    const char* name = nullptr;
    void* value = nullptr;
    int visited = 0;
    uint32_t lastBucket = 0;
    for (bool ok = table.First(&name, &value); ok; ok = table.Next(&name, &value)) {
        const uint32_t bucket = NameTable::Hash(name) & 63u;
        EXPECT_GE(bucket, lastBucket);
        lastBucket = bucket;
        ++visited;
    }
    EXPECT_EQ(visited, 24);

    EXPECT_TRUE(table.Remove(names[3].c_str()));
    EXPECT_FALSE(table.Remove(names[3].c_str()));
    EXPECT_EQ(table.Find(names[3].c_str()), nullptr);
    EXPECT_EQ(table.Count(), 23);

    // Within a bucket the newest entry comes first (two copies of one name share a bucket).
    NameTable small;
    static const char first[] = "x";
    static const char second[] = "x";
    small.Insert(first, const_cast<char*>(first));
    small.Insert(second, const_cast<char*>(second));
    ASSERT_TRUE(small.First(&name, &value));
    EXPECT_EQ(value, second);
    EXPECT_EQ(NameTable::Hash(""), 0u);
    EXPECT_EQ(NameTable::Hash("ab"), uint32_t('a') ^ (uint32_t('b') << 1));
}

} // namespace
