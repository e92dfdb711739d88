#include "tests/player/PlayerFixture.h"

#include <pthread.h>

#include <cstring>

#include "aio/AudioDeviceManager.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/LockAudit.h"
#include "tests/stream/WavCheck.h"

namespace notara::test {
namespace {

// Delivers scripted events as the device manager's ring would: in frame order, each answer
// naming the frame of the next event or -1.
class ScriptedEvents : public AudioDeviceManager
{
public:
    using AudioDeviceManager::AudioDeviceManager;
    int32_t GetNextEvent(int32_t frame, MidiMessage* out, int32_t, int32_t* next) override
    {
        *next = -1;
        if (index >= events.size())
            return 0;
        const MidiMessage& event = events[index];
        *next = event.frame;
        if (event.frame != frame)
            return 0;
        *out = event;
        ++index;
        *next = index < events.size() ? events[index].frame : -1;
        return 1;
    }
    std::vector<MidiMessage> events;
    size_t index = 0;
};

MidiMessage Short(uint8_t status, uint8_t data1, uint8_t data2, int32_t port, int32_t frame)
{
    MidiMessage message;
    message.bytes[0] = status;
    message.bytes[1] = data1;
    message.bytes[2] = data2;
    message.port = port;
    message.frame = frame;
    return message;
}

class PlayerHostTest : public PlayerFixture
{
protected:
    static constexpr int kChannels = 2;
    static constexpr int kFrames = 1200;

    void SetUp() override
    {
        PlayerFixture::SetUp();
        WritePatch("Demo", 1);
        for (auto& channel : buffers)
            channel.assign(kFrames, 0.0f);
        for (int k = 0; k < kChannels; ++k)
            outputs[k] = buffers[k].data();
    }

    void Block(int32_t frames = kFrames, int32_t count = kChannels)
    {
        Host().Process(nullptr, outputs, 0, count, frames);
    }

    // A slot whose reverb runs and is wanted, last active and released at the given times (ms).
    void RunningReverb(int32_t slot, uint64_t activeMs, uint64_t releasedMs, bool wanted = true)
    {
        ASSERT_EQ(player->LoadSlot(slot, 1), 1);
        GiveReverb(slot);
        Engine().SetParameter(slot, 236, ParamValue::Flag(0), -1, -1, 0);
        player->slots[slot].reverbWanted = wanted;
        player->slots[slot].lastActiveTime = activeMs * 1000;
        player->slots[slot].lastReleaseTime = releasedMs * 1000;
    }

    std::vector<float> buffers[kChannels];
    float* outputs[kChannels] = {};
};

TEST_F(PlayerHostTest, LongBlocksRenderInChunksOf512)
{
    Block();
    EXPECT_EQ(Host().chunks, (std::vector<int32_t>{512, 512, 176}));
    ASSERT_EQ(Host().chunkChannels.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Host().chunkChannels[i][0], outputs[0] + 512 * i);
        EXPECT_EQ(Host().chunkChannels[i][1], outputs[1] + 512 * i);
    }
    EXPECT_EQ(numOutStereo, 1); // in use; the configured outputs stay 16
    EXPECT_EQ(Host().GetNumOutputs(), 16);

