#include "model/ParameterValues.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Multi.h"
#include "model/Zone.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

template <class T>
Pairs Written(const T& object)
{
    Pairs pairs;
    WriteParameterValues(object, [&](const char* key, const char* text) { pairs.emplace_back(key, text); });
    return pairs;
}

// Writes every value of a changed object, applies the text to a fresh one,
// and expects the same text back.
template <class T>
void ExpectRoundTrip(const T& changed, T& fresh)
{
    const Pairs written = Written(changed);
    for (const auto& [key, text] : written)
        EXPECT_TRUE(ApplyParameterValue(fresh, key.c_str(), text.c_str())) << key;
    EXPECT_EQ(Written(fresh), written);
}

TEST(ParameterValuesTest, EveryKeyRoundTrips)
{
    Instrument a, b;
    a.midiChannel = -1;
    a.transpose = -12;
    a.lowKey = 3;
    a.highKey = 100;
    a.lowVelocity = 9;
    a.highVelocity = 90;
    a.muteMode = 3;
    a.output = 65;
    a.masterVolume = 0.123456789f;
    a.masterPan = 0.1f;
    a.masterTune = 1.0594630943592953f;
    a.songTempo = 133.5f;
    a.inputQuantizeMode = 2;
    a.inputQuantizeNoteValue = 0.25f;
    ExpectRoundTrip(a, b);
    EXPECT_EQ(Written(a)[6].second, "solo_above_mute");
    EXPECT_EQ(b.masterVolume, a.masterVolume);

    Group g, h;
    g.volume = 0.3f;
    g.midiChannel = 16;
    g.voiceGroup = 63;
    g.keyTracking = 0;
    g.reverse = 1;
    g.m_bMuted = 1;
    g.rlsTrigCounter = 250;
    g.selectedForEdit = 1;
    g.m_iRow = 4;
    g.m_iCol = -2;
    ExpectRoundTrip(g, h);
    EXPECT_EQ(Written(g).size(), 17u);

    Zone z, y;
    z.lowKey = 10;
    z.rootKey = 127;
    z.fadeHighVelo = 20;
    z.zoneTune = 0.5f;
    z.sampleStart = 1000;
    z.sampleEnd = -5;
    ExpectRoundTrip(z, y);
    EXPECT_EQ(Written(z).size(), 14u);
}

TEST(ParameterValuesTest, BankValues)
{
    Multi m;
    m.numOutStereo = 2;
    m.numOutMono = 3;
    const Pairs expected = {{"numOutStereo", "2"}, {"numOutMono", "3"}};
    EXPECT_EQ(Written(m), expected);
    Multi n;
    ExpectRoundTrip(m, n);
}

TEST(ParameterValuesTest, BadTextNeverLeavesTheRanges)
{
    Group g;
    struct Case
    {
        const char* key;
        const char* text;
    } cases[] = {{"volume", "nan"}, {"pan", "inf"}, {"tune", "1e999"}, {"voiceGroup", "99"}};
    for (const Case& c : cases)
        EXPECT_TRUE(ApplyParameterValue(g, c.key, c.text));
    EXPECT_EQ(g.volume, 0.0f);
    EXPECT_EQ(g.pan, 0.0f);
    EXPECT_EQ(g.tune, 3.40282347e38f);
    EXPECT_EQ(g.voiceGroup, -1);
    EXPECT_TRUE(ApplyParameterValue(g, "voiceGroup", "-2"));
    EXPECT_EQ(g.voiceGroup, -1);

    Instrument i;
    i.muteMode = 2;
    EXPECT_TRUE(ApplyParameterValue(i, "muteMode", "loud"));
    EXPECT_EQ(i.muteMode, 2);
    EXPECT_FALSE(ApplyParameterValue(i, "noSuchKey", "1"));
    EXPECT_TRUE(ApplyParameterValue(g, "reverse", "YES"));
    EXPECT_EQ(g.reverse, 0);
}

// A gain of a damaged file is held to +12 dB either way, whatever the object; the gains a player
// sets stay as they are.
TEST(ParameterValuesTest, GainsAreHeldToTheTopOfTheVolumeRange)
{
    struct Case
    {
        const char* text;
        float gain;
    } cases[] = {{"8888888888888880.5", 4.0f}, {"-1e30", -4.0f}, {"1e999", 4.0f}, {"4.0", 4.0f},
                 {"3.98", 3.98f},           {"0.5", 0.5f},     {"-0.25", -0.25f}, {"0", 0.0f}};
    for (const Case& c : cases) {
        Instrument i;
        Group g;
        Zone z;
        EXPECT_TRUE(ApplyParameterValue(i, "masterVolume", c.text));
        EXPECT_TRUE(ApplyParameterValue(g, "volume", c.text));
        EXPECT_TRUE(ApplyParameterValue(z, "zoneVolume", c.text));
        EXPECT_EQ(i.masterVolume, c.gain) << c.text;
        EXPECT_EQ(g.volume, c.gain) << c.text;
        EXPECT_EQ(z.zoneVolume, c.gain) << c.text;
    }
}

} // namespace
