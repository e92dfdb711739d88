#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "aio/AudioDriver.h"
#include "aio/DriverErrors.h"
#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/drivers/DirectSoundDriver.h"
#include "os/DebugOutput.h"
#include "os/DeviceFamilies.h"
#include "os/TimeGetTime.h"
#include "os/dsound/DirectSound.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/LockAudit.h"

namespace {

using notara::test::AioEnvironment;

// The manager with the DirectSound family on, over the null devices and the scripted backend.
class DirectSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
        os::dsound::Options options;
        options.scripted = true;
        options.timer = false;
        os::dsound::SetOptions(options);
        os::SetDebugOutputSink(&DirectSoundTest::Capture, this);
    }
    void TearDown() override
    {
        DrvDestroy();
        os::SetDebugOutputSink(nullptr, nullptr);
        os::SetTimeGetTimeSource(nullptr);
    }

    static void Capture(const char* text, void* self)
    {
        static_cast<DirectSoundTest*>(self)->debug += text;
    }

    void Create()
    {
        ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
        int32_t size = 0, kind = 0;
        ASSERT_EQ(DrvGetManagerPropertyInfo("AudioDeviceList", &size, &kind), 0);
        ids.assign(size_t(size / 4), 0);
        ASSERT_EQ(DrvGetManagerProperty("AudioDeviceList", ids.data(), &size), 0);
    }

    std::string NameOf(int32_t id)
    {
        char name[300] = {};
        int32_t size = sizeof name;
        DrvGetProperty("DeviceName", id, name, &size);
        return name;
    }

    // The first DirectSound driver, created and acquired.
    DirectSoundDriver& OpenDriver()
    {
        Create();
        ds = static_cast<DirectSoundDriver*>(GetDriverManager()->Find(ids.at(0)));
        EXPECT_EQ(DrvAcquire(ds->id, 1), 0);
        return *ds;
    }

    int32_t SetInt(const char* name, int32_t value)
    {
        return DrvSetProperty(name, ds->id, &value, 4);
    }
    int32_t GetInt(const char* name, int32_t* result = nullptr)
    {
        int32_t value = -1, size = 4;
        const int32_t r = DrvGetProperty(name, ds->id, &value, &size);
        if (result)
            *result = r;
        return value;
    }

    void SetPort(uint8_t direction, int32_t index, bool on)
    {
        char list[4 + 76] = {};
        const int32_t count = 1;
        std::memcpy(list, &count, 4);
        PortRecord r{};
        r.index = index;
        r.direction = direction;
        r.active = r.enabled = on ? 1 : 0;
        std::memcpy(list + 4, &r, sizeof r);
        ASSERT_EQ(DrvSetProperty("PortDescription", ds->id, list, sizeof list), 0);
    }

    int16_t PlayedSample(size_t index) const
    {
        const auto& bytes = os::dsound::LastPlayBuffer()->Bytes();
        int16_t value = 0;
        std::memcpy(&value, bytes.data() + 2 * index, 2);
        return value;
    }

    AioEnvironment env;
    std::vector<int32_t> ids;
    DirectSoundDriver* ds = nullptr;
    std::string debug;
};

// Records what the process callback saw and writes a fixed output.
struct CallbackProbe
{
    int calls = 0;
    std::vector<float> output = {0.5f};
    float firstInput = 0.0f;
    int32_t inputChannels = -1;

    static int32_t Run(StreamBlock* block, int32_t, void* self, void*)
    {
        auto* p = static_cast<CallbackProbe*>(self);
        ++p->calls;
        p->inputChannels = block->input.channels;
        if (block->input.channels > 0)
            p->firstInput = block->input.buffers[0][0];
        for (int32_t k = 0; k < block->output.channels; ++k)
            for (int32_t f = 0; f < block->output.frames; ++f)
                block->output.buffers[k][f] = p->output[size_t(f) % p->output.size()];
        return 0;
    }
};

uint64_t g_now = 0;
uint64_t SteppedNow()
{
    return g_now;
}