    Host().chunks.clear();
    Block(512);
    Block(0);
    EXPECT_EQ(Host().chunks, (std::vector<int32_t>{512}));
}

TEST_F(PlayerHostTest, PortNames)
{
    char text[64];
    const struct
    {
        int32_t stereo, mono, index;
        const char* expected;
    } cases[] = {
        {8, 0, 0, "PlexonPlayer [1/2] Left Out"},
        {8, 0, 1, "PlexonPlayer [1/2] Right Out"},
        {8, 0, 2, "PlexonPlayer [3/4] Left Out"},
        {8, 0, 15, "PlexonPlayer [15/16] Right Out"},
        {1, 1, 2, "PlexonPlayer [3] Out"},
    };
    for (const auto& c : cases) {
        configuredOutStereo = c.stereo;
        configuredOutMono = c.mono;
        Host().GetOutputPortName(c.index, text, sizeof text);
        EXPECT_STREQ(text, c.expected);
    }
    configuredOutStereo = 8;
    configuredOutMono = 0;
    Host().GetInputPortName(0, text, sizeof text);
    EXPECT_STREQ(text, "PlexonPlayer [1] In");
}

TEST_F(PlayerHostTest, EventsReachTheEngineWithoutOutputs)
{
    ASSERT_EQ(player->LoadSlot(3, 1), 1);
    ScriptedEvents events(&Host());
    events.events = {Short(0x93, 60, 100, 3, 0), Short(0x90, 64, 100, 0xFF, 7)};
    AudioDeviceManager* own = Host().GetDeviceManager();
    Host().SetDeviceManager(&events);
    Block(512, 0);
    Host().SetDeviceManager(own);
    EXPECT_TRUE(Host().chunks.empty());
    EXPECT_EQ(events.index, 2u);
    EXPECT_EQ(Engine().CountVoices(3), 1); // port 3: channel 4
    EXPECT_EQ(Engine().CountVoices(0), 0); // port 0xFF: channel 1 from the status, empty slot
}

TEST_F(PlayerHostTest, IdleReverbsAreBypassedAfterSevenSeconds)
{
    g_fakeMilliseconds = 10000;
    RunningReverb(3, 10000, 0);
    RunningReverb(4, 10000, 0, false); // not wanted: never touched
    g_fakeMilliseconds = 16500;
    Block(512);
    EXPECT_EQ(ReverbBypass(3), 0);

    // Sounding voices keep it.
    const HostMidiEvent note{3, 0x90, 60, 100, 0, 0};
    player->PlayMidi(&note);
    Engine().NoteOn(4, 60, 100, 0, 0, -1, 0);
    ASSERT_GT(Engine().CountVoices(3), 0);
    g_fakeMilliseconds = 17500;
    Block(512);
    EXPECT_EQ(ReverbBypass(3), 0);

    Engine().ReleaseVoices(-1, -1);
    for (int i = 0; i < 20 && Engine().CountVoices(3) > 0; ++i)
        Block(512);
    ASSERT_EQ(Engine().CountVoices(3), 0);
    g_fakeMilliseconds = 17500 + 7500;
    Block(512);
    EXPECT_EQ(ReverbBypass(3), 1);
    EXPECT_EQ(ReverbBypass(4), 0);
}

TEST_F(PlayerHostTest, HighLoadBypassesTheReverbReleasedFirstOnePerBlock)
{
    g_fakeMilliseconds = 10000;
    RunningReverb(3, 10000, 3000);
    RunningReverb(5, 10000, 2000);
    RunningReverb(7, 10000, 4000);
    RunningReverb(9, 10000, 1000, false);
    Host().cpuLoad = 85;
    Block(512);
    EXPECT_EQ(ReverbBypass(5), 1);
    EXPECT_EQ(ReverbBypass(3), 0);
    EXPECT_EQ(ReverbBypass(7), 0);
    Block(512);
    EXPECT_EQ(ReverbBypass(3), 1);
    EXPECT_EQ(ReverbBypass(7), 0);
    Host().cpuLoad = 80; // not above ReverbMinDisableLevel
    Block(512);
    EXPECT_EQ(ReverbBypass(7), 0);
    EXPECT_EQ(ReverbBypass(9), 0);
}

// Reads a 16-bit stereo WAV written by the recorder (data at byte 112) and prints the peak of
// each channel.
CommandResult ChannelPeaks(const std::string& path)
{
    static const char* script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()[112:]\n"
        "s=struct.unpack('<%dh'%(len(d)//2),d)\n"
        "print(max(abs(x) for x in s[0::2]),max(abs(x) for x in s[1::2]))\n";
    return RunCommand(Python3() + " -c \"$(cat <<'PYEOF'\n" + std::string(script) + "PYEOF\n)\" '" + path + "'");
}

TEST_F(PlayerHostTest, AnUnmappedLeftOutputIsRecordedAsSilence)
{
    ASSERT_EQ(player->LoadSlot(0, 1), 1);
    const std::string path = dir.File("unmapped.wav");
    player->PrepareRecord(path.c_str(), 0);
    ASSERT_EQ(player->StartRecord(), 1);
    Engine().NoteOn(1, 60, 127, 0, 0, -1, 0);
    Host().unmapped[0] = true;
    for (int i = 0; i < 4; ++i)
        Block();
    EXPECT_EQ(player->StopRecord(), 0);
    // The unmapped channel renders into one 512-frame scratch that never advances.
    ASSERT_EQ(Host().chunkChannels.size(), 12u);
    for (const auto& chunk : Host().chunkChannels) {
        EXPECT_EQ(chunk[0], Host().chunkChannels[0][0]);
        EXPECT_NE(chunk[0], outputs[0]);
    }

    const CommandResult check = PythonWavCheck(path);
    EXPECT_EQ(check.output, OkLine(4 * kFrames)) << check.output;
    const CommandResult peaks = ChannelPeaks(path);
    ASSERT_EQ(peaks.exitCode, 0) << peaks.output;
    EXPECT_EQ(peaks.output.substr(0, 2), "0 ") << peaks.output;
    EXPECT_NE(peaks.output, "0 0\n");
}

// Destroying the player while it records leaves a complete file.
TEST_F(PlayerHostTest, DestroyingThePlayerWhileRecordingFinishesTheFile)
{
    ASSERT_EQ(player->LoadSlot(0, 1), 1);
    const std::string path = dir.File("take");
    player->PrepareRecord(path.c_str(), 0); // the default extension is added
    ASSERT_EQ(player->StartRecord(), 1);
    Engine().NoteOn(1, 60, 127, 0, 0, -1, 0);
    for (int i = 0; i < 3; ++i)
        Block();
    player.reset();

    const CommandResult check = PythonWavCheck(path + ".wav");
    EXPECT_EQ(check.output, OkLine(3 * kFrames)) << check.output;
    const CommandResult info = RunCommand("sndfile-info '" + path + ".wav'");
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Frames      : 3600"), std::string::npos) << info.output;
}

#if !defined(__SANITIZE_THREAD__)
// What the block loop calls on the audio thread for the reverb (ids 236 and 98) takes no lock
// and allocates nothing.
TEST_F(PlayerHostTest, AudioThreadReverbCallsTakeNoLockAndAllocateNothing)
{
    RunningReverb(3, 10000, 0);
    Engine().NoteOn(4, 60, 100, 0, 0, -1, 0);
    Block(512); // first-block work (rate) out of the way
    pthread_mutex_t probe = PTHREAD_MUTEX_INITIALIZER;
    LockAudit::Arm();
    pthread_mutex_lock(&probe); // the counter sees the library's locks
    pthread_mutex_unlock(&probe);
    ASSERT_EQ(LockAudit::Disarm(), 1);

    const uint32_t lockRequests = Engine().lockRequest.load();
    AllocationAudit::Arm();
    LockAudit::Arm();
    const uint8_t running = Engine().GetParameter(3, 236, ParamMode::Raw, -1, -1, 0).bytes[0];
    Engine().GetParameter(3, 98, ParamMode::Raw, -1, -1, 0);
    Engine().SetParameter(3, 236, ParamValue::Flag(1), -1, -1, 0);
    const bool stillRunning = Host().IsReverbRunning(3);
    g_fakeMilliseconds = 60000;
    Engine().SetParameter(3, 236, ParamValue::Flag(0), -1, -1, 0);
    Host().cpuLoad = 95;
    Host().Process(nullptr, outputs, 0, kChannels, 512); // switches it off again
    const int64_t locks = LockAudit::Disarm();
    const int64_t allocations = AllocationAudit::Disarm();

    EXPECT_EQ(running, 0);
    EXPECT_FALSE(stillRunning);
    EXPECT_EQ(ReverbBypass(3), 1);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(Engine().lockRequest.load(), lockRequests);
}
#endif

} // namespace
} // namespace notara::test
