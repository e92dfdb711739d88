#include "tests/player/PlayerFixture.h"

namespace notara::test {
namespace {

class PlayerMidiTest : public PlayerFixture
{
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        WritePatch("Demo", 1);
        ASSERT_EQ(player->LoadSlot(3, 1), 1);
        TakePosted();
    }
    void Play(uint8_t status, uint8_t data1, uint8_t data2, int32_t slot = 3)
    {
        const HostMidiEvent event{slot, status, data1, data2, 0, 0};
        player->PlayMidi(&event);
    }
    const AudioEvent& Last() { return Host().queued.back(); }
};

TEST_F(PlayerMidiTest, QueuedEventsTakeTheSlotChannelAndTime)
{
    g_fakeMilliseconds = 5000;
    Play(0x9C, 60, 100); // the host's channel is discarded
    ASSERT_EQ(Host().queued.size(), 1u);
    EXPECT_EQ(Last().length, 3);
    EXPECT_EQ(Last().slot, 3);
    EXPECT_EQ(Last().bytes[0], 0x93);
    EXPECT_EQ(Last().bytes[1], 60);
    EXPECT_EQ(Last().bytes[2], 100);
    EXPECT_EQ(Last().time, 5000000u);
    EXPECT_EQ(Last().kind, AudioEvent::kKindQueued);
    // The host's event is its song, which a running take times by its clock; the keyboard
    // panel's is live.
    EXPECT_EQ(Last().onTakeClock, 1);
    player->SendMidi(0x93, 62, 100, 3, false);
    ASSERT_EQ(Host().queued.size(), 2u);
    EXPECT_EQ(Last().onTakeClock, 0);
    Host().queued.pop_back();

    // Nothing for a null event, an empty slot or a slot out of range.
    player->PlayMidi(nullptr);
    Play(0x90, 60, 100, 4);
    Play(0x90, 60, 100, 32);
    Play(0x90, 60, 100, -1);
    EXPECT_EQ(Host().queued.size(), 1u);
}

TEST_F(PlayerMidiTest, ReleaseTimesAndTheVelocityZeroCurve)
{
    player->SetSlotParam(3, 20, 100); // depth 100, mode 0: note-on velocity
    g_fakeMilliseconds = 2000;
    Play(0x90, 60, 100);
    EXPECT_EQ(player->slots[3].lastReleaseTime.load(), 0u);
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{0xB0, 24, 100, 4}}));
    g_fakeMilliseconds = 3000;
    Play(0x90, 60, 0);
    EXPECT_EQ(player->slots[3].lastReleaseTime.load(), 3000000u);
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{0xB0, 24, 0, 4}}));
    g_fakeMilliseconds = 4000;
    Play(0x80, 60, 64);
    EXPECT_EQ(player->slots[3].lastReleaseTime.load(), 4000000u);
    g_fakeMilliseconds = 4500;
    Play(0xB0, 123, 0);
    EXPECT_EQ(player->slots[3].lastReleaseTime.load(), 4500000u);
}

TEST_F(PlayerMidiTest, BendRangeByRegisteredParameterAndRescaling)
{
    Play(0xB0, 101, 1);
    Play(0xB0, 100, 0);
    Play(0xB0, 6, 7);
    EXPECT_EQ(player->slots[3].bendRange, 2);
    Play(0xB0, 101, 0);
    Play(0xB0, 6, 24);
    EXPECT_EQ(player->slots[3].bendRange, 12);
    Play(0xB0, 6, 2);
    EXPECT_EQ(player->slots[3].bendRange, 2);

    Play(0xE0, 0x7F, 0x7F); // 16383 -> 8192 + 1365 = 9557
    EXPECT_EQ(Last().bytes[1], 0x55);
    EXPECT_EQ(Last().bytes[2], 0x4A);
    Play(0xE0, 0x00, 0x40); // the centre stays
    EXPECT_EQ(Last().bytes[1], 0x00);
    EXPECT_EQ(Last().bytes[2], 0x40);
    Play(0xE0, 0x00, 0x00); // full down: 8192 - 1365 = 6827
    EXPECT_EQ(Last().bytes[1] + 128 * Last().bytes[2], 6827);
    EXPECT_FLOAT_EQ(player->pitchBend, -1.0f);
}

TEST_F(PlayerMidiTest, ControllerCurveTable)
{
    struct Case
    {
        const char* name;
        int32_t base;  // parameter 17
        int32_t depth; // parameter 20
        uint8_t value; // controller 1
        int expected;  // controller 24, -1 for nothing sent
    };
    const Case cases[] = {
        {"full up", 0, 100, 127, 127},
        {"half", 0, 100, 64, 64},
        {"repeat sends nothing", 0, 100, 64, -1},
        {"negative depth from the top", 10000, -100, 127, 0},
        {"half depth", 0, 50, 64, 32},
        {"depth beyond 100 is held to 100", 0, 1000000, 127, 127},
        {"depth below -100 is held to -100", 10000, -1000000, 100, 27},
    };
    player->SetSlotParam(3, 19, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player->SetSlotParam(3, 17, c.base);
        player->SetSlotParam(3, 20, c.depth);
        TakePosted();
        Play(0xB0, 1, c.value);
        const std::vector<Posted> posted = TakePosted();
        if (c.expected < 0) {
            EXPECT_TRUE(posted.empty());
        } else {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0], (Posted{0xB0, 24, uint8_t(c.expected), 4}));
        }
    }
}

TEST_F(PlayerMidiTest, ReverbSwitchesOnOnlyWithinTheLoadLimit)
{
    GiveReverb(3);
    player->SetSlotParam(3, 1, 5000); // wanted
    Host().cpuLoad = 74;              // above ReverbMaxEnableLevel 73
    for (int i = 0; i < 3; ++i)
        Play(0x90, 60, 100);
    EXPECT_EQ(ReverbBypass(3), 1);

    Host().cpuLoad = 73;
    g_fakeMilliseconds = 9000;
    Play(0x90, 60, 100);
    EXPECT_EQ(ReverbBypass(3), 0);
    EXPECT_EQ(player->slots[3].lastActiveTime.load(), 9000000u);

    // No longer wanted: the next note bypasses it again.
    player->SetSlotParam(3, 1, 0);
    Play(0x90, 60, 100);
    EXPECT_EQ(ReverbBypass(3), 1);

    // Wanted without a send reverb: the wish is dropped.
    Engine().GetInstrument(3)->reverb.present = 0;
    player->SetSlotParam(3, 1, 5000);
    Play(0x90, 60, 100);
    EXPECT_FALSE(player->slots[3].reverbWanted.load());
}

TEST_F(PlayerMidiTest, KeyboardDisplayOfTheSelectedSlot)
{
    player->SelectSlot(3);
    Play(0x90, 60, 100);
    Play(0x90, 36, 100);
    Play(0x90, 97, 100); // outside the panel's keys
    EXPECT_EQ(player->keyFlags[60 - 36], 1);
    EXPECT_EQ(player->keyFlags[0], 1);
    Play(0x80, 60, 0);
    EXPECT_EQ(player->keyFlags[60 - 36], 0);
    Play(0xB0, 123, 0);
    EXPECT_EQ(player->keyFlags[0], 0);
    Play(0xB0, 1, 127);
    EXPECT_FLOAT_EQ(player->modWheel, 1.0f);
}

} // namespace
} // namespace notara::test