TEST_F(DirectSoundTest, EnumerationPutsDirectSoundBeforeMmeAndMakesItTheDefault)
{
    Create();
    // The primary entry is skipped: one DS driver for the null output, then the MME one.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(NameOf(ids[0]), "DS Null Output");
    EXPECT_EQ(NameOf(ids[1]), "MME Null Output");
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    EXPECT_EQ(device, ids[0]);

    int32_t description[2] = {};
    int32_t size = 8;
    ASSERT_EQ(DrvGetProperty("DeviceDescription", ids[0], description, &size), 0);
    EXPECT_EQ(description[1], 3);

    // The capture list: "no device" first, then the null input.
    int32_t kind = 0;
    ASSERT_EQ(DrvGetPropertyInfo("AudioInDeviceList", ids[0], &size, &kind), 0);
    ASSERT_EQ(size, 2 * 68);
    DeviceListEntry entries[2];
    ASSERT_EQ(DrvGetProperty("AudioInDeviceList", ids[0], entries, &size), 0);
    EXPECT_EQ(entries[0].index, -1);
    EXPECT_STREQ(entries[0].name, "no device");
    EXPECT_EQ(entries[1].index, 0);
    EXPECT_STREQ(entries[1].name, "DS Null Input");
    DrvDestroy();

    // With the family off only MME is listed and there is no default.
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, false);
    Create();
    ASSERT_EQ(ids.size(), 1u);
    DrvGetDefaultDevice(&device);
    EXPECT_EQ(device, 0);
}

TEST_F(DirectSoundTest, PropertiesAndTheirStates)
{
    Create();
    ds = static_cast<DirectSoundDriver*>(GetDriverManager()->Find(ids.at(0)));
    // Closed: the latency answers "not available" for info, get and set.
    int32_t size = 0, kind = 0, result = 0;
    EXPECT_EQ(DrvGetPropertyInfo("Latency", ds->id, &size, &kind), kDrvErrNotAvailable);
    GetInt("Latency", &result);
    EXPECT_EQ(result, kDrvErrNotAvailable);
    EXPECT_EQ(SetInt("Latency", 35), kDrvErrNotAvailable);
    EXPECT_EQ(DrvGetPropertyInfo("ClockList", ds->id, &size, &kind), kDrvErrUnknownProperty);

    ASSERT_EQ(DrvAcquire(ds->id, 1), 0);
    EXPECT_EQ(DrvGetPropertyInfo("Latency", ds->id, &size, &kind), 0);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(SetInt("Latency", 35), 0); // stores 30
    EXPECT_EQ(GetInt("Latency"), 35);
    int32_t range[3] = {};
    size = 12;
    ASSERT_EQ(DrvGetProperty("Latency", ds->id, range, &size), 0);
    EXPECT_EQ(range[0], 2);
    EXPECT_EQ(range[1], 7);
    EXPECT_EQ(range[2], 97);
    EXPECT_EQ(DrvGetPropertyInfo("ClockList", ds->id, &size, &kind), kDrvErrUnknownProperty);

    // The rate list is fixed, in its order.
    int32_t rates[8] = {};
    size = sizeof rates;
    ASSERT_EQ(DrvGetProperty("SampleRateList", ds->id, rates, &size), 0);
    EXPECT_EQ(size, 8 + 4 * 6);
    EXPECT_EQ(rates[0], 6);
    EXPECT_EQ(rates[1], 22050);
    EXPECT_EQ(rates[6], 96000);

    // A rate the durations cannot divide by is refused and the stored one stays.
    for (int32_t bad : {0, -44100, 7999, 192001})
        EXPECT_EQ(SetInt("SampleRate", bad), kDrvErrNotAvailable) << bad;
    EXPECT_EQ(GetInt("SampleRate"), 44100);
    EXPECT_EQ(SetInt("SampleRate", 48000), 0);
    EXPECT_EQ(GetInt("SampleRate"), 48000);
    EXPECT_TRUE(ds->IsAcquired());
}

TEST_F(DirectSoundTest, BlockLengthAndTimerPeriodFollowTheLatency)
{
    struct Case
    {
        int32_t rate;
        int32_t latencySetting; // the "Latency" value set, 5 above the stored latency
        int32_t block;
        uint32_t timer;
    };
    const Case cases[] = {
        {44100, 35, 1408, 7},
        {48000, 10, 256, 2},
        {44100, 1005, 8192, 201}, // more than 8192 frames
    };
    OpenDriver();
    CallbackProbe probe;
    DrvSetProcessCallback(ds->id, &CallbackProbe::Run, &probe, nullptr);
    for (const Case& c : cases) {
        ASSERT_EQ(SetInt("SampleRate", c.rate), 0);
        ASSERT_EQ(SetInt("Latency", c.latencySetting), 0);
        EXPECT_EQ(GetInt("BufferSize"), c.block) << c.latencySetting;
        ASSERT_EQ(DrvPrime(ds->id, 1), 0);
        EXPECT_EQ(ds->BlockFrames(), c.block);
        EXPECT_EQ(ds->TimerPeriod(), c.timer);
        ASSERT_EQ(DrvPrime(ds->id, 0), 0);
    }
}

