#include "host/WavHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/common/TempDir.h"

namespace {

using notara::host::ReadAiffFileHeader;
using notara::host::ReadWavFileHeader;
using notara::host::TrimLeadingFrames;
using notara::host::WavInfo;

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
}

void PutText(std::vector<uint8_t>& out, const char* text)
{
    for (; *text != 0; ++text)
        out.push_back(uint8_t(*text));
}

// 16-bit stereo at 44100 Hz whose frame i holds i on the left and -i on the right; a WAV ends with
// a LIST chunk after its samples.
std::vector<uint8_t> Recording(bool aiff, uint32_t frames)
{
    std::vector<uint8_t> out;
    auto samples = [&] {
        for (uint32_t i = 0; i < frames; ++i) {
            Put(out, i, 2, aiff);
            Put(out, uint16_t(-int32_t(i)), 2, aiff);
        }
    };
    if (aiff) {
        PutText(out, "FORM");
        Put(out, 4 + 26 + 16 + frames * 4, 4, true);
        PutText(out, "AIFFCOMM");
        Put(out, 18, 4, true);
        Put(out, 2, 2, true);
        Put(out, frames, 4, true);
        Put(out, 16, 2, true);
        for (uint8_t b : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0})
            out.push_back(b);
        PutText(out, "SSND");
        Put(out, 8 + frames * 4, 4, true);
        Put(out, 0, 4, true);
        Put(out, 0, 4, true);
        samples();
        return out;
    }
    PutText(out, "RIFF");
    Put(out, 4 + 24 + 8 + frames * 4 + 12, 4, false);
    PutText(out, "WAVEfmt ");
    Put(out, 16, 4, false);
    Put(out, 1, 2, false);
    Put(out, 2, 2, false);
    Put(out, 44100, 4, false);
    Put(out, 44100 * 4, 4, false);
    Put(out, 4, 2, false);
    Put(out, 16, 2, false);
    PutText(out, "data");
    Put(out, frames * 4, 4, false);
    samples();
    PutText(out, "LIST");
    Put(out, 4, 4, false);
    PutText(out, "INFO");
    return out;
}

std::vector<uint8_t> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The frames sox reads from the file, or -1 without sox.
long SoxSamples(const std::string& path)
{
    FILE* pipe = popen(("soxi -s '" + path + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    long samples = -1;
    if (std::fscanf(pipe, "%ld", &samples) != 1)
        samples = -1;
    pclose(pipe);
    return samples;
}

TEST(WavTrim, LeadingFramesGoAndTheHeadersFollow)
{
    notara::test::TempDir dir;
    struct Row
    {
        bool aiff;
        uint32_t frames;
        uint64_t trim;
        uint32_t left; // frames afterwards
    };
    const Row rows[] = {
        {false, 1000, 3, 997}, {true, 1000, 3, 997}, {false, 300000, 270001, 29999}, {true, 300000, 270001, 29999},
        {false, 10, 0, 10},    {false, 10, 25, 0},   {true, 10, 25, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.aiff ? "aiff " : "wav ") << row.frames << " - " << row.trim);
        const std::string path = dir.File(row.aiff ? "take.aif" : "take.wav");
        const std::vector<uint8_t> before = Recording(row.aiff, row.frames);
        Write(path, before);
        std::string error;
        ASSERT_TRUE(TrimLeadingFrames(path, row.aiff, row.trim, error)) << error;
        const std::vector<uint8_t> after = Bytes(path);
        const uint32_t removed = (row.frames - row.left) * 4;
        ASSERT_EQ(after.size(), before.size() - removed);
        WavInfo info;
        ASSERT_TRUE(row.aiff ? ReadAiffFileHeader(path, info, error) : ReadWavFileHeader(path, info, error)) << error;
        EXPECT_EQ(info.dataBytes, row.left * 4);
        // The first frame left is the first one kept; the LIST chunk of a WAV follows the samples.
        const size_t samplesAt = row.aiff ? 54 : 44;
        if (row.left > 0) {
            const std::vector<uint8_t> expected(before.begin() + long(samplesAt + removed), before.end());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), after.begin() + long(samplesAt)));
        }
        if (!row.aiff) {
            EXPECT_EQ(std::string(after.end() - 12, after.end() - 8), "LIST");
        }
        const long sox = SoxSamples(path);
        if (sox >= 0) {
            EXPECT_EQ(sox, long(row.left));
        }
    }

    // The silence at the start: frame i holds i, so only frame 0 is silent; a limit stops the count.
    for (const bool aiff : {false, true}) {
        const std::string path = dir.File(aiff ? "quiet.aif" : "quiet.wav");
        Write(path, Recording(aiff, 100));
        uint64_t silent = 99;
        std::string error;
        ASSERT_TRUE(notara::host::CountSilentLeadingFrames(path, aiff, 50, silent, error)) << error;
        EXPECT_EQ(silent, 1u);
        ASSERT_TRUE(notara::host::CountSilentLeadingFrames(path, aiff, 0, silent, error)) << error;
        EXPECT_EQ(silent, 0u);
        ASSERT_TRUE(TrimLeadingFrames(path, aiff, 1, error)) << error;
        ASSERT_TRUE(notara::host::CountSilentLeadingFrames(path, aiff, 50, silent, error)) << error;
        EXPECT_EQ(silent, 0u);
    }

    // Not a recording: refused, and the file stays as it was.
    const std::string text = dir.File("notes.wav");
    Write(text, std::vector<uint8_t>(100, 'x'));
    std::string error;
    EXPECT_FALSE(TrimLeadingFrames(text, false, 3, error));
    EXPECT_EQ(Bytes(text), std::vector<uint8_t>(100, 'x'));
    EXPECT_FALSE(TrimLeadingFrames(dir.File("missing.wav"), false, 3, error));
}

// An interrupt during the trim (the flag the host's signal handler sets) abandons it: the
// recording stays whole and untrimmed, and nothing is left beside it.
TEST(WavTrim, AStopLeavesTheRecordingWhole)
{
    notara::test::TempDir dir;
    const std::string path = dir.File("take.wav");
    const std::vector<uint8_t> before = Recording(false, 300000);
    Write(path, before);
    const volatile std::sig_atomic_t stop = 1;
    std::string error;
    EXPECT_FALSE(TrimLeadingFrames(path, false, 1000, error, &stop));
    EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

// A recording with a second hard link would be written in place, which would truncate it while
// it is read: the trim is refused and both names keep the whole recording.
TEST(WavTrim, AHardLinkedRecordingIsNotTrimmedInPlace)
{
    notara::test::TempDir dir;
    const std::string path = dir.File("take.wav");
    const std::string link = dir.File("kept.wav");
    const std::vector<uint8_t> before = Recording(false, 3000);
    Write(path, before);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    std::string error;
    EXPECT_FALSE(TrimLeadingFrames(path, false, 1000, error));
    EXPECT_NE(error.find("keeps its lead-in"), std::string::npos) << error;
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(Bytes(link), before);
}

} // namespace
