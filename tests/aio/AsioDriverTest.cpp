#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioDriver.h"
#include "aio/AudioHost.h"
#include "aio/DeviceOwner.h"
#include "aio/DriverErrors.h"
#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/DriverOwner.h"
#include "aio/drivers/AsioDriver.h"
#include "os/DebugOutput.h"
#include "os/DeviceFamilies.h"
#include "os/asio/Asio.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;
using notara::test::RestoredDeviceManager;

struct CountingOwner : DriverOwner
{
    void OnSampleRateChanged(int32_t rate) override { rates.push_back(rate); }
    void RequestReset() override { ++resets; }
    std::vector<int32_t> rates;
    int resets = 0;
};

// Writes a fixed value into every output and remembers the first input sample.
struct Probe
{
    float value = 0.5f;
    int calls = 0;
    int32_t outputs = -1;
    float firstInput = 0.0f;

    static int32_t Run(StreamBlock* block, int32_t, void* self, void*)
    {
        auto* p = static_cast<Probe*>(self);
        ++p->calls;
        p->outputs = block->output.channels;
        if (block->input.channels > 0)
            p->firstInput = block->input.buffers[0][0];
        for (int32_t k = 0; k < block->output.channels; ++k)
            for (int32_t f = 0; f < block->output.frames; ++f)
                block->output.buffers[k][f] = p->value;
        return 0;
    }
};

class AsioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        os::EnableDeviceFamily(os::DeviceFamily::AsioTest, true);
        AsioDriver::ResetLastLatency();
        os::SetDebugOutputSink(&AsioTest::Capture, this);
    }
    void TearDown() override
    {
        DrvDestroy();
        os::SetDebugOutputSink(nullptr, nullptr);
        os::asio::SetTestDriverSetup(os::asio::TestDriverSetup{});
    }
    static void Capture(const char* text, void* self)
    {
        static_cast<AsioTest*>(self)->debug += text;
    }

    AsioDriver& Open(const os::asio::TestDriverSetup& setup = {})
    {
        os::asio::SetTestDriverSetup(setup);
        EXPECT_EQ(DrvCreate(0x10001, nullptr), 0);
        int32_t device = 0;
        DrvGetDefaultDevice(&device);
        driver = static_cast<AsioDriver*>(GetDriverManager()->Find(device));
        EXPECT_NE(driver, nullptr);
        EXPECT_EQ(DrvAcquire(device, 1), 0);
        driver->SetOwner(&owner);
        DrvSetProcessCallback(device, &Probe::Run, &probe, nullptr);
        return *driver;
    }

    // Sets active and enabled of every channel of a direction from the two masks.
    void SetPorts(const char* property, bool input, int32_t count, uint32_t active,
                  uint32_t enabled)
    {
        std::vector<char> list(size_t(4 + 76 * count + 4), 0);
        std::memcpy(list.data(), &count, 4);
        for (int32_t i = 0; i < count; ++i) {
            PortRecord r{};
            r.index = i;
            r.direction = input ? 0 : 1;
            r.active = (active >> i) & 1;
            r.enabled = (enabled >> i) & 1;
            std::memcpy(list.data() + 4 + 76 * i, &r, sizeof r);
        }
        ASSERT_EQ(DrvSetProperty(property, driver->id, list.data(), int32_t(list.size())), 0);
    }

    int32_t GetInt(const char* name)
    {
        int32_t value = -1, size = 4;
        EXPECT_EQ(DrvGetProperty(name, driver->id, &value, &size), 0) << name;
        return value;
    }

    void Switch(int32_t index)
    {
        os::asio::GetTestDriverState().callbacks.bufferSwitch(index, true);
    }

    AioEnvironment env;
    AsioDriver* driver = nullptr;
    CountingOwner owner;
    Probe probe;
    std::string debug;
};