TEST_F(DirectSoundTest, OutputPortsFollowTheCapsAndTheModuleName)
{
    struct Case
    {
        const char* module;
        uint32_t maxChannels;
        int32_t ports;
    };
    const Case cases[] = {
        {nullptr, 2, 2},
        {nullptr, 4, 4},
        {"dsound.vxd", 4, 2},
        {"DSOUND.VXD", 4, 2},
        {".vxd", 4, 4}, // four characters only: not a module name with that ending
    };
    for (const Case& c : cases) {
        os::audio::NullDeviceOptions null;
        null.maxChannels = c.maxChannels;
        os::audio::SetNullDeviceOptions(null);
        os::dsound::Options options;
        options.scripted = true;
        options.timer = false;
        options.moduleName = c.module;
        os::dsound::SetOptions(options);
        OpenDriver();
        EXPECT_EQ(ds->OutputPorts(), c.ports) << (c.module ? c.module : "null");
        DrvDestroy();
    }
}

TEST_F(DirectSoundTest, PrimeNeedsAnActivePort)
{
    OpenDriver();
    SetPort(1, 0, false);
    SetPort(1, 1, false);
    EXPECT_EQ(DrvPrime(ds->id, 1), kDrvErrUnknownProperty);
    EXPECT_EQ(DrvIsPrimed(ds->id), 0);
    EXPECT_EQ(os::dsound::LastPlayBuffer(), nullptr);
}

TEST_F(DirectSoundTest, FirstTickProducesABlockBeforeWritingAndConvertsWithSaturation)
{
    OpenDriver();
    CallbackProbe probe;
    probe.output = {1.0f, -1.0f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, -2.0f};
    DrvSetProcessCallback(ds->id, &CallbackProbe::Run, &probe, nullptr);
    ASSERT_EQ(DrvPrime(ds->id, 1), 0);
    os::dsound::PlayBuffer* buffer = os::dsound::LastPlayBuffer();
    ASSERT_NE(buffer, nullptr);
    // The device's write cursor one period in: the tick fills one latency (1323 frames) ahead.
    buffer->ScriptPositions(0, 220 * 4);
    ds->Tick();
    const int16_t expected[] = {32767, -32767, 32767, 0, 16383, -32768};
    for (size_t f = 0; f < std::size(expected); ++f) {
        EXPECT_EQ(PlayedSample(2 * f), expected[f]) << "frame " << f;
        EXPECT_EQ(PlayedSample(2 * f + 1), expected[f]) << "frame " << f;
    }
    // 220 + 1323 frames were writable: the second block is produced within the same tick.
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(ds->FramesDelivered(), 2u * 1408u);
}

