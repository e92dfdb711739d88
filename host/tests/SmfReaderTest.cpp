#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "host/DemoSong.h"
#include "host/SmfReader.h"

namespace notara::host {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division)
{
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8),
            uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)};
}

void AddTrack(Bytes& file, const Bytes& body, int32_t declaredExtra = 0)
{
    const uint32_t n = uint32_t(int32_t(body.size()) + declaredExtra);
    file.insert(file.end(), {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    file.insert(file.end(), body.begin(), body.end());
}

Bytes File(uint16_t format, uint16_t division, std::initializer_list<Bytes> tracks)
{
    Bytes file = Header(format, uint16_t(tracks.size()), division);
    for (const Bytes& t : tracks)
        AddTrack(file, t);
    return file;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct BadFile
{
    const char* name;
    Bytes bytes;
    const char* message; // a part of the error
};

void PrintTo(const BadFile& bad, std::ostream* out)
{
    *out << bad.name;
}

class SmfReaderRejects : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(SmfReaderRejects, WithTrackAndOffset)
{
    SmfSong song;
    std::string error;
    const BadFile& bad = GetParam();
    EXPECT_FALSE(ReadSmf(bad.bytes.data(), bad.bytes.size(), song, error));
    EXPECT_NE(error.find(bad.message), std::string::npos) << error;
}

Bytes TruncatedTrack()
{
    Bytes file = File(0, 96, {Join({{0x00, 0x90, 60, 100}, kEnd})});
    file.erase(file.end() - 3, file.end()); // the chunk now claims more than there is
    return file;
}

Bytes LongerThanFile()
{
    Bytes file = Header(0, 1, 96);
    AddTrack(file, Join({{0x00, 0x90, 60, 100}, kEnd}), 1000);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SmfReaderRejects,
    ::testing::Values(
        BadFile{"ShortHeader", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, "byte 0: the file is too short"},
        BadFile{"NoMagic", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "no MThd"},
        BadFile{"HeaderBeyondFile", {'M', 'T', 'h', 'd', 0, 0, 1, 0, 0, 0, 0, 1, 0, 96}, "byte 4: the header runs past"},
        BadFile{"MissingTrack", Header(1, 2, 96), "track 0, byte 14: the file ends after 0 of 2 tracks"},
        BadFile{"TruncatedChunkHeader", Join({Header(0, 1, 96), {'M', 'T', 'r'}}), "track 0, byte 14: a truncated chunk header"},
        BadFile{"TruncatedTrack", TruncatedTrack(), "track 0, byte 18: a chunk length of 8 runs past the end"},
        BadFile{"TrackBeyondFile", LongerThanFile(), "runs past the end of the file"},
        BadFile{"LongNumber", File(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x00, 0x90, 60, 100}}),
                "track 0, byte 22: a variable-length number longer than 4 bytes"},
        BadFile{"NumberCutByTrackEnd", File(0, 96, {{0x00, 0x90, 60, 100, 0x81}}),
                "track 0, byte 26: the track ends inside a variable-length number"},
        BadFile{"RunningStatusWithout", File(0, 96, {{0x00, 60, 100}}),
                "track 0, byte 23: a data byte without a status"},
        BadFile{"RunningStatusAfterMeta", File(0, 96, {{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 62, 100}}),
                "a data byte without a status"},
        BadFile{"MetaLengthBeyondTrack", File(0, 96, {{0x00, 0xFF, 0x01, 0x7F, 'a'}}),
                "track 0, byte 26: a length of 127 runs past the end of the track"},
        BadFile{"SysExBeyondTrack", File(0, 96, {{0x00, 0xF0, 0x05, 0x7E, 0xF7}}), "a length of 5 runs past"},
        BadFile{"ChannelMessageCut", File(0, 96, {{0x00, 0x90, 60}}), "the track ends inside an event"},
        BadFile{"SecondTrackNamed", File(1, 96, {kEnd, {0x00, 0x90}}), "track 1, byte"},
        BadFile{"FormatTwo", File(2, 96, {kEnd}), "format 2"},
        BadFile{"ZeroDivision", File(0, 0, {kEnd}), "a division of 0"},
        BadFile{"SmpteBadRate", File(0, 0xE928, {kEnd}), "SMPTE"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// Running status, SysEx and meta events skipped by their lengths, a zero-velocity note-on kept as
// it is, and program changes with one data byte.
TEST(SmfReader, ReadsRunningStatusAndSkipsSysExAndMeta)
{
    const Bytes track = {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7,   // SysEx
                         0x00, 0xFF, 0x03, 0x02, 'h', 'i',     // track name
                         0x00, 0xC1, 0x05,                     // program change, one data byte
                         0x00, 0x91, 60, 100, 0x60, 64, 90,    // running status after 96 ticks
                         0x83, 0x60, 60, 0,                    // 480 ticks later, velocity 0
                         0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90};  // bytes after the end are ignored
    const Bytes file = File(0, 96, {track});
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ReadSmf(file.data(), file.size(), song, error)) << error;
    ASSERT_EQ(song.events.size(), 4u);
    EXPECT_EQ(song.events[0].status, 0xC1);
    EXPECT_EQ(song.events[0].data1, 5);
    EXPECT_EQ(song.events[2].status, 0x91);
    EXPECT_EQ(song.events[2].data1, 64);
    EXPECT_DOUBLE_EQ(song.events[2].seconds, 0.5); // 96 ticks at 96 PPQ and 120 bpm
    EXPECT_EQ(song.events[3].data2, 0);
    EXPECT_DOUBLE_EQ(song.events[3].seconds, 3.0);
}

// The tempo map of one track times the events of every track; events of equal times keep the
// track order.
TEST(SmfReader, TempoChangesInTrackTwoApplyToAllTracks)
{
    const Bytes conductor = kEnd;
    const Bytes notes = {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x83, 0x60, 0x90, 62, 100, kEnd[0], 0xFF, 0x2F, 0x00};
    // 240 bpm from tick 480 on.
    const Bytes tempo = {0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0x91, 70, 1, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes file = File(1, 480, {conductor, notes, tempo});
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ReadSmf(file.data(), file.size(), song, error)) << error;
    ASSERT_EQ(song.events.size(), 4u);
    EXPECT_DOUBLE_EQ(song.events[0].seconds, 0.0);
    EXPECT_DOUBLE_EQ(song.events[1].seconds, 0.5); // note-off of track 1 at tick 480
    EXPECT_EQ(song.events[1].track, 1);
    EXPECT_EQ(song.events[2].track, 2);            // then track 2 at the same tick
    EXPECT_DOUBLE_EQ(song.events[2].seconds, 0.5);
    EXPECT_DOUBLE_EQ(song.events[3].seconds, 0.75); // 480 ticks at 250000 µs per quarter
}

TEST(SmfReader, SmpteDivisionCountsTicksPerSecond)
{
    // 25 frames of 40 ticks: 1000 ticks a second; a tempo event changes nothing.
    const Bytes track = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x87, 0x68, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes file = File(0, uint16_t(0xE728), {track});
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ReadSmf(file.data(), file.size(), song, error)) << error;
    ASSERT_EQ(song.events.size(), 1u);
    EXPECT_LT(song.division, 0);
    EXPECT_DOUBLE_EQ(song.events[0].seconds, 1.0);
}

TEST(SmfReader, DemoSongIsFourChannelsOfEightSeconds)
{
    const Bytes file = BuildDemoSong();
    SmfSong song;
    std::string error;
    ASSERT_TRUE(ReadSmf(file.data(), file.size(), song, error)) << error;
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.division, 480);
    EXPECT_EQ(song.trackCount, 5);
    EXPECT_NEAR(song.length, 8.0, 0.05);
    int notesOn[16] = {};
    int open[16][128] = {};
    for (const SmfEvent& e : song.events) {
        const int c = e.status & 0x0F;
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
            ++notesOn[c];
            ++open[c][e.data1];
        } else if ((e.status & 0xF0) == 0x80) {
            --open[c][e.data1];
        }
    }
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(notesOn[c], 0) << "channel " << c;
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 128; ++k)
            EXPECT_EQ(open[c][k], 0) << "channel " << c << " key " << k << " is left sounding";
}

} // namespace
} // namespace notara::host
