#include <gtest/gtest.h>

#include <algorithm>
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

// The host's song event: a running take times it by its clock.
AudioEvent SongEvent(uint64_t time, uint8_t status, int32_t slot = 0)
{
    AudioEvent e = MakeEvent(time, status, slot);
    e.onTakeClock = 1;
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

// A host whose first block starts a take, as the player's does once the recorder has taken its
// first block: the events it reads are kept with their frames counted from the take's start (the
// silence the take begins with, when its device took no audio for a while after the recording's
// start, among them).
class TakeHost : public AudioHost
{
public:
    explicit TakeHost(uint64_t startUs) : startUs_(startUs) {}

    void Process(float**, float**, int32_t, int32_t, int32_t frames) override
    {
        const size_t before = seen.size();
        int32_t frame = 0;
        for (;;) {
            MidiMessage m;
            int32_t next = -1;
            if (GetNextMidiEvent(frame, &m, &next))
                seen.push_back({int32_t(taken + m.frame), m.bytes[1], m.port});
            if (next < 0)
                break;
            frame = next;
        }
        if (taken == 0) {
            lead = int64_t(GetDeviceManager()->AnchorTakeClock(startUs_));
            for (size_t k = before; k < seen.size(); ++k)
                seen[k].frame += int32_t(lead);
            taken = lead;
        }
        taken += frames;
    }
    int32_t GetNumOutputs() override { return 2; }

    std::vector<SeenEvent> seen; // frame: from the take's start; status: the event's number
    int64_t taken = 0;
    int64_t lead = 0; // the silent frames the take began with

private:
    uint64_t startUs_;
};

// A device that asks for its periods in bursts, late at its start, with a gap or two of 2 s, or
// slower than real time: on the take's clock every event the host sent while the take ran lands at the frame
// its time gives, counted from the take's start, and the take keeps the song's spacing. The
// take starts at the recording's start, or at its first block's start when that is earlier; a
// first block that starts later (the device took nothing for 1.2 s after the recording's start,
// as a sound server does) begins the take with that time's frames, silent.
TEST(AudioDeviceManagerTest, OnTheTakesClockEventsLandAtTheirTimesFramesHoweverThePeriodsCome)
{
    constexpr int kBlock = 441; // 10 ms at 44100 Hz
    constexpr int kBlocks = 80;
    constexpr uint64_t c0 = 5000000; // the first block's clock: it spans 4990000..5000000 us
    struct Pattern
    {
        const char* name;
        uint64_t (*clock)(int block); // when the device asks for the block, after c0
    };
    const Pattern patterns[] = {
        {"steady", [](int b) { return uint64_t(10000 * b); }},
        {"late start", [](int b) { return uint64_t(b == 0 ? 0 : 300000 + 10000 * b); }},
        {"bursts of four", [](int b) { return uint64_t(40000 * ((b + 3) / 4)); }},
        {"a gap in the song", [](int b) { return uint64_t(10000 * b + (b >= 30 ? 250000 : 0)); }},
        {"slower than real time", [](int b) { return uint64_t(14000 * b); }},
        {"late start, then bursts", [](int b) { return uint64_t(b == 0 ? 0 : 200000 + 30000 * ((b + 2) / 3)); }},
        // A sound server that takes nothing for 2 s each time the device fell behind: the take
        // ends up 4 s behind real time.
        {"two stalls of 2 s", [](int b) { return uint64_t(10000 * b + (b >= 20 ? 2000000 : 0) + (b >= 50 ? 2000000 : 0)); }},
    };
    // The recording's start: well before the first block's start, before it, within it, at its
    // clock.
    const uint64_t starts[] = {c0 - 1200000, c0 - 50000, c0 - 3000, c0};
    for (const Pattern& pattern : patterns) {
        for (const uint64_t start : starts) {
            SCOPED_TRACE(std::string(pattern.name) + ", recording started at " + std::to_string(start));
            AioEnvironment env;
            TakeHost host(start);
            AudioDeviceManager& manager = *host.GetDeviceManager();
            manager.Init(nullptr);
            EventRing ring;
            TestBlock block(&ring, kBlock);
            const uint64_t takeStart = std::min(start, c0 - 10000);
            // The song: an event every 23 ms from 0.2 s after the take's start (once the take has
            // its first block, as a host starts its song), each sent when its time has come
            // (before the first block whose clock has reached it).
            std::vector<uint64_t> times;
            for (uint64_t t = std::max(takeStart + 200000, c0 + 50000); t < c0 + pattern.clock(kBlocks - 1);
                 t += 23000)
                times.push_back(t);
            size_t sent = 0;
            for (int b = 0; b < kBlocks; ++b) {
                const uint64_t clock = c0 + pattern.clock(b);
                for (; sent < times.size() && times[sent] <= clock; ++sent)
                    ring.Queue(SongEvent(times[sent], 0x90, 0));
                ring.clock.store(clock);
                AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
            }
            // Every event whose frame the take reached, in order, at its frame.
            size_t due = 0;
            while (due < times.size() && int64_t((times[due] - takeStart) * 441 / 10000) < host.taken)
                ++due;
            ASSERT_EQ(host.seen.size(), due);
            for (size_t k = 0; k < due; ++k)
                EXPECT_EQ(host.seen[k].frame, int32_t((times[k] - takeStart) * 441 / 10000)) << "event " << k;
            EXPECT_EQ(host.lead, start < c0 - 10000 ? int64_t((c0 - 10000 - start) * 441 / 10000) : 0);
            ASSERT_TRUE(manager.GetTakeClockStart(nullptr));

            // The take's end: the events follow the device's blocks again.
            manager.EndTakeClock();
            EXPECT_FALSE(manager.GetTakeClockStart(nullptr));
            AudioEvent left;
            while (ring.events.TryPop(left)) {
            }
            const uint64_t clock = c0 + pattern.clock(kBlocks - 1) + 10000;
            ring.Queue(MakeEvent(clock - 5000, 0x80, 1));
            ring.clock.store(clock);
            host.seen.clear();
            const int64_t before = host.taken;
            AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
            ASSERT_EQ(host.seen.size(), 1u);
            EXPECT_EQ(host.seen[0].frame - before, 220);
            manager.Stop();
        }
    }
}

// A device stopped and started again within the take (a reset: 0.4 s without blocks, then its
// counter from 0), at the take's start, in its middle, or with the song's events due in the gap:
// the take's clock counts the gap lost and goes on in real time, so the song's events after it
// land at the frames their times give less the gap (never later by it), those due in the gap at
// the first block after it; the lost frames are told.
TEST(AudioDeviceManagerTest, OnTheTakesClockARestartLosesItsGapAndTheEventsAfterItKeepRealTime)
{
    constexpr int kBlock = 441;
    constexpr int kBlocks = 80;
    constexpr uint64_t c0 = 5000000;
    constexpr uint64_t kGap = 400000;
    for (const int restartAt : {1, 30, 60}) {
        SCOPED_TRACE("restart at block " + std::to_string(restartAt));
        AioEnvironment env;
        TakeHost host(c0 - 10000);
        AudioDeviceManager& manager = *host.GetDeviceManager();
        manager.Init(nullptr);
        EventRing ring;
        TestBlock block(&ring, kBlock);
        const uint64_t takeStart = c0 - 10000;
        auto clockOf = [&](int b) { return c0 + uint64_t(10000 * b) + (b >= restartAt ? kGap : 0); };
        std::vector<uint64_t> times;
        for (uint64_t t = takeStart + 5000; t < clockOf(kBlocks - 1); t += 23000)
            times.push_back(t);
        size_t sent = 0;
        for (int b = 0; b < kBlocks; ++b) {
            if (b == restartAt)
                manager.PrimeDevice(manager.GetAudioDevice(), true);
            const uint64_t clock = clockOf(b);
            for (; sent < times.size() && times[sent] <= clock; ++sent)
                ring.Queue(SongEvent(times[sent], 0x90, 0));
            ring.clock.store(clock);
            AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
        }
        // The gap: the frames from the take's start to the restart's first block, less the blocks
        // taken before it.
        const int64_t due = int64_t((clockOf(restartAt) - 10000 - takeStart) * 441 / 10000);
        const int64_t lost = due - int64_t(restartAt) * kBlock;
        uint64_t told = 0;
        ASSERT_TRUE(manager.GetTakeClockStart(nullptr, &told));
        EXPECT_EQ(int64_t(told), lost);
        std::vector<int32_t> expected;
        for (const uint64_t t : times) {
            const int64_t at = int64_t((t - takeStart) * 441 / 10000);
            const int64_t frame = at < int64_t(restartAt) * kBlock ? at : std::max(at, due) - lost;
            if (frame < host.taken)
                expected.push_back(int32_t(frame));
        }
        ASSERT_EQ(host.seen.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(host.seen[k].frame, expected[k]) << "event " << k;
        manager.Stop();
    }
}

// A take far behind real time (its device asked for nothing for half a second longer than the
// hold limit after the first block): a live event (a MIDI input, the keyboard panel) lands by the
// block's clock as without a take, and a song event waits for the take's frame at most the hold
// limit past the block's clock.
TEST(AudioDeviceManagerTest, OnTheTakesClockALiveEventIsNeverHeldAndASongEventOnlyUpToTheLimit)
{
    constexpr int kBlock = 441;
    constexpr uint64_t c0 = 5000000;
    constexpr uint64_t kLate = uint64_t(AudioDeviceManager::kTakeHoldMs) * 1000 + 500000;
    for (const bool song : {false, true}) {
        SCOPED_TRACE(song ? "a song event" : "a live event");
        AioEnvironment env;
        TakeHost host(c0 - 10000);
        AudioDeviceManager& manager = *host.GetDeviceManager();
        manager.Init(nullptr);
        EventRing ring;
        TestBlock block(&ring, kBlock);
        // Blocks 1.. come kLate late, then steadily: the event is sent 5 ms into block 1's span
        // on the events' clock.
        const uint64_t sentAt = c0 + kLate + 5000;
        for (int b = 0; b < int(kLate / 10000) + 200 && host.seen.empty(); ++b) {
            const uint64_t clock = c0 + (b == 0 ? 0 : kLate + uint64_t(10000 * b));
            if (b == 2)
                ring.Queue(song ? SongEvent(sentAt, 0x90, 1) : MakeEvent(sentAt, 0x90, 1));
            ring.clock.store(clock);
            AudioDeviceManager::OnAudioBlock(&block.block, 0, &manager, &manager);
        }
        ASSERT_EQ(host.seen.size(), 1u);
        // By the block clock: block 2 spans from kLate + 10 ms after c0, 5 ms (220 frames) after
        // the event, which lands at its first frame; held, the limit counts from those 5 ms before.
        const int64_t byBlock = 2 * kBlock;
        const int64_t limit = AudioDeviceManager::kTakeHoldMs * 44100 / 1000;
        if (song)
            EXPECT_NEAR(host.seen[0].frame, byBlock - 220 + limit, 2);
        else
            EXPECT_EQ(host.seen[0].frame, byBlock);
        manager.Stop();
    }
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
