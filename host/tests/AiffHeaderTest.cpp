#include "host/WavHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using notara::host::ReadAiffHeader;
using notara::host::WavInfo;

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void PutText(std::vector<uint8_t>& out, const char* text)
{
    for (; *text != 0; ++text)
        out.push_back(uint8_t(*text));
}

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The recorder's layout: FORM, COMM, SSND with frames of 16-bit stereo at 44100 Hz; commFrames
// and ssndSize override the header's fields, dataBytes is what follows the SSND header.
std::vector<uint8_t> Aiff(uint32_t commFrames, uint32_t ssndSize, uint32_t dataBytes)
{
    std::vector<uint8_t> out;
    out.reserve(64 + dataBytes);
    PutText(out, "FORM");
    Put32(out, 4 + 26 + 8 + ssndSize);
    PutText(out, "AIFFCOMM");
    Put32(out, 18);
    Put16(out, 2);
    Put32(out, commFrames);
    Put16(out, 16);
    for (uint8_t b : {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0})
        out.push_back(b);
    PutText(out, "SSND");
    Put32(out, ssndSize);
    Put32(out, 0);
    Put32(out, 0);
    for (uint32_t i = 0; i < dataBytes; ++i)
        out.push_back(0);
    return out;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST(AiffHeader, RecordedLayoutsAndDamagedOnes)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t dataBytes;
    } cases[] = {
        {"1000 frames", Aiff(1000, 4008, 4000), true, 4000},
        {"empty", Aiff(0, 8, 0), true, 0},
        {"SSND longer than the file", Aiff(1000, 4008, 3000), false, 0},
        {"COMM frames beyond the data", Aiff(2000, 4008, 4000), false, 0},
        {"SSND shorter than its header", Aiff(0, 4, 0), false, 0},
        {"cut inside COMM", Cut(Aiff(10, 48, 40), 30), false, 0},
        {"no AIFF", std::vector<uint8_t>(12, 'x'), false, 0},
    };
    for (const auto& c : cases) {
        WavInfo info;
        std::string error;
        EXPECT_EQ(ReadAiffHeader(c.bytes.data(), c.bytes.size(), info, error), c.ok) << c.name << ": " << error;
        if (c.ok) {
            EXPECT_EQ(info.dataBytes, c.dataBytes) << c.name;
            EXPECT_EQ(info.channels, 2) << c.name;
            EXPECT_EQ(info.bitsPerSample, 16) << c.name;
            EXPECT_EQ(info.sampleRate, 44100u) << c.name;
        } else {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
    WavInfo info;
    std::string error;
    const auto good = Aiff(44100, 44100 * 4 + 8, 44100 * 4);
    ASSERT_TRUE(ReadAiffHeader(good.data(), good.size(), info, error)) << error;
    EXPECT_DOUBLE_EQ(info.Seconds(), 1.0);
}

} // namespace
