#include "os/wave/Wave.h"

#include "os/audio/AudioDevices.h"
#include "tests/os/thread/NullDeviceClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Sample = frame index * 2 + channel (wrapping at 16 bits).
void Ramp(void*, int16_t* samples, uint32_t frames, uint32_t channels, uint64_t firstFrame)
{
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            samples[f * channels + c] = int16_t((firstFrame + f) * 2 + c);
}

struct InputBuffer
{
    explicit InputBuffer(uint32_t frames) : data(std::size_t(frames) * 2, -1)
    {
        header.data = data.data();
        header.length = uint32_t(data.size() * sizeof(int16_t));
    }
    std::vector<int16_t> data;
    os::wave::WaveHeader header;
};

class WaveInTest : public testing::Test
{
protected:
    void SetUp() override
    {
        os::audio::SetAlsaProbing(false);
        os::audio::EnumerateAudioDevices();
        os::audio::NullDeviceOptions options;
        options.generator = &Ramp;
        os::audio::SetNullDeviceOptions(options);
        os::audio::SetNullDeviceClock(&clock);
        ASSERT_EQ(os::wave::WaveInOpen(&handle, 0, {2, 44100, 16}, &done, false),
                  os::wave::kWaveNoError);
    }
    void TearDown() override
    {
        os::wave::WaveInReset(handle);
        EXPECT_EQ(os::wave::WaveInClose(handle), os::wave::kWaveNoError);
        os::audio::SetNullDeviceClock(nullptr);
        os::audio::SetNullDeviceOptions({});
        os::audio::SetNullFreewheel(false);
        os::audio::SetAlsaProbing(true);
    }
    void Add(InputBuffer& buffer)
    {
        ASSERT_EQ(os::wave::WaveInPrepareHeader(handle, &buffer.header), os::wave::kWaveNoError);
        ASSERT_EQ(os::wave::WaveInAddBuffer(handle, &buffer.header), os::wave::kWaveNoError);
    }

    InputBuffer& Make(uint32_t frames)
    {
        buffers.push_back(std::make_unique<InputBuffer>(frames));
        return *buffers.back();
    }

    std::vector<std::unique_ptr<InputBuffer>> buffers;
    testsupport::SteppedAudioClock clock;
    os::Event done{false, false};
    os::wave::WaveInHandle handle = nullptr;
};

// Real time: two 300-frame buffers take the first 600 frames in order; the rest of the third
// period finds no buffer and is dropped and counted. Stop hands back a partly filled buffer.
TEST_F(WaveInTest, BuffersFillInOrderAndInputWithoutBufferIsDropped)
{
    InputBuffer& a = Make(300);
    InputBuffer& b = Make(300);
    InputBuffer& c = Make(300);
    Add(a);
    Add(b);
    ASSERT_EQ(os::wave::WaveInStart(handle), os::wave::kWaveNoError);
    clock.WaitUntilParked();
    for (int i = 0; i < 2; ++i) {
        clock.Advance(5000000);
        clock.WaitUntilParked();
    }
    ASSERT_TRUE(a.header.done.load());
    ASSERT_TRUE(b.header.done.load());
    EXPECT_EQ(a.header.bytesRecorded, 1200u);
    std::vector<int16_t> expected(1200);
    Ramp(nullptr, expected.data(), 600, 2, 0);
    EXPECT_TRUE(std::equal(a.data.begin(), a.data.end(), expected.begin()));
    EXPECT_TRUE(std::equal(b.data.begin(), b.data.end(), expected.begin() + 600));
    EXPECT_EQ(os::wave::WaveInDroppedFrames(handle), 60u);

    Add(c);
    clock.Advance(5000000);
    clock.WaitUntilParked();
    ASSERT_EQ(os::wave::WaveInStop(handle), os::wave::kWaveNoError);
    EXPECT_TRUE(c.header.done.load());
    EXPECT_EQ(c.header.bytesRecorded, 220u * 4);
    uint32_t position = 0;
    EXPECT_EQ(os::wave::WaveInGetPosition(handle, &position), os::wave::kWaveNoError);
    EXPECT_EQ(position, 820u);
}

TEST_F(WaveInTest, FreewheelFillsEveryBufferWithoutDrops)
{
    os::wave::WaveInReset(handle);
    os::wave::WaveInClose(handle);
    os::audio::SetNullFreewheel(true);
    ASSERT_EQ(os::wave::WaveInOpen(&handle, 0, {2, 44100, 16}, &done, false),
              os::wave::kWaveNoError);
    ASSERT_EQ(os::wave::WaveInStart(handle), os::wave::kWaveNoError);
    InputBuffer& a = Make(1000);
    InputBuffer& b = Make(1000);
    Add(a);
    Add(b);
    while (!b.header.done.load(std::memory_order_acquire))
        done.Wait(1000);
    EXPECT_EQ(a.header.bytesRecorded, 4000u);
    std::vector<int16_t> expected(4000);
    Ramp(nullptr, expected.data(), 2000, 2, 0);
    EXPECT_TRUE(std::equal(a.data.begin(), a.data.end(), expected.begin()));
    EXPECT_TRUE(std::equal(b.data.begin(), b.data.end(), expected.begin() + 2000));
    EXPECT_EQ(os::wave::WaveInDroppedFrames(handle), 0u);
    EXPECT_EQ(os::wave::WaveInClose(handle), os::wave::kWaveNoError) << "nothing queued";
    ASSERT_EQ(os::wave::WaveInOpen(&handle, 0, {2, 44100, 16}, &done, false),
              os::wave::kWaveNoError);
}

} // namespace
