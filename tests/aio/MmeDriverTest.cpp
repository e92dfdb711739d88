#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/MmeDriver.h"
#include "os/DebugOutput.h"
#include "os/MessagePump.h"
#include "os/audio/AudioDevices.h"
#include "os/wave/Wave.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/os/thread/NullDeviceClock.h"

namespace {

using notara::test::AioEnvironment;

// The driver layer over the null devices, with the MME driver of "Null Output".
class MmeFixture
{
public:
    explicit MmeFixture(bool freewheel = false) : env_(freewheel)
    {
        DrvCreate(0x10001, nullptr);
        for (AudioDriver* d : GetDriverManager()->drivers)
            if (std::strcmp(static_cast<MmeDriver*>(d)->Name(), "MME Null Output") == 0)
                driver = static_cast<MmeDriver*>(d);
    }
    ~MmeFixture() { DrvDestroy(); }

    int32_t SetInt(const char* name, int32_t value) { return driver->SetProperty(name, &value, 4); }
    int32_t GetInt(const char* name)
    {
        int32_t value = -1, size = 4;
        const int32_t result = driver->GetProperty(name, &value, &size);
        return result == 0 ? value : result;
    }

    MmeDriver* driver = nullptr;

private:
    AioEnvironment env_;
};

void CaptureDebug(const char* text, void* context)
{
    static_cast<std::string*>(context)->append(text);
}

TEST(MmeDriverTest, PropertiesOfTheNullOutput)
{
    MmeFixture f;
    ASSERT_NE(f.driver, nullptr);
    int32_t size = 0, kind = 0;
    // Closed: the acquired-only properties are not available.
    EXPECT_EQ(f.driver->GetPropertyInfo("Latency", &size, &kind), kDrvErrNotAvailable);
    EXPECT_EQ(f.GetInt("Latency"), kDrvErrNotAvailable);
    EXPECT_EQ(f.SetInt("Latency", 10), kDrvErrNotAvailable);
    EXPECT_EQ(f.driver->GetPropertyInfo("SampleRate", &size, &kind), kDrvErrUnknownProperty);

    // A short name buffer gets a terminated prefix.
    char name[6];
    size = sizeof name;
    EXPECT_EQ(f.driver->GetProperty("DeviceName", name, &size), 0);
    EXPECT_STREQ(name, "MME N");

    ASSERT_EQ(f.driver->Acquire(true), 0);
    EXPECT_EQ(f.SetInt("Latency", 0), 0);
    EXPECT_EQ(f.GetInt("BufferSize"), 44); // trunc(0.001 x 44100)
    EXPECT_EQ(f.SetInt("BufferSize", 0), 0);
    EXPECT_EQ(f.GetInt("BufferSize"), 1);
    EXPECT_EQ(f.SetInt("SampleRate", 0), kDrvErrNotAvailable);
    EXPECT_EQ(f.GetInt("SampleRate"), 44100);

    // Input device index = count: no input, -9365, and the device is open again.
    DeviceListEntry entry{};
    entry.index = int32_t(os::wave::WaveInGetNumDevs());
    EXPECT_EQ(f.driver->SetProperty("AudioInDevice", &entry, sizeof entry), kDrvErrNoDevice);
    EXPECT_EQ(f.driver->InputDevice(), -1);
    EXPECT_TRUE(f.driver->IsAcquired());

    // "ActiveAudioInDevice" into 64 bytes writes nothing.
    char small[64];
    std::memset(small, 0x5A, sizeof small);
    size = sizeof small;
    EXPECT_EQ(f.driver->GetProperty("ActiveAudioInDevice", small, &size), 0);
    EXPECT_EQ(small[0], 0x5A);

    // Single-record reads of the port list.
    char ports[200] = {};
    size = 79;
    EXPECT_EQ(f.driver->GetProperty("PortDescription", ports, &size), kDrvErrNotAvailable);
    std::string debug;
    os::SetDebugOutputSink(&CaptureDebug, &debug);
    size = 4 + 76 * 2;
    EXPECT_EQ(f.driver->GetProperty("PortDescription", ports, &size), 0);
    os::SetDebugOutputSink(nullptr, nullptr);
    EXPECT_EQ(debug, "usw .....\n");

    // Without input only the two output ports count.
    EXPECT_EQ(f.driver->GetPropertyInfo("StreamDescription", &size, &kind), 0);
    EXPECT_EQ(size, 28 + 16 * 2);
    size = 8;
    int32_t description[2] = {};
    EXPECT_EQ(f.driver->GetProperty("DeviceDescription", description, &size), 0);
    EXPECT_EQ(description[1], 2);
}

// A latency set reads back as itself at every rate (the frames it makes are cut to a whole frame,
// the milliseconds read from them are the nearest): what Audio Setup shows is what it stores.
TEST(MmeDriverTest, ALatencyReadsBackAsSet)
{
    MmeFixture f;
    ASSERT_NE(f.driver, nullptr);
    ASSERT_EQ(f.driver->Acquire(true), 0);
    for (const int32_t rate : {44100, 48000, 22050, 96000, 11025}) {
        ASSERT_EQ(f.SetInt("SampleRate", rate), 0);
        for (const char* name : {"Latency", "SetInLatency"}) {
            // The short ones, those around 369 (read back as 368 before) and the longest.
            for (const auto& [from, to] : {std::pair{1, 40}, std::pair{355, 385}, std::pair{990, 1000}}) {
                for (int32_t ms = from; ms <= to; ++ms) {
                    ASSERT_EQ(f.SetInt(name, ms), 0);
                    ASSERT_EQ(f.GetInt(name), ms) << name << " at " << rate << " Hz";
                }
            }
        }
    }
}

TEST(MmeDriverTest, SixteenChannelDevicesGetTwoOutputs)
{
    MmeFixture f;
    os::audio::NullDeviceOptions options;
    options.maxChannels = 16;
    os::audio::SetNullDeviceOptions(options);
    ASSERT_EQ(f.driver->Acquire(true), 0);
    EXPECT_EQ(f.driver->OutputChannels(), 2);
    f.driver->Acquire(false);
    options.maxChannels = 6;
    os::audio::SetNullDeviceOptions(options);
    ASSERT_EQ(f.driver->Acquire(true), 0);
    EXPECT_EQ(f.driver->OutputChannels(), 6);
}

// Freewheel streaming: what the callback sees and what reaches the device.
struct Capture
{
    std::mutex mutex;
    std::vector<int16_t> samples;
    std::atomic<int> calls{0};
    std::atomic<int> badShape{0};
    std::atomic<int> sawInput{0};
    std::atomic<int32_t> lastRate{0};
};

void Sink(void* context, const int16_t* samples, uint32_t frames, uint32_t channels)
{
    auto* c = static_cast<Capture*>(context);
    std::lock_guard<std::mutex> lock(c->mutex);
    if (c->samples.size() < 200000)
        c->samples.insert(c->samples.end(), samples, samples + frames * channels);
}

void Generator(void*, int16_t* samples, uint32_t frames, uint32_t channels, uint64_t)
{
    for (uint32_t i = 0; i < frames * channels; ++i)
        samples[i] = 16384;
}

int32_t Callback(StreamBlock* block, int32_t, void* context, void*)
{
    auto* c = static_cast<Capture*>(context);
    c->lastRate.store(block->sampleRate);
    if (block->output.channels != 2 || block->output.frames != block->blockFrames)
        c->badShape.fetch_add(1);
    static const float pattern[4] = {0.5f, 1.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int32_t f = 0; f < block->blockFrames; ++f) {
        block->output.buffers[0][f] = pattern[f % 4];
        block->output.buffers[1][f] = 0.25f;
    }
    if (block->input.channels > 0 && block->input.buffers[0][0] == 0.5f)
        c->sawInput.fetch_add(1);
    c->calls.fetch_add(1);
    return 0;
}

void WaitForCalls(const Capture& c, int atLeast)
{
    while (c.calls.load() < atLeast)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(MmeDriverTest, FreewheelStreamingConvertsWithSaturationAndStopsCleanly)
{
    MmeFixture f(true);
    Capture capture;
    os::audio::NullDeviceOptions options;
    options.sink = &Sink;
    options.sinkContext = &capture;
    options.generator = &Generator;
    os::audio::SetNullDeviceOptions(options);
    ASSERT_EQ(f.driver->Acquire(true), 0);
    ASSERT_EQ(f.SetInt("BufferSize", 441), 0);
    DeviceListEntry input{};
    input.index = 0; // "Null Input"
    ASSERT_EQ(f.driver->SetProperty("AudioInDevice", &input, sizeof input), 0);
    f.driver->callback = &Callback;
    f.driver->context1 = &capture;
    ASSERT_EQ(f.driver->Prime(true), 0);
    WaitForCalls(capture, 6);

    // "SampleRate" while primed restarts streaming at the new rate.
    ASSERT_EQ(f.SetInt("SampleRate", 48000), 0);
    EXPECT_TRUE(f.driver->IsPrimed());
    const int before = capture.calls.load();
    WaitForCalls(capture, before + 3);
    EXPECT_EQ(capture.lastRate.load(), 48000);
    // The input device runs on its own clock: on a loaded machine its first buffer can come
    // after many output blocks, so wait for it (bounded) instead of counting blocks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (capture.sawInput.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ASSERT_EQ(f.driver->Prime(false), 0);
    const int stopped = capture.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(capture.calls.load(), stopped); // no callback after Prime off
    EXPECT_EQ(capture.badShape.load(), 0);
    EXPECT_GT(capture.sawInput.load(), 0); // the generator's 16384 arrives as 0.5

    std::lock_guard<std::mutex> lock(capture.mutex);
    size_t first = 0;
    while (first + 1 < capture.samples.size() && capture.samples[first + 1] != 8191)
        first += 2;
    ASSERT_LT(first + 8, capture.samples.size());
    const int16_t expected[4] = {16383, 32767, -32768, 0};
    for (int f4 = 0; f4 < 4; ++f4) {
        EXPECT_EQ(capture.samples[first + 2 * size_t(f4)], expected[f4]) << f4;
        EXPECT_EQ(capture.samples[first + 2 * size_t(f4) + 1], 8191);
    }
}

// On the render clock the device thread renders each block as it plays the last: the worker is
// never woken for a block, every pump's worth of blocks is rendered before the pump returns, and
// no block is rendered after Prime off.
TEST(MmeDriverTest, RenderClockBlocksRenderOnTheDeviceThread)
{
    // Declared before the driver, so that it is stopped before either goes.
    Capture capture;
    struct RenderClockOn
    {
        RenderClockOn() : pumping(os::SetGuiThread()) { os::audio::SetRenderClock(true); }
        ~RenderClockOn()
        {
            os::audio::SetRenderClock(false);
            os::ClearGuiThread();
        }
        bool pumping;
    };
    const RenderClockOn clock;
    ASSERT_TRUE(clock.pumping);
    MmeFixture f(true);
    ASSERT_EQ(f.driver->Acquire(true), 0);
    ASSERT_EQ(f.SetInt("BufferSize", 441), 0); // 10 ms blocks
    f.driver->callback = &Callback;
    f.driver->context1 = &capture;
    ASSERT_EQ(f.driver->Prime(true), 0);
    // The two silent blocks of the start play first; from then on each 10 ms is one block.
    for (int i = 1; i <= 50; ++i) {
        ASSERT_GE(OsPumpMessages(40), 0);
        ASSERT_GE(capture.calls.load(), 4 * i - 2) << "pump " << i;
        ASSERT_LE(capture.calls.load(), 4 * i) << "pump " << i;
    }
    EXPECT_EQ(f.driver->OutputWakeUps(), 0u);
    ASSERT_EQ(f.driver->Prime(false), 0);
    const int stopped = capture.calls.load();
    for (int i = 0; i < 5; ++i)
        OsPumpMessages(40);
    EXPECT_EQ(capture.calls.load(), stopped);
    EXPECT_EQ(capture.badShape.load(), 0);
}

// The worker held up in a block on a busy machine while the device keeps real time: the device
// plays silence until the block comes, and the blocks after it play that much later. That time
// is reported by "SkippedFrames": the blocks made and the frames reported add up to the time
// that passed, whether the hold lasts less than a block or many. The same when the device's own
// thread is held too (a process stopped, or a machine that runs neither thread for a while): it
// restarts its clock, and the time it skipped is not counted again as silence, however long the
// hold, wherever it falls.
TEST(MmeDriverTest, SilenceWhileTheWorkerIsHeldUpIsReportedAsLostTime)
{
    struct Gate
    {
        std::atomic<int> calls{0};
        std::atomic<int> holdAt{-1};
        std::atomic<bool> held{false};    // the hold began
        std::atomic<bool> holding{false}; // and has not ended
        std::atomic<bool> release{false};
    };
    auto gated = [](StreamBlock* block, int32_t, void* context, void*) -> int32_t {
        auto* gate = static_cast<Gate*>(context);
        for (int32_t k = 0; k < block->output.channels; ++k)
            for (int32_t f = 0; f < block->output.frames; ++f)
                block->output.buffers[k][f] = 0.25f;
        if (gate->calls.fetch_add(1) + 1 == gate->holdAt.load()) {
            gate->holding.store(true);
            gate->held.store(true);
            while (!gate->release.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            gate->holding.store(false);
        }
        return 0;
    };
    constexpr int64_t kPeriod = 5000000; // a little more than a 220-frame period at 44100 Hz
    const struct
    {
        int holdPeriods;   // the worker held while the device plays on
        int64_t deviceMs;  // then the device's thread held as well
        int afterPeriods;  // and the worker held on after that
    } holds[] = {{1, 0, 0}, {4, 0, 0}, {40, 0, 0}, {0, 600, 0}, {4, 600, 0}, {0, 600, 4}, {40, 17, 40}, {1, 1500, 1}};
    for (const auto& hold : holds) {
        const int holdPeriods = hold.holdPeriods;
        SCOPED_TRACE(testing::Message() << holdPeriods << " " << hold.deviceMs << " " << hold.afterPeriods);
        testsupport::SteppedAudioClock clock;
        os::audio::SetNullDeviceClock(&clock);
        {
            MmeFixture f;
            ASSERT_EQ(f.driver->Acquire(true), 0);
            ASSERT_EQ(f.SetInt("BufferSize", 441), 0);
            Gate gate;
            f.driver->callback = gated;
            f.driver->context1 = &gate;
            ASSERT_EQ(f.driver->Prime(true), 0);
            int64_t advanced = 0;
            // One period on, and the worker (unless held) given the time it needs to refill what
            // the device played.
            auto step = [&] {
                clock.WaitUntilParked();
                clock.Advance(kPeriod);
                advanced += kPeriod;
                clock.WaitUntilParked();
                while (!gate.holding.load() && !f.driver->OutputsQueued())
                    std::this_thread::yield();
            };
            for (int i = 0; i < 40; ++i)
                step();
            gate.holdAt.store(gate.calls.load() + 1);
            while (!gate.held.load())
                step();
            for (int i = 0; i < holdPeriods; ++i)
                step();
            if (hold.deviceMs > 0) {
                clock.WaitUntilParked();
                clock.Advance(hold.deviceMs * 1000000);
                advanced += hold.deviceMs * 1000000;
                clock.WaitUntilParked();
            }
            for (int i = 0; i < hold.afterPeriods; ++i)
                step();
            gate.release.store(true);
            for (int i = 0; i < 40; ++i)
                step();

            uint64_t skipped[2] = {};
            int32_t size = sizeof skipped;
            ASSERT_EQ(f.driver->GetProperty("SkippedFrames", skipped, &size), 0);
            ASSERT_EQ(f.driver->Prime(false), 0);
            // The two blocks queued silent at the start, the blocks made and the frames lost,
            // against the time that passed in frames: the worker renders a block ahead of the one
            // playing, and the device's period may have just begun.
            const int64_t passed = advanced * 441 / 10 / 1000000;
            const int64_t accounted = int64_t(2 + gate.calls.load()) * 441 + int64_t(skipped[1]);
            EXPECT_GE(accounted, passed - 220) << gate.calls.load() << " blocks, " << skipped[1] << " lost";
            EXPECT_LE(accounted, passed + 2 * 441 + 220) << gate.calls.load() << " blocks, " << skipped[1] << " lost";
            if (holdPeriods + hold.afterPeriods >= 4 || hold.deviceMs > 10) {
                EXPECT_GE(skipped[0], 1u);
                // The device's hold less the period it may have just begun.
                EXPECT_GE(skipped[1], uint64_t(std::max(holdPeriods + hold.afterPeriods - 3, 0)) * 220 +
                                          uint64_t(std::max<int64_t>(hold.deviceMs * 441 / 10 - 221, 0)));
            }
        }
        os::audio::SetNullDeviceClock(nullptr);
    }
}

} // namespace

// An ALSA that does not answer in time is listed as not answering; its MME entry chosen once ALSA
// answers asks again and is "default"'s own again, under the name the store keeps.
TEST(MmeDriverTest, AnAlsaNotAnsweringIsListedAndAskedAgainWhenChosen)
{
    AioEnvironment env;
    notara::test::HeldAlsa::Begin();
    testing::internal::CaptureStderr();
    DrvCreate(0x10001, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    notara::test::HeldAlsa::Release();
    MmeDriver* silent = nullptr;
    for (AudioDriver* d : GetDriverManager()->drivers)
        if (std::strcmp(static_cast<MmeDriver*>(d)->Name(), "MME ALSA (not answering)") == 0)
            silent = static_cast<MmeDriver*>(d);
    EXPECT_NE(said.find("ALSA did not answer within 2 s"), std::string::npos) << said;
    ASSERT_NE(silent, nullptr);
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    EXPECT_NE(device, int32_t(silent->id));

    // Whether the machine's own "default" then takes the formats asked does not matter here.
    silent->Acquire(true);
    EXPECT_STREQ(silent->Name(), "MME ALSA default");
    silent->Acquire(false);
    DrvDestroy();
    notara::test::HeldAlsa::End();
}

// A start asks each ALSA device once in its listing: the MME driver's probe of every rate and
// channel count (twice, as a device restored and then reset acquires it), the preferred output's
// query and the DirectSound drivers' capabilities are answered from what that one open learnt. A
// new listing asks again. The answers are the device's: mono and stereo at every rate, nothing
// wider.
TEST(MmeDriverTest, EachAlsaDeviceIsOpenedOnceForTheListingAndEveryFormatQuery)
{
    AioEnvironment env;
    os::EnableDeviceFamily(os::DeviceFamily::DirectSound, true);
    notara::test::CountingAlsa::Begin(true);
    for (int listing = 1; listing <= 2; ++listing) {
        SCOPED_TRACE(listing);
        DrvCreate(0x10001, nullptr);
        MmeDriver* alsa = nullptr;
        for (AudioDriver* d : GetDriverManager()->drivers)
            if (auto* mme = dynamic_cast<MmeDriver*>(d); mme != nullptr && std::strcmp(mme->Name(), "MME ALSA default") == 0)
                alsa = mme;
        ASSERT_NE(alsa, nullptr);
        for (int acquired = 0; acquired < 2; ++acquired) {
            ASSERT_EQ(alsa->Acquire(true), 0);
            EXPECT_EQ(alsa->OutputChannels(), 2);
            int32_t size = 0, kind = 0;
            ASSERT_EQ(DrvGetPropertyInfo("SampleRateList", int32_t(alsa->id), &size, &kind), 0);
            EXPECT_EQ(size, 8 + 4 * 10); // every rate probed
            alsa->Acquire(false);
        }
        EXPECT_EQ(os::audio::GetAudioDevice(os::audio::Direction::Output, os::audio::PreferredOutputDevice())->kind,
                  os::audio::DeviceKind::Alsa);
        os::wave::WaveFormat format;
        format.channels = 3;
        EXPECT_EQ(os::wave::WaveOutOpen(nullptr, 0, format, nullptr, true), os::wave::kWaveErrBadFormat);
        format.channels = 1;
        format.samplesPerSecond = 12345; // a rate of its own
        EXPECT_EQ(os::wave::WaveOutOpen(nullptr, 0, format, nullptr, true), os::wave::kWaveNoError);
        format.samplesPerSecond = 7999;
        EXPECT_EQ(os::wave::WaveOutOpen(nullptr, 0, format, nullptr, true), os::wave::kWaveErrBadFormat);
        EXPECT_EQ(os::wave::WaveInOpen(nullptr, 0, format, nullptr, true), os::wave::kWaveErrBadFormat);
        EXPECT_EQ(notara::test::CountingAlsa::Count("default", true), listing);
        EXPECT_EQ(notara::test::CountingAlsa::Count("default", false), listing);
        DrvDestroy();
    }
    notara::test::CountingAlsa::End();
}