TEST_F(AsioTest, ListedFirstAndTheDefaultDevice)
{
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
    int32_t size = 0, kind = 0;
    ASSERT_EQ(DrvGetManagerPropertyInfo("AudioDeviceList", &size, &kind), 0);
    std::vector<int32_t> ids(size_t(size / 4));
    ASSERT_EQ(DrvGetManagerProperty("AudioDeviceList", ids.data(), &size), 0);
    std::vector<std::string> names;
    for (int32_t id : ids) {
        char name[64] = {};
        int32_t n = sizeof name;
        DrvGetProperty("DeviceName", id, name, &n);
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ASIO Test", "DS Null Output", "MME Null Output"}));
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    EXPECT_EQ(device, ids[0]);
    int32_t description[2] = {};
    size = 8;
    ASSERT_EQ(DrvGetProperty("DeviceDescription", ids[0], description, &size), 0);
    EXPECT_EQ(description[1], 1);
}

TEST_F(AsioTest, AStereoDeviceWithOneActiveOutputGetsBothBuffers)
{
    Open();
    SetPorts("PortDescription", false, 2, 0b10, 0b10);
    ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    const auto state = os::asio::GetTestDriverState();
    ASSERT_EQ(state.buffers.size(), 4u); // two inputs, then outputs 1 and 0
    EXPECT_FALSE(state.buffers[2].isInput);
    EXPECT_EQ(state.buffers[2].channel, 1);
    EXPECT_EQ(state.buffers[3].channel, 0);
    EXPECT_EQ(DrvPrime(driver->id, 0), 0);
}

TEST_F(AsioTest, LatencyKeepsTheLastPositiveValueAndNeedsARate)
{
    os::asio::TestDriverSetup setup;
    setup.outputLatency = 441; // 10 ms at 44100
    Open(setup);
    EXPECT_EQ(GetInt("Latency"), 10);
    os::asio::SetTestDriverLatencies(0, 0);
    EXPECT_EQ(GetInt("Latency"), 10);
    DrvDestroy();

    // A driver that reports no rate: 0, not a division by zero.
    setup.rate = 0.0;
    setup.rates = {};
    Open(setup);
    EXPECT_EQ(GetInt("Latency"), 0);
}

TEST_F(AsioTest, MessagesAndRateChanges)
{
    Open();
    struct Case
    {
        int32_t selector;
        int32_t value;
        int32_t answer;
    };
    const Case cases[] = {
        {os::asio::kSelectorSupported, 4, 0},  {os::asio::kSelectorSupported, 10, 1},
        {os::asio::kSelectorSupported, 3, 1},  {os::asio::kEngineVersion, 0, 2},
        {os::asio::kBufferSizeChange, 0, 0},   {os::asio::kResyncRequest, 0, 1},
        {os::asio::kMmcCommand, 0, 0},         {99, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsioDevice::AsioMessage(c.selector, c.value, nullptr, nullptr), c.answer)
            << c.selector << "/" << c.value;
    EXPECT_EQ(AsioDevice::AsioMessage(os::asio::kResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_EQ(owner.resets, 1);

    // Announced input monitoring is switched off at the next start.
    EXPECT_EQ(AsioDevice::AsioMessage(os::asio::kSupportsInputMonitor, 0, nullptr, nullptr), 1);
    ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    EXPECT_EQ(os::asio::GetTestDriverState().inputMonitorCalls, 1);

    // The rate the device runs at changes nothing; another reaches the owner.
    AsioDevice::SampleRateDidChange(44100.0);
    EXPECT_TRUE(owner.rates.empty());
    AsioDevice::SampleRateDidChange(48000.0);
    EXPECT_EQ(owner.rates, std::vector<int32_t>{48000});
}

TEST_F(AsioTest, TheStateMachineRebuildsZeroesAndStops)
{
    Open();
    // Output 0 exchanged, output 1 active only; input 0 exchanged.
    SetPorts("PortDescription", false, 2, 0b11, 0b01);
    SetPorts("PortDescription", true, 2, 0b11, 0b01);
    ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    EXPECT_EQ(driver->CurrentState(), AsioDevice::State::Starting);
    auto state = os::asio::GetTestDriverState();
    ASSERT_EQ(state.buffers.size(), 4u);
    auto* in0 = static_cast<float*>(state.buffers[0].buffers[0]);
    auto* out0 = static_cast<float*>(state.buffers[2].buffers[0]);
    auto* out1 = static_cast<float*>(state.buffers[3].buffers[0]);
    out1[0] = 0.75f; // stale data in a channel that is not exchanged

    Switch(0);
    EXPECT_EQ(driver->CurrentState(), AsioDevice::State::Running);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.outputs, 1);
    EXPECT_FLOAT_EQ(out0[0], 0.5f);
    EXPECT_EQ(out1[0], 0.0f);

    // Running: the input of the half arrives, the output is written.
    auto* in1 = static_cast<float*>(state.buffers[0].buffers[1]);
    in1[0] = -0.25f;
    Switch(1);
    EXPECT_FLOAT_EQ(probe.firstInput, -0.25f);
    EXPECT_FLOAT_EQ(static_cast<float*>(state.buffers[2].buffers[1])[0], 0.5f);
    (void)in0;

    // An enable change rebuilds the lists at the next switch.
    SetPorts("EnableAudioPort", false, 2, 0b11, 0b11);
    EXPECT_EQ(driver->CurrentState(), AsioDevice::State::Starting);
    Switch(0);
    EXPECT_EQ(probe.outputs, 2);

    // "ControlPanel" re-opens the driver and leaves it running.
    int32_t zero = -1, size = 4;
    ASSERT_EQ(DrvGetProperty("ControlPanel", driver->id, &zero, &size), 0);
    EXPECT_EQ(zero, 0);
    EXPECT_TRUE(driver->IsPrimed());
    EXPECT_EQ(os::asio::GetTestDriverState().controlPanelCalls, 1);

    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
    EXPECT_FALSE(driver->IsPrimed());
}

// A stop right after a restart, before the restart's first switch: the Stopping switch must not
// zero the lists of the previous run, whose buffers are gone.
TEST_F(AsioTest, AStopBeforeTheFirstSwitchTouchesNoOldBuffers)
{
    Open();
    SetPorts("PortDescription", false, 2, 0b11, 0b11);
    ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    Switch(0);
    ASSERT_EQ(probe.outputs, 2);
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
    ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    const int calls = probe.calls;
    std::thread stopper([&] { DrvPrime(driver->id, 0); });
    while (driver->CurrentState() != AsioDevice::State::Stopping)
        std::this_thread::yield();
    Switch(0);
    stopper.join();
    EXPECT_EQ(driver->CurrentState(), AsioDevice::State::Idle);
    EXPECT_EQ(probe.calls, calls);
}

// Decodes one sample of an ASIO buffer to full scale +-1.
double Decode(int32_t type, const void* buffer)
{
    const auto* b = static_cast<const uint8_t*>(buffer);
    switch (type) {
    case os::asio::kInt16LSB: {
        int16_t v;
        std::memcpy(&v, b, 2);
        return v / 32768.0;
    }
    case os::asio::kInt24LSB: {
        const int32_t v = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24) >> 8;
        return v / 8388608.0;
    }
    case os::asio::kInt32LSB: {
        int32_t v;
        std::memcpy(&v, b, 4);
        return v / 2147483648.0;
    }
    case os::asio::kFloat32LSB: {
        float v;
        std::memcpy(&v, b, 4);
        return v;
    }
    default: {
        int64_t v;
        std::memcpy(&v, b, 8);
        return double(v); // types without a kernel: the buffer stays zero
    }
    }
}

TEST_F(AsioTest, TheKernelFollowsTheFullSampleType)
{
    struct Case
    {
        int32_t type;
        int32_t channels;
        bool exchanged;
    };
    const Case cases[] = {
        {os::asio::kInt16LSB, 2, true},    {os::asio::kInt24LSB, 2, true},
        {os::asio::kInt32LSB, 2, true},    {os::asio::kFloat32LSB, 2, true},
        {os::asio::kFloat32LSB, 1, true},  // mono: the type of channel 0
        {os::asio::kInt16MSB, 2, false},   {os::asio::kFloat32MSB, 2, false},
        {os::asio::kFloat64LSB, 2, false}, {os::asio::kInt32LSB16, 2, false},
    };
    for (const Case& c : cases) {
        os::asio::TestDriverSetup setup;
        setup.outputs = c.channels;
        setup.inputs = 0;
        setup.outputType = c.type;
        debug.clear();
        Open(setup);
        EXPECT_EQ(driver->ExchangesOutput(), c.exchanged) << c.type;
        EXPECT_EQ(debug.find("not supported") != std::string::npos, !c.exchanged) << c.type;
        SetPorts("PortDescription", false, c.channels, 0b11, 0b11);
        ASSERT_EQ(DrvPrime(driver->id, 1), 0);
        Switch(0);
        const auto state = os::asio::GetTestDriverState();
        const double got = Decode(c.type, state.buffers[0].buffers[0]);
        if (c.exchanged)
            EXPECT_NEAR(got, 0.5, 1e-4) << c.type;
        else
            EXPECT_EQ(got, 0.0) << c.type;
        DrvDestroy();
    }
}

// The device manager's owner turns a reset request of the driver into a restart on the GUI
// thread: the first tick stops, the second opens the device again from the preferences.
TEST(AsioDeviceManagerTest, AResetRequestRestartsTheDeviceInTwoTicks)
{
    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::AsioTest, true);
    RestoredDeviceManager restored("ASIO Test");
    ASSERT_EQ(restored.restored, 1);
    AudioDeviceManager* manager = restored.manager;
    ASSERT_TRUE(manager->IsRunning());
    DeviceOwner* owner = manager->GetDeviceOwner();
    ASSERT_NE(owner, nullptr);

    std::string log;
    os::SetDebugOutputSink([](const char* text, void* to) { *static_cast<std::string*>(to) += text; },
                           &log);
    EXPECT_EQ(AsioDevice::AsioMessage(os::asio::kResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(owner->IsResetPending());
    owner->HandleEvent(2, nullptr);
    EXPECT_FALSE(manager->IsRunning());
    owner->HandleEvent(2, nullptr);
    EXPECT_FALSE(owner->IsResetPending());
    EXPECT_TRUE(manager->IsRunning());
    EXPECT_TRUE(os::asio::GetTestDriverState().started);
    os::SetDebugOutputSink(nullptr, nullptr);
    // The log says so.
    EXPECT_NE(log.find("Audio: the device \"ASIO Test\" was reset at its driver's request\n"),
              std::string::npos)
        << log;
    restored.host.Stop();
}

// The real time the switches lose, as the device manager reads it for a recording, on the
// double at 44100 Hz with 10 ms periods and the test's clock: jitter within a period costs
// nothing; a stall counts what it lost less one period of jitter, in reads while it lasts too;
// a reset the driver asks for counts its whole gap as a spell of its own, growing in reads while
// it lasts; a deliberate stop and start counts none.
TEST(AsioDeviceManagerTest, TheTimeTheSwitchesLoseIsCountedWithAResetsGap)
{
    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::AsioTest, true);
    os::asio::TestDriverSetup setup;
    setup.bufferSize = 441;
    os::asio::SetTestDriverSetup(setup);
    os::asio::SetTestSwitchClock(0);
    RestoredDeviceManager restored("ASIO Test");
    ASSERT_EQ(restored.restored, 1);
    AudioDeviceManager* manager = restored.manager;
    DeviceOwner* owner = manager->GetDeviceOwner();
    ASSERT_NE(owner, nullptr);
    int32_t index = 0;
    auto switchAt = [&](int64_t ms) {
        os::asio::SetTestSwitchClock(ms * 1000000);
        os::asio::GetTestDriverState().callbacks.bufferSwitch(index, true);
        index ^= 1;
    };
    auto lostAt = [&](int64_t ms) {
        os::asio::SetTestSwitchClock(ms * 1000000);
        const AudioDeviceManager::SkippedOutput lost = manager->GetSkippedOutput();
        return std::vector<uint64_t>{lost.restarts, lost.frames};
    };

    for (int64_t ms : {0, 10, 20, 30, 48, 50, 60, 70, 80})
        switchAt(ms);
    EXPECT_EQ(lostAt(85), (std::vector<uint64_t>{0, 0})) << "a switch 8 ms late caught up";

    // Ten periods without a switch: nine counted, the tenth is what jitter may take.
    for (int64_t ms : {190, 200, 210})
        switchAt(ms);
    EXPECT_EQ(lostAt(215), (std::vector<uint64_t>{1, 9 * 441}));

    // A reset from 210 ms: the last switch covered up to 220 ms, the first after it comes at
    // 600 ms. Reads meanwhile count the gap so far.
    EXPECT_EQ(AsioDevice::AsioMessage(os::asio::kResetRequest, 0, nullptr, nullptr), 1);
    owner->HandleEvent(2, nullptr); // stopped
    EXPECT_FALSE(manager->IsRunning());
    EXPECT_EQ(lostAt(320), (std::vector<uint64_t>{2, 9 * 441 + 10 * 441}));
    owner->HandleEvent(2, nullptr); // closed, opened and started again
    ASSERT_TRUE(manager->IsRunning());
    EXPECT_EQ(lostAt(520), (std::vector<uint64_t>{2, 9 * 441 + 30 * 441}));
    for (int64_t ms : {600, 610, 620})
        switchAt(ms);
    EXPECT_EQ(lostAt(625), (std::vector<uint64_t>{2, 9 * 441 + 38 * 441}));

    // A stall no switch has ended yet (as at a recording's stop) is read as far as it has gone.
    EXPECT_EQ(lostAt(700), (std::vector<uint64_t>{3, 9 * 441 + 45 * 441}));

    // Stopped by choice: the stopped time is not lost, what was read stays, and the start that
    // follows begins a new timeline, also when a reset the driver asks for meanwhile makes it.
    ASSERT_TRUE(manager->PrimeDevice(manager->GetAudioDevice(), false));
    EXPECT_EQ(lostAt(900), (std::vector<uint64_t>{3, 9 * 441 + 45 * 441}));
    EXPECT_EQ(AsioDevice::AsioMessage(os::asio::kResetRequest, 0, nullptr, nullptr), 1);
    owner->HandleEvent(2, nullptr);
    owner->HandleEvent(2, nullptr);
    ASSERT_TRUE(manager->IsRunning());
    for (int64_t ms : {5000, 5010, 5020})
        switchAt(ms);
    EXPECT_EQ(lostAt(5025), (std::vector<uint64_t>{3, 9 * 441 + 45 * 441}));

    // A late switch (at 5100 ms: six periods counted) and a reset right after it: the reset's gap
    // (from 5110 ms to its first switch at 5300 ms) is a spell of its own, in reads while the
    // device is closed for it and after.
    switchAt(5100);
    EXPECT_EQ(lostAt(5100), (std::vector<uint64_t>{4, 9 * 441 + 51 * 441}));
    EXPECT_EQ(AsioDevice::AsioMessage(os::asio::kResetRequest, 0, nullptr, nullptr), 1);
    owner->HandleEvent(2, nullptr);
    EXPECT_EQ(lostAt(5200), (std::vector<uint64_t>{5, 9 * 441 + 60 * 441}));
    owner->HandleEvent(2, nullptr);
    ASSERT_TRUE(manager->IsRunning());
    for (int64_t ms : {5300, 5310, 5320})
        switchAt(ms);
    EXPECT_EQ(lostAt(5325), (std::vector<uint64_t>{5, 9 * 441 + 70 * 441}));
    EXPECT_EQ(manager->GetSkippedOutput().gone, 0u);

    // A reset that finds the device gone (its server ended): one spell, told as the device
    // going away, its gap growing in reads; opened again in vain, it is not told twice.
    EXPECT_EQ(AsioDevice::AsioMessage(os::asio::kResetRequest, 0, nullptr, nullptr), 1);
    owner->HandleEvent(2, nullptr);
    os::EnableDeviceFamily(os::DeviceFamily::AsioTest, false);
    owner->HandleEvent(2, nullptr);
    EXPECT_FALSE(manager->IsRunning());
    EXPECT_EQ(lostAt(5430), (std::vector<uint64_t>{6, 9 * 441 + 80 * 441}));
    EXPECT_EQ(manager->RestoreDevice(), 0);
    EXPECT_EQ(lostAt(5530), (std::vector<uint64_t>{6, 9 * 441 + 90 * 441}));
    EXPECT_EQ(manager->GetSkippedOutput().gone, 1u);
    os::EnableDeviceFamily(os::DeviceFamily::AsioTest, true);
    restored.host.Stop();
    os::asio::SetTestSwitchClock(-1);
    os::asio::SetTestDriverSetup(os::asio::TestDriverSetup{});
}

} // namespace
