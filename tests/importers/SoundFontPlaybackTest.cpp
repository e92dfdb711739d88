// Zones whose samples stay inside a SoundFont bank load through the pool's bank reader and play:
// bound with LoadZoneSample, and through a patch that names the bank sample, rendered at the
// pitch fluidsynth gives the same bank and note.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "samples/SampleData.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/importers/ContainerPlayer.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

class SoundFontPlayback : public ::testing::Test
{
protected:
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
    MappedTempDir dir;
};

TEST_F(SoundFontPlayback, PianoAndPairPlayFromTheirBankZones)
{
    ASSERT_TRUE(WriteSf2(PianoBank(), dir.File("piano.sf2")));
    const ContentPath bank = dir.ContentPathOf("piano.sf2");
    const struct
    {
        const char* right;
        int channels;
        int32_t frames;
    } cases[] = {{"", 1, 4000}, {"Partner", 2, 3990}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right);
        BankPlayer player;
        const Zone* zone = BindZone(player, SampleLocation(bank, "Piano C4", c.right));
        ASSERT_NE(zone, nullptr);
        ASSERT_NE(zone->sample, nullptr);
        EXPECT_EQ(zone->sample->channels, c.channels);
        EXPECT_EQ(zone->sample->frames, c.frames);
        EXPECT_EQ(zone->rootKey, 60);
        // The left header's loop, relative to the sample, until the end of the note.
        EXPECT_EQ(zone->loops[0].start, 2000);
        EXPECT_EQ(zone->loops[0].length, 1900);
        EXPECT_EQ(zone->loops[0].mode, 3);
        EXPECT_EQ(zone->playable, 1);

        ASSERT_GE(player.engine->NoteOn(1, 60, 127, 0, 0, -1, 0), 0);
        std::vector<float> left, right;
        player.Render(4, left, right);
        ASSERT_GT(Peak(left), 0.0);
        // The ramp rises: a pair's right channel starts from frame 6000 of the data, the left
        // from 1000, so at the start of the note the right side is clearly louder.
        const size_t at = 600;
        if (c.channels == 2)
            EXPECT_GT(std::fabs(right[at]), 2.0f * std::fabs(left[at]));
        else
            EXPECT_NEAR(std::fabs(right[at]), std::fabs(left[at]), 1e-4f * Peak(left) + 1e-6);
    }
}

// A patch written by the engine names a sample inside a bank; loaded back, key 69 sounds at
// 440 Hz, and fluidsynth, playing the same bank and note, agrees.
TEST_F(SoundFontPlayback, ExportedPatchPlaysTheBankSampleAtFluidsynthsPitch)
{
    Sf2TestSample sine;
    sine.name = "Sine A4";
    sine.frames = SineFrames(2 * 44100, 440.0, kPlayerRate);
    sine.rootKey = 69;
    sine.loopStart = 44100;
    sine.loopEnd = 44100 + 2205; // 22 whole cycles
    ASSERT_TRUE(WriteSf2(SimpleBank({sine}), dir.File("sine.sf2")));
    const ContentPath patch = dir.ContentPathOf("sine.vpi");
    {
        BankPlayer writer;
        ASSERT_NE(BindZone(writer, SampleLocation(dir.ContentPathOf("sine.sf2"), "Sine A4")), nullptr);
        ASSERT_EQ(writer.engine->ImportedSampleExport(0, patch, ContentPath(), 0), 0);
    }

    BankPlayer player;
    ASSERT_EQ(player.engine->LoadPatch(0, patch, false, false, true, true), 0);
    const Instrument* loaded = player.engine->multi.GetInstrument(0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->zoneCount, 1);
    ASSERT_NE(loaded->zones[0]->sample, nullptr);
    EXPECT_EQ(loaded->zones[0]->sample->location.GetLocationKind(), kSoundFontLocation);
    ASSERT_GE(player.engine->NoteOn(1, 69, 100, 0, 0, -1, 0), 0);
    std::vector<float> left, right;
    player.Render(int(kPlayerRate) / kPlayerBlock, left, right);
    const double ours = EstimateFrequency(left, 4410, 4410 + 22050, kPlayerRate);
    EXPECT_NEAR(ours, 440.0, 440.0 * 0.005);

    if (!HaveTool("fluidsynth") || !HaveTool("sox"))
        GTEST_SKIP() << "fluidsynth or sox missing";
    ASSERT_TRUE(WriteNoteSmf(dir.File("note.mid"), 69, 100, 1.0));
    int status = -1;
    RunShell("cd '" + dir.Path().string() +
                 "' && fluidsynth -ni -R 0 -C 0 -g 1 -r 44100 -F out.wav sine.sf2 note.mid >/dev/null 2>&1"
                 " && sox out.wav -t f32 -c 1 out.f32",
             &status);
    ASSERT_EQ(status, 0);
    std::ifstream raw(dir.File("out.f32"), std::ios::binary);
    std::vector<float> theirs;
    float value = 0.0f;
    while (raw.read(reinterpret_cast<char*>(&value), sizeof value))
        theirs.push_back(value);
    ASSERT_GT(theirs.size(), size_t(4410 + 22050));
    const double reference = EstimateFrequency(theirs, 4410, 4410 + 22050, kPlayerRate);
    ASSERT_GT(reference, 0.0);
    EXPECT_LT(std::fabs(1200.0 * std::log2(ours / reference)), 3.0) << ours << " against " << reference;
}

// A sample of another rate than the engine's is converted as it loads, and its loop with it: a
// patch written then holds the loop on the bank sample's own grid, so that loaded again (by an
// engine of any rate) or reloaded the zone loops where the bank says.
TEST_F(SoundFontPlayback, ExportedPatchKeepsTheLoopOfASampleOfAnotherRate)
{
    Sf2TestSample sine;
    sine.name = "Sine 22k";
    sine.rate = 22050;
    sine.frames = SineFrames(22050, 441.0, 22050.0);
    sine.loopStart = 1000;
    sine.loopEnd = 1000 + 2000;
    ASSERT_TRUE(WriteSf2(SimpleBank({sine}), dir.File("sine.sf2")));
    const ContentPath patch = dir.ContentPathOf("sine.vpi");
    for (const int32_t rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        {
            BankPlayer writer;
            writer.engine->SetSampleRate(44100);
            const Zone* zone = BindZone(writer, SampleLocation(dir.ContentPathOf("sine.sf2"), "Sine 22k"));
            ASSERT_NE(zone, nullptr);
            EXPECT_EQ(zone->loops[0].start, 2000);
            EXPECT_EQ(zone->loops[0].length, 4000);
            ASSERT_EQ(writer.engine->ImportedSampleExport(0, patch, ContentPath(), 0), 0);
        }
        BankPlayer player;
        player.engine->SetSampleRate(rate);
        ASSERT_EQ(player.engine->LoadPatch(0, patch, false, false, true, true), 0);
        const Instrument* loaded = player.engine->multi.GetInstrument(0);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->zoneCount, 1);
        EXPECT_EQ(loaded->zones[0]->loops[0].start, 1000 * rate / 22050);
        EXPECT_EQ(loaded->zones[0]->loops[0].length, 2000 * rate / 22050);
        // A reload of the group's samples keeps the loop where it was.
        ASSERT_EQ(player.engine->ReloadSamples(0, 0, true), 0);
        EXPECT_EQ(loaded->zones[0]->loops[0].start, 1000 * rate / 22050);
        EXPECT_EQ(loaded->zones[0]->loops[0].length, 2000 * rate / 22050);
    }
}

} // namespace
