#include "host/GmRouting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using notara::host::GmRouting;
using notara::host::SmfEvent;

SmfEvent Ev(uint8_t status, uint8_t data1, uint8_t data2 = 0)
{
    SmfEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

std::vector<int32_t> RouteOf(GmRouting& routing, const SmfEvent& e)
{
    int32_t slots[notara::host::kGmSlotCount];
    const int32_t n = routing.Route(e, slots);
    return std::vector<int32_t>(slots, slots + n);
}

// Channel 1 plays program 0, then (bank 8) program 24 while its first note still sounds;
// channel 10 plays drums whatever its bank select says; channel 2 changes program without a
// note. Slots follow the first notes; note-offs find the slot of their note-on; controllers and
// bends reach every slot of the channel.
TEST(GmRouting, SlotsPerChannelProgramAndEventsFollowThem)
{
    const std::vector<SmfEvent> song = {
        Ev(0x90, 60, 100),                  // ch 1, bank 0 program 0 -> slot 0
        Ev(0xB0, 0, 8), Ev(0xC0, 24),       // ch 1 -> bank 8 program 24
        Ev(0x90, 64, 90),                   // -> slot 1
        Ev(0xB9, 0, 5), Ev(0x99, 36, 100),  // drums: bank 128 program 0 -> slot 2
        Ev(0xC1, 40),                       // ch 2: no note, no slot
        Ev(0x80, 60, 0),                    // off: slot 0
        Ev(0x90, 64, 0),                    // off by velocity 0: slot 1
        Ev(0xB0, 7, 100), Ev(0xE0, 0, 64), Ev(0xA0, 64, 10), Ev(0xD0, 30), Ev(0x89, 36, 0),
    };
    GmRouting routing;
    std::string error;
    ASSERT_TRUE(routing.Plan(song, error)) << error;
    const auto& programs = routing.Programs();
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(notara::host::GmInstrumentNumber(programs[0].bank, programs[0].program), 1);
    EXPECT_EQ(notara::host::GmInstrumentNumber(programs[1].bank, programs[1].program), 8 * 128 + 25);
    EXPECT_EQ(notara::host::GmInstrumentNumber(programs[2].bank, programs[2].program), 16385);

    const std::vector<std::vector<int32_t>> expected = {
        {0}, {0, 1}, {}, {1}, {2}, {2}, {}, {0}, {1}, {0, 1}, {0, 1}, {1}, {0, 1}, {2},
    };
    ASSERT_EQ(expected.size(), song.size());
    for (size_t i = 0; i < song.size(); ++i)
        EXPECT_EQ(RouteOf(routing, song[i]), expected[i]) << i;
    // A note-off with no note-on, and a note of a program the plan never saw, go nowhere.
    EXPECT_TRUE(RouteOf(routing, Ev(0x80, 70, 0)).empty());
    EXPECT_TRUE(RouteOf(routing, Ev(0x91, 70, 100)).empty());
}

TEST(GmRouting, MoreThanThirtyTwoProgramsAreRefused)
{
    std::vector<SmfEvent> song;
    for (int p = 0; p < 33; ++p) {
        song.push_back(Ev(0xC0, uint8_t(p)));
        song.push_back(Ev(0x90, 60, 100));
    }
    GmRouting routing;
    std::string error;
    EXPECT_FALSE(routing.Plan(song, error));
    EXPECT_FALSE(error.empty());
    song.resize(64);
    EXPECT_TRUE(routing.Plan(song, error));
    EXPECT_EQ(routing.Programs().size(), 32u);
}

} // namespace
