#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"
#include "os/wave/Wave.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using os::audio::Direction;

class AudioDevicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        os::audio::SetAlsaProbing(false);
        os::audio::SetNullDeviceOptions({});
        os::audio::EnumerateAudioDevices();
    }
    void TearDown() override
    {
        os::audio::SetNullDeviceOptions({});
        os::audio::SetAlsaProbing(true);
    }
};

TEST_F(AudioDevicesTest, WithoutAlsaOnlyTheNullDevicesAreListed)
{
    ASSERT_EQ(os::audio::AudioDeviceCount(Direction::Output), 1u);
    ASSERT_EQ(os::audio::AudioDeviceCount(Direction::Input), 1u);
    EXPECT_STREQ(os::audio::GetAudioDevice(Direction::Output, 0)->productName, "Null Output");
    EXPECT_STREQ(os::audio::GetAudioDevice(Direction::Input, 0)->productName, "Null Input");
    EXPECT_EQ(os::audio::GetAudioDevice(Direction::Output, 1), nullptr);
    EXPECT_EQ(os::audio::PreferredOutputDevice(), 0u);

    EXPECT_EQ(os::wave::WaveOutGetNumDevs(), 1u);
    EXPECT_EQ(os::wave::WaveInGetNumDevs(), 1u);
    os::wave::WaveOutCaps caps;
    EXPECT_EQ(os::wave::WaveOutGetDevCaps(0, &caps), os::wave::kWaveNoError);
    EXPECT_STREQ(caps.productName, "Null Output");
    EXPECT_EQ(os::wave::WaveOutGetDevCaps(1, &caps), os::wave::kWaveErrBadDeviceId);
    EXPECT_EQ(os::wave::WaveInGetDevCaps(1, &caps), os::wave::kWaveErrBadDeviceId);
}

// With probing on, every listed ALSA device is named "ALSA ..." within 31 characters and the
// null devices come last. (On a machine without a sound card only the null devices appear.)
TEST_F(AudioDevicesTest, AlsaDevicesPrecedeTheNullDevices)
{
    os::audio::SetAlsaProbing(true);
    os::audio::EnumerateAudioDevices();
    for (Direction direction : {Direction::Output, Direction::Input}) {
        const std::size_t count = os::audio::AudioDeviceCount(direction);
        ASSERT_GE(count, 1u);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const std::string name = os::audio::GetAudioDevice(direction, i)->productName;
            EXPECT_EQ(name.rfind("ALSA ", 0), 0u) << name;
            EXPECT_LE(name.size(), 31u);
        }
        EXPECT_EQ(os::audio::GetAudioDevice(direction, count - 1)->kind,
                  os::audio::DeviceKind::Null);
    }
}

TEST_F(AudioDevicesTest, NullFormatQueries)
{
    struct Case
    {
        uint32_t maxChannels;
        bool refuse;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        os::wave::WaveResult expected;
    };
    const Case cases[] = {
        {2, false, 2, 44100, 16, os::wave::kWaveNoError},
        {2, false, 1, 8000, 16, os::wave::kWaveNoError},
        {2, false, 2, 192000, 16, os::wave::kWaveNoError},
        {2, false, 3, 44100, 16, os::wave::kWaveErrBadFormat},
        {16, false, 16, 44100, 16, os::wave::kWaveNoError},
        {2, false, 0, 44100, 16, os::wave::kWaveErrBadFormat},
        {2, false, 2, 7999, 16, os::wave::kWaveErrBadFormat},
        {2, false, 2, 192001, 16, os::wave::kWaveErrBadFormat},
        {2, false, 2, 44100, 8, os::wave::kWaveErrBadFormat},
        {2, true, 2, 44100, 16, os::wave::kWaveErrBusy},
    };
    for (const Case& c : cases) {
        os::audio::NullDeviceOptions options;
        options.maxChannels = c.maxChannels;
        options.refuseOpen = c.refuse;
        os::audio::SetNullDeviceOptions(options);
        os::wave::WaveFormat format{c.channels, c.rate, c.bits};
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz refuse " << c.refuse);
        EXPECT_EQ(os::wave::WaveOutOpen(nullptr, 0, format, nullptr, true), c.expected);
        EXPECT_EQ(os::wave::WaveInOpen(nullptr, 0, format, nullptr, true), c.expected);
    }
    os::audio::SetNullDeviceOptions({});
    os::wave::WaveOutHandle handle = nullptr;
    EXPECT_EQ(os::wave::WaveOutOpen(&handle, 5, {}, nullptr, false), os::wave::kWaveErrBadDeviceId);
    EXPECT_EQ(handle, nullptr);
    os::audio::NullDeviceOptions refusing;
    refusing.refuseOpen = true;
    os::audio::SetNullDeviceOptions(refusing);
    EXPECT_EQ(os::wave::WaveOutOpen(&handle, 0, {}, nullptr, false), os::wave::kWaveErrBusy);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(AudioDevicesTest, ErrorTextsAreTerminatedAndCarryTheAlsaText)
{
    char text[256];
    for (os::wave::WaveResult code :
         {os::wave::kWaveErrBadDeviceId, os::wave::kWaveErrBadFormat, os::wave::kWaveErrBusy,
          os::wave::kWaveErrStillPlaying, os::wave::kWaveErrInvalidHandle, os::wave::kWaveErrNotAnswering}) {
        EXPECT_EQ(os::wave::WaveOutGetErrorText(code, text, sizeof text), os::wave::kWaveNoError);
        EXPECT_GT(std::string(text).size(), 5u);
    }
    EXPECT_EQ(os::wave::WaveOutGetErrorText(os::wave::kWaveErrAlsa + EBUSY, text, sizeof text),
              os::wave::kWaveNoError);
    EXPECT_EQ(std::string(text), "ALSA failure: Device or resource busy.");
    char tiny[6];
    os::wave::WaveInGetErrorText(os::wave::kWaveErrBadFormat, tiny, sizeof tiny);
    EXPECT_EQ(std::string(tiny), "The w");
    EXPECT_EQ(os::wave::WaveOutGetErrorText(os::wave::kWaveErrBadFormat, nullptr, 10),
              os::wave::kWaveErrInvalidParam);
}

} // namespace