TEST_F(DirectSoundTest, CaptureSynchronisesOrIsDroppedAfterASecond)
{
    os::SetTimeGetTimeSource(&SteppedNow);
    g_now = 5000;
    OpenDriver();
    DeviceListEntry entry{};
    entry.index = 0;
    ASSERT_EQ(DrvSetProperty("AudioInDevice", ds->id, &entry, sizeof entry), 0);
    EXPECT_TRUE(ds->IsAcquired());
    EXPECT_EQ(ds->InputPorts(), 2);
    DeviceListEntry active{};
    int32_t size = sizeof active;
    ASSERT_EQ(DrvGetProperty("ActiveAudioInDevice", ds->id, &active, &size), 0);
    EXPECT_STREQ(active.name, "DS Null Input");
    SetPort(0, 0, true);
    SetPort(0, 1, true);

    CallbackProbe probe;
    DrvSetProcessCallback(ds->id, &CallbackProbe::Run, &probe, nullptr);
    for (bool delivers : {true, false}) {
        g_now = 5000;
        ASSERT_EQ(DrvPrime(ds->id, 1), 0);
        os::dsound::PlayBuffer* play = os::dsound::LastPlayBuffer();
        os::dsound::CaptureBuffer* capture = os::dsound::LastCaptureBuffer();
        ASSERT_NE(capture, nullptr);
        play->ScriptPositions(0, 880);
        // Nothing captured yet: silence goes out, no block is produced.
        ds->Tick();
        EXPECT_EQ(probe.calls, 0);
        EXPECT_EQ(PlayedSample(0), 0);
        if (delivers) {
            // 50 ms of input latency and a little more, at half scale.
            std::vector<int16_t> samples(2 * 2300, 16384);
            capture->ScriptCapture(samples.data(), uint32_t(samples.size() * 2));
            // One block more becomes writable: a first pass produces a block, the second
            // exchanges it.
            play->ScriptPositions(0, 880 + 1408 * 4);
            ds->Tick();
            EXPECT_GE(probe.calls, 1);
            EXPECT_EQ(probe.inputChannels, 2);
            EXPECT_NEAR(probe.firstInput, 16384.0f / 32767.0f, 1e-6);
        } else {
            g_now += 999;
            ds->Tick();
            EXPECT_EQ(probe.calls, 0);
            g_now += 1;
            play->ScriptPositions(0, 880 + 1408 * 4);
            ds->Tick();
            EXPECT_GE(probe.calls, 1);
            EXPECT_EQ(probe.inputChannels, 0);
            EXPECT_NE(debug.find("capture delivered nothing"), std::string::npos);
        }
        ASSERT_EQ(DrvPrime(ds->id, 0), 0);
        probe.calls = 0;
    }
}

// The tick runs on the audio thread (the timer's, or the device's on the render clock): it takes
// no lock and allocates nothing, however far the cursors have moved, wrapped or not, with or
// without a capture buffer, before the capture has delivered its latency and after.
TEST_F(DirectSoundTest, TicksTakeNoLockAndAllocateNothing)
{
    if (!notara::test::LockAudit::Supported())
        GTEST_SKIP() << "the sanitizer owns the mutex functions";
    OpenDriver();
    DeviceListEntry entry{};
    entry.index = 0;
    CallbackProbe probe;
    for (bool capturing : {false, true}) {
        SCOPED_TRACE(capturing ? "with a capture buffer" : "output only");
        if (capturing) {
            ASSERT_EQ(DrvSetProperty("AudioInDevice", ds->id, &entry, sizeof entry), 0);
            SetPort(0, 0, true);
            SetPort(0, 1, true);
        }
        DrvSetProcessCallback(ds->id, &CallbackProbe::Run, &probe, nullptr);
        ASSERT_EQ(DrvPrime(ds->id, 1), 0);
        os::dsound::PlayBuffer* play = os::dsound::LastPlayBuffer();
        os::dsound::CaptureBuffer* capture = os::dsound::LastCaptureBuffer();
        uint32_t size = 0;
        play->GetSize(&size);
        const std::vector<int16_t> input(2 * 700, 1000);
        int64_t locks = 0, allocations = 0;
        // Steps of an odd number of frames through three laps of the ring.
        for (uint32_t at = 0; at < 3 * size; at += 4 * 613) {
            play->ScriptPositions(at % size, (at + 880) % size);
            if (capture != nullptr)
                capture->ScriptCapture(input.data(), uint32_t(input.size() * 2));
            notara::test::AllocationAudit::Arm();
            notara::test::LockAudit::Arm();
            ds->Tick();
            locks += notara::test::LockAudit::Disarm();
            allocations += notara::test::AllocationAudit::Disarm();
        }
        EXPECT_EQ(locks, 0);
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(probe.calls, 2);
        EXPECT_EQ(probe.inputChannels, capturing ? 2 : 0);
        ASSERT_EQ(DrvPrime(ds->id, 0), 0);
        probe.calls = 0;
    }
}

TEST_F(DirectSoundTest, ReportErrorWritesTheResultText)
{
    struct Case
    {
        uint32_t result;
        const char* text;
    };
    const Case cases[] = {
        {0x88780078, "DS Error::No sound driver is available for use, or the given GUID is not a "
                     "valid DirectSound device ID."},
        {0x88780064, "DS Error::The specified wave format is not supported. "},
        {0x80004005, "DS Error::An undetermined error occurred inside the DirectSound subsystem. "},
        {0x12345678, "DS Error::Unknown"},
    };
    for (const Case& c : cases) {
        debug.clear();
        EXPECT_EQ(DirectSoundDriver::ReportError(c.result), c.result);
        EXPECT_EQ(debug, c.text);
    }
}

} // namespace
