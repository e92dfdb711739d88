#include "stream/TAudioBuf.h"
#include "stream/TWAVFile.h"

#include <gtest/gtest.h>

#include <new>

namespace {

TEST(TAudioBufTest, DefaultsAndFormat)
{
    IAudioBuf* buf = CreateAudioBuf(1, 0, 32, 2, 44100, 0, 0);
    IBase::Release(buf);
    TAudioBuf defaults;
    EXPECT_EQ(defaults.GetChannels(), 2);
    EXPECT_EQ(defaults.GetSampleRate(), 44100);
    EXPECT_EQ(defaults.GetBits(), 32);
    EXPECT_EQ(defaults.IsFloat(), 1);
    EXPECT_EQ(defaults.IsInterleaved(), 0);
    EXPECT_EQ(defaults.GetFrames(), 0);

    TAudioBuf capped(0, 1, 16, 6, 48000, 100, 0);
    EXPECT_EQ(capped.GetChannels(), 2);
    EXPECT_EQ(capped.DataBytes(), 400);
    EXPECT_FLOAT_EQ(capped.GetScale(), 1.0f / 32767.0f);
}

TEST(TAudioBufTest, PadsAndSetFrames)
{
    TAudioBuf padded(0, 0, 16, 2, 44100, 10, 2);
    EXPECT_EQ(padded.AllocatedFrames(), 14);
    EXPECT_EQ(padded.SampleAddress(-2, 0), padded.GetBuffers()[0]);
    EXPECT_EQ(padded.SampleAddress(-2, 1), padded.GetBuffers()[1]);
    EXPECT_EQ(static_cast<char*>(padded.SampleAddress(3, 1)) - static_cast<char*>(padded.GetBuffers()[1]), 10);

    void* before = padded.GetBuffers()[0];
    padded.SetFrames(0);
    EXPECT_EQ(padded.GetFrames(), 10);
    EXPECT_EQ(padded.GetBuffers()[0], before);
    EXPECT_THROW(padded.SetFrames(-1), std::bad_alloc);
    padded.SetFrames(20);
    EXPECT_EQ(padded.GetFrames(), 20);

    TAudioBuf interleaved(0, 1, 24, 2, 44100, 4, 1);
    EXPECT_EQ(static_cast<char*>(interleaved.SampleAddress(1, 1)) - static_cast<char*>(interleaved.GetBuffers()[0]),
              3 * 2 * 2 + 3);
}

// Counts destructions of a file object.
int destroyed = 0;
class CountedWav : public TWAVFile
{
public:
    ~CountedWav() override { ++destroyed; }
};

TEST(IBaseTest, ReleaseThroughAnyInterface)
{
    IBase::Release(nullptr);
    destroyed = 0;
    IAudioFile* file = new CountedWav();
    IAudioBuf* asBuffer = file;
    IBase::Release(asBuffer);
    EXPECT_EQ(destroyed, 1);
}

} // namespace
