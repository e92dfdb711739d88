#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "aio/EventRing.h"
#include "os/DeviceFamilies.h"
#include "os/DeviceProbe.h"
#include "tests/aio/AioTestSupport.h"
#include "tests/common/ScriptedPresenter.h"

namespace {

using notara::test::AioEnvironment;
using notara::test::ScriptedDialogs;

struct SeenEvent
{
    int32_t frame;
    uint8_t status;
    int32_t port;
};

// A host that walks the block's events the way the engine does and maps its two outputs.
class EventHost : public AudioHost
{
public:
    void Process(float**, float** outputs, int32_t, int32_t outputCount, int32_t frames) override
    {
        int32_t frame = 0;
        for (;;) {
            MidiMessage m;
            int32_t next = -1;
            if (GetNextMidiEvent(frame, &m, &next))
                seen.push_back({m.frame, m.bytes[0], m.port});
            if (next < 0)
                break;
            frame = next;
        }
        mapped = MapOutputBuffers(outputs, outputCount);
        (void)frames;
    }
    int32_t GetNumOutputs() override { return 3; }

    std::vector<SeenEvent> seen;
    float** mapped = nullptr;
};

AudioEvent MakeEvent(uint64_t time, uint8_t status, int32_t slot = 0, int32_t length = 3)
{
    AudioEvent e;
    e.length = length;
    e.slot = slot;
    e.bytes[0] = status;
    e.bytes[1] = 60;
    e.bytes[2] = 100;
    e.time = time;
    return e;
}

struct TestBlock
{
    explicit TestBlock(EventRing* ring, int frames = 441)
        : a(size_t(frames)), b(size_t(frames))
    {
        pointers[0] = a.data();
        pointers[1] = b.data();
        block.blockFrames = frames;
        block.sampleRate = 44100;
        block.output.frames = frames;
        block.output.channels = 2;
        block.output.buffers = pointers;
        block.output.channelNumbers = numbers;
        block.ring = ring;
    }
    std::vector<float> a, b;
    float* pointers[2];
    int32_t numbers[2] = {0, 1};
    StreamBlock block;
};

TEST(AudioDeviceManagerTest, RingEventsArriveAtTheirFramesOrStayForLaterBlocks)
{
    AioEnvironment env;
    EventHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    EventRing ring;
    ring.clock.store(1000000); // block of 441 frames at 44100 Hz spans 990000..1000000 us
    ring.Queue(MakeEvent(980000, 0x90));        // before the block: frame 0
    ring.Queue(MakeEvent(995000, 0x80));        // 5 ms in: frame 220
    ring.Queue(MakeEvent(995000, 0xF0, 0, 6));  // long record: skipped and consumed
    ring.Queue(MakeEvent(995000, 0xF8));        // clock: the tracker sees it, the engine too
    ring.Queue(MakeEvent(1000000, 0xB0, 3));    // at the ring clock: next block
    TestBlock block(&ring);
    AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
    ASSERT_EQ(host.seen.size(), 3u);
    EXPECT_EQ(host.seen[0].frame, 0);
    EXPECT_EQ(host.seen[0].status, 0x90);
    EXPECT_EQ(host.seen[1].frame, 220);
    EXPECT_EQ(host.seen[1].status, 0x80);
    EXPECT_EQ(host.seen[2].status, 0xF8);

    // Next block: the held-back event arrives at frame 0 with its port.
    ring.clock.store(1010000);
    host.seen.clear();
    AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_EQ(host.seen[0].status, 0xB0);
    EXPECT_EQ(host.seen[0].frame, 0);
    EXPECT_EQ(host.seen[0].port, 3);
    manager.Stop();
}

TEST(AudioDeviceManagerTest, RewindReReadsTheBlockAndBadKindsOrRatesDeliverNothing)
{
    AioEnvironment env;
    EventHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    EventRing ring;
    ring.clock.store(1000000);
    TestBlock block(&ring);
    AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
    ring.Queue(MakeEvent(999000, 0x90));
    MidiMessage m;
    int32_t next = 0;
    ASSERT_EQ(manager.GetNextEvent(0, &m, 1, &next), 0); // frame 396, asked at 0
    EXPECT_EQ(next, 396);
    ASSERT_EQ(manager.GetNextEvent(396, &m, 1, &next), 1);
    EXPECT_EQ(m.size, 40);
    EXPECT_EQ(m.type, 4);
    EXPECT_EQ(m.time, 999u);
    EXPECT_EQ(manager.GetNextEvent(396, &m, 1, &next), 0);
    manager.RewindEvents();
    EXPECT_EQ(manager.GetNextEvent(396, &m, 1, &next), 1);
    EXPECT_EQ(manager.GetNextEvent(0, &m, 2, &next), 0); // kind 2 is no event kind
    EXPECT_EQ(next, -1);
    manager.RewindEvents();
    manager.SetSampleRate(0); // a device rate of 0 must not divide by zero
    EXPECT_EQ(manager.GetNextEvent(396, &m, 1, &next), 0);
    EXPECT_EQ(next, -1);
    manager.Stop();
}

TEST(AudioDeviceManagerTest, QueueEventNeedsAKnownRingAndCountsDrops)
{
    AioEnvironment env;
    EventHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    EventRing ring;
    manager.QueueEvent(MakeEvent(0, 0x90)); // no ring known yet: dropped
    TestBlock block(&ring);
    AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
    for (int i = 0; i < 5000; ++i)
        manager.QueueEvent(MakeEvent(0, 0x90));
    EXPECT_EQ(ring.dropped.load(), 904u);
    int delivered = 0;
    AudioEvent e;
    while (ring.events.TryPop(e))
        ++delivered;
    EXPECT_EQ(delivered, 4096);
    manager.Stop();
}

TEST(AudioDeviceManagerTest, PreferencesOfTheFirstStartAndOfASecondInstance)
{
    AioEnvironment env;
    {
        EventHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        EXPECT_EQ(manager.PreferenceKey("SampleRate"), "QK SampleRate");
        testing::internal::CaptureStderr();
        manager.Init(nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(manager.WritePreferences(), -1); // no device open: nothing written
        bool found = true;
        AioEnvironment::ReadInt("QK SampleRate", 0, &found);
        EXPECT_FALSE(found);
        // With only the null output, it plays without a dialog (and is not stored).
        EXPECT_EQ(manager.RestoreDevice(), 1);
        EXPECT_TRUE(manager.IsRunning());
        // Chosen in the Audio Setup dialog, it is stored with its settings.
        ASSERT_EQ(manager.AcquireDevice(manager.GetAudioDevice(), true), 1);
        EXPECT_EQ(manager.WritePreferences(), 0);
        EXPECT_EQ(AioEnvironment::ReadText("QK AudioDevice"), "MME Null Output");
        EXPECT_EQ(AioEnvironment::ReadInt("QK SampleRate", 0), 44100);
        EXPECT_EQ(AioEnvironment::ReadInt("QK OutputChannel 0", 0), -1);
        EXPECT_EQ(AioEnvironment::ReadText("QK AudioInputDevice", &found), "no device");
        manager.Stop();
    }
    {
        EventHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        EXPECT_EQ(manager.GetInstanceNumber(), 1);
        EXPECT_EQ(manager.PreferenceKey("SampleRate"), "QK 1 SampleRate");
        testing::internal::CaptureStderr();
        manager.Init(nullptr);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(manager.GetMidiDevice(), -1);
        bool found = true;
        AioEnvironment::ReadText("QK 1 AudioDevice", &found);
        EXPECT_FALSE(found);
        manager.Stop();
    }
}

// While ALSA does not answer, a first start plays the null output without storing it (it would
// keep every later start off the sound card) and says why; the next start that finds ALSA
// answering prefers its "default" (stored once it has started).
TEST(AudioDeviceManagerTest, AFirstStartWhileAlsaDoesNotAnswerStoresNoDevice)
{
    AioEnvironment env;
    notara::test::HeldAlsa::Begin();
    {
        EventHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        testing::internal::CaptureStderr();
        manager.Init(nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("no audio device is stored, and ALSA's \"default\" did not answer within 2 s: this run "
                            "plays through \"MME Null Output\""),
                  std::string::npos)
            << said;
        bool found = true;
        AioEnvironment::ReadText("QK AudioDevice", &found);
        EXPECT_FALSE(found);
        EXPECT_EQ(manager.RestoreDevice(), 1);
        EXPECT_TRUE(manager.IsRunning());
        std::string name;
        manager.GetDeviceName(manager.GetAudioDevice(), name);
        EXPECT_EQ(name, "MME Null Output");
        manager.Stop();
    }
    notara::test::HeldAlsa::Release();
    // ALSA answers: the question the first start left behind returns (on its own thread, soon).
    for (int i = 0; i < 500 && os::DeviceProbeOf(os::DeviceFamily::AlsaPcm).LeftBehind(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(os::DeviceProbeOf(os::DeviceFamily::AlsaPcm).LeftBehind());
    {
        EventHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        testing::internal::CaptureStderr();
        manager.Init(nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(os::audio::GetAudioDevice(os::audio::Direction::Output, os::audio::PreferredOutputDevice())->productName,
                     "ALSA default");
        manager.Stop();
        notara::test::HeldAlsa::End();
    }
}

// A first start that finds no device of the machine that plays (ALSA asked or not, its "default"
// refused) plays the null output and says so in one line naming ALSA's "default" and the cause;
// nothing of it is stored, whether by a second start or by the write a device's reset makes, so
// that the start that finds "default" opening seeds it. A device chosen in the Audio Setup dialog
// is stored.
TEST(AudioDeviceManagerTest, AFirstStartThatFindsNoDeviceSaysSoAndStoresNothing)
{
    struct Case
    {
        bool alsa; // ALSA asked (its "default" refused) or not
        const char* cause;
    };
    const Case cases[] = {
        {false, "no audio device of this machine plays 16-bit stereo at 44100 Hz"},
        {true, "ALSA's \"default\" does not open (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        AioEnvironment env;
        if (c.alsa)
            notara::test::CountingAlsa::Begin(false);
        const auto stored = [&env] {
            VT::PXL::GetRegistryStore()->Flush();
            std::ifstream file(env.UserFile(), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), {});
        };
        AioEnvironment::WriteInt("QK 1 SampleRate", 48000); // another instance's: untouched
        const std::string before = stored();
        ASSERT_FALSE(before.empty());
        for (int start = 0; start < 2; ++start) {
            EventHost host;
            AudioDeviceManager& manager = *host.GetDeviceManager();
            testing::internal::CaptureStderr();
            manager.Init(nullptr);
            EXPECT_EQ(manager.RestoreDevice(), 1);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(said, std::string("aio_tests: no audio device is stored, and ") + c.cause +
                                ": this run plays through \"MME Null Output\" and stores no device (the Audio Setup "
                                "dialog chooses one)\n");
            EXPECT_TRUE(manager.IsRunning());
            std::string name;
            manager.GetDeviceName(manager.GetAudioDevice(), name);
            EXPECT_EQ(name, "MME Null Output");
            // What a reset of the device writes, and a device restored again.
            EXPECT_EQ(manager.WritePreferences(), 0);
            EXPECT_EQ(manager.RestoreDevice(), 1);
            EXPECT_EQ(manager.WritePreferences(), 0);
            EXPECT_EQ(stored(), before) << "start " << start;
            manager.Stop();
            AudioDeviceManager::SetNextInstanceNumber(0);
        }
        if (c.alsa) {
            // The sound server answers the listing, then stops answering before the stream opens:
            // nothing is stored before the device has started, and the run plays the null output
            // with one line naming the device.
            notara::test::CountingAlsa::Begin(true);
            EventHost host;
            AudioDeviceManager& manager = *host.GetDeviceManager();
            testing::internal::CaptureStderr();
            manager.Init(nullptr);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(stored(), before);
            notara::test::CountingAlsa::SetOpens(false);
            notara::test::ScriptedPresenter boxes;
            testing::internal::CaptureStderr();
            EXPECT_EQ(manager.RestoreDevice(), 1);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find("aio_tests: no audio device is stored, and \"MME ALSA default\" would not start: this "
                                "run plays through \"MME Null Output\" and stores no device (the Audio Setup dialog "
                                "chooses one)\n"),
                      std::string::npos)
                << said;
            std::string name;
            manager.GetDeviceName(manager.GetAudioDevice(), name);
            EXPECT_EQ(name, "MME Null Output");
            EXPECT_EQ(manager.WritePreferences(), 0);
            EXPECT_EQ(stored(), before);
            EXPECT_EQ(notara::test::CountingAlsa::Count("default", true), 2); // the listing and the stream
            manager.Stop();
            notara::test::CountingAlsa::End();
            AudioDeviceManager::SetNextInstanceNumber(0);
            continue;
        }
        // Chosen in the Audio Setup dialog, the null output is stored.
        EventHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        testing::internal::CaptureStderr();
        manager.Init(nullptr);
        ASSERT_EQ(manager.RestoreDevice(), 1);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(manager.AcquireDevice(manager.GetAudioDevice(), false), 1);
        ASSERT_EQ(manager.AcquireDevice(manager.GetAudioDevice(), true), 1);
        EXPECT_EQ(manager.WritePreferences(), 0);
        EXPECT_EQ(AioEnvironment::ReadText("QK AudioDevice"), "MME Null Output");
        manager.Stop();
    }
}

TEST(AudioDeviceManagerTest, StoredValuesAreCheckedAndNeverReseeded)
{
    struct Case
    {
        const char* stored; // null: absent
        int rate;
        int expectedRate;
    };
    const Case cases[] = {{"", 0, 44100}, {"MME Elsewhere", 500000, 44100}, {"MME Null Output", 48000, 48000}};
    for (const Case& c : cases) {
        AioEnvironment env;
        AioEnvironment::WriteText("QK AudioDevice", c.stored);
        AioEnvironment::WriteInt("QK SampleRate", c.rate);
        AioEnvironment::WriteInt("QK OutputChannel 0", 77);
        AioEnvironment::WriteInt("QK OutputChannel 1", 1);
        AioEnvironment::WriteInt("QK InputChannel 3", -5);
        EventHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        manager.Init(nullptr);
        EXPECT_EQ(AioEnvironment::ReadText("QK AudioDevice"), c.stored);
        const int32_t restored = manager.RestoreDevice();
        if (std::strcmp(c.stored, "MME Null Output") == 0) {
            EXPECT_EQ(restored, 1);
            EXPECT_EQ(manager.GetDeviceSampleRate(), c.expectedRate);
            EXPECT_EQ(manager.OutputChannelMap()[0], -1);
            EXPECT_EQ(manager.OutputChannelMap()[1], 1);
            EXPECT_EQ(manager.InputChannelMap()[3], -1);
        } else {
            EXPECT_EQ(restored, 0) << c.stored;
        }
        manager.Stop();
    }
}

// On the render clock (a freewheel render) only the null outputs are listed and there is no device
// to choose: any other stored device, the preferred one ("") or none plays on "MME Null Output" at
// its own rate with the stored routing, nothing is said of the stored device, and the store stays
// as it was (no seed, nothing written back) for the next real-time start. A stored null output
// keeps its stored rate.
TEST(AudioDeviceManagerTest, OnTheRenderClockEveryStoredDevicePlaysAndStaysStored)
{
    struct RenderClockOn
    {
        RenderClockOn() { os::audio::SetRenderClock(true); }
        ~RenderClockOn() { os::audio::SetRenderClock(false); }
    };
    struct Case
    {
        const char* stored; // null: no device stored
        int expectedRate;
    };
    const Case cases[] = {
        {nullptr, 44100}, {"", 44100}, {"MME Gone Card", 44100}, {"JACK", 44100}, {"MME Null Output", 48000}};
    for (const Case& c : cases) {
        const std::string what = c.stored != nullptr ? std::string("\"") + c.stored + "\"" : "none";
        AioEnvironment env(true);
        RenderClockOn clock;
        if (c.stored != nullptr)
            AioEnvironment::WriteText("QK AudioDevice", c.stored);
        AioEnvironment::WriteInt("QK SampleRate", 48000);
        AioEnvironment::WriteInt("QK OutputChannel 0", 1);
        AioEnvironment::WriteInt("QK OutputChannel 1", 0);
        EventHost host;
        AudioDeviceManager& manager = *host.GetDeviceManager();
        testing::internal::CaptureStderr();
        manager.Init(nullptr);
        EXPECT_EQ(manager.RestoreDevice(), 1) << what;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("audio device"), std::string::npos) << what << ": " << said;
        std::string name;
        manager.GetDeviceName(manager.GetAudioDevice(), name);
        EXPECT_EQ(name, "MME Null Output") << what;
        EXPECT_EQ(manager.GetDeviceSampleRate(), c.expectedRate) << what;
        EXPECT_EQ(manager.OutputChannelMap()[0], 1) << what;
        EXPECT_EQ(manager.OutputChannelMap()[1], 0) << what;
        EXPECT_EQ(manager.WritePreferences(), 0) << what;
        bool found = false;
        const std::string device = AioEnvironment::ReadText("QK AudioDevice", &found);
        EXPECT_EQ(found, c.stored != nullptr) << what;
        if (c.stored != nullptr) {
            EXPECT_EQ(device, c.stored);
        }
        EXPECT_EQ(AioEnvironment::ReadInt("QK SampleRate", 0), 48000) << what;
        manager.Stop();
    }
}

TEST(AudioDeviceManagerTest, RestoreDeviceReportsAFailedStart)
{
    AioEnvironment env;
    notara::test::ScriptedPresenter messages;
    os::audio::NullDeviceOptions options;
    options.refuseOpen = true;
    os::audio::SetNullDeviceOptions(options);
    EventHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    EXPECT_EQ(manager.RestoreDevice(), 0);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown[0].text.rfind("Could not open MME output device !\n", 0), 0u);
    manager.Stop();
}

TEST(AudioDeviceManagerTest, MapOutputBuffersFollowsTheChannelMap)
{
    AioEnvironment env;
    EventHost host;
    AudioDeviceManager& manager = *host.GetDeviceManager();
    manager.Init(nullptr);
    // Host channels 0 and 1 both on device port 1; channel 2 on a port the block lacks.
    int32_t map[32];
    for (int32_t& m : map)
        m = -1;
    map[0] = 1;
    map[1] = 1;
    map[2] = 5;
    manager.ApplyChannelMap(-1, map, 32, true);
    TestBlock block(nullptr);
    AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
    ASSERT_NE(host.mapped, nullptr);
    EXPECT_EQ(host.mapped[0], block.b.data());
    EXPECT_EQ(host.mapped[1], block.b.data());
    EXPECT_EQ(host.mapped[2], nullptr);
    manager.Stop();
}

class LoadManager : public AudioDeviceManager
{
public:
    LoadManager() : AudioDeviceManager(nullptr) {}
    void SetLoad(float load) { cpuLoad_.store(load); }
};

TEST(AudioHostTest, CpuLoadIsTruncatedAndTheHeadlessSetupCancels)
{
    AioEnvironment env;
    auto* manager = new LoadManager;
    AudioHost host(manager);
    manager->SetLoad(95.9f);
    EXPECT_EQ(host.GetCpuLoad(), 95);

    host.Init(nullptr);
    ScriptedDialogs dialogs(os::kDialogCancel);
    EXPECT_EQ(host.ShowSetupDialog(nullptr, 0, nullptr), 0);
    ASSERT_EQ(dialogs.titles.size(), 1u);
    EXPECT_EQ(dialogs.titles[0], "Audio Setup");
    // Cancel restored the saved (seeded) device.
    EXPECT_NE(manager->GetAudioDevice(), -1);
    EXPECT_TRUE(manager->IsRunning());
    host.Stop();
}

} // namespace
