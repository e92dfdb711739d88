// Zones whose samples are missing, in containers or played in a grain mode, loaded through
// LoadZoneSample and the real pool with the headless Auto-Find answer.
#include <gtest/gtest.h>

#include <cstring>

#include "model/Group.h"
#include "model/MissingSampleSearch.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/samples/MonolithWriter.h"

using namespace notara::test;

namespace {

class SamplePoolSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MissingSampleSearch::Reset();
        MissingSampleSearch::recentFolders.clear();
        std::strcpy(savedInstallDir, InstallDir);
        std::strcpy(InstallDir, dir.Text("app").c_str());
        ASSERT_TRUE(HaveTool("sox"));
    }
    void TearDown() override
    {
        MissingSampleSearch::Reset();
        MissingSampleSearch::recentFolders.clear();
        std::strcpy(InstallDir, savedInstallDir);
    }

    // A sox-made WAV: mono 16-bit at 44.1 kHz, frames long (a multiple of 4), a sine whose level
    // jumps up at each quarter's start: quiet, loud, quiet, loud.
    std::string Wav(int32_t frames)
    {
        const std::string quarter = std::to_string(frames / 4) + "s";
        const std::string quiet = dir.File("quiet.wav");
        const std::string loud = dir.File("loud.wav");
        const std::string made = dir.File("made.wav");
        const std::string synth = "sox -D -r 44100 -n -c 1 -b 16 -e signed-integer -t wavpcm ";
        int status = -1;
        RunShell(synth + "'" + quiet + "' synth " + quarter + " sine 300 vol 0.02 && " + synth + "'" + loud +
                     "' synth " + quarter + " sine 300 vol 0.9 && sox -D '" + quiet + "' '" + loud + "' '" + quiet +
                     "' '" + loud + "' -t wavpcm '" + made + "'",
                 &status);
        EXPECT_EQ(status, 0);
        return dir.Get("made.wav");
    }

    void WriteDb(const std::vector<std::string>& folders)
    {
        std::string db;
        for (const std::string& folder : folders) {
            const std::string coded = folder;
            char length[8];
            std::snprintf(length, sizeof length, "%04d", int(coded.size()));
            db += length + coded;
        }
        dir.Put("app/QuickSearch.db", db);
    }

    std::string Coded(const ContentPath& path) { return path.ToCodedText().GetText(); }
    std::string ContainerFolder(const std::string& container, const std::string& inner)
    {
        ContentPath innerPath;
        innerPath.ParseNative(HeapString(inner.c_str()), kSlashSyntax);
        ContentPath location;
        EXPECT_TRUE(location.MakeMonolithLocation(dir.ContentPathOf(container), innerPath));
        return Coded(location);
    }

    int Load(Zone& zone, const std::string& missing)
    {
        return LoadZoneSample(zone, dir.ContentPathOf(missing), dir.ContentPathOf("patch/"), &pool, false, 0,
                              nullptr, false, true, 0, true);
    }

    PrivateHeapScope heap;
    MappedTempDir dir;
    SamplePool pool;
    char savedInstallDir[kPreferenceTextSize] = {};
};

} // namespace

// The walk treats Lib/Drums.VPS like a folder: its member a.wav is found and loaded.
TEST_F(SamplePoolSearch, WalkFindsTheSampleInsideAContainer)
{
    const std::string wav = Wav(1000);
    dir.Put("patch/Lib/Drums.VPS",
            WriteMonolith(MonolithFolder("", {MonolithSample("other.wav", wav, 1),
                                              MonolithFolder("Kit", {MonolithSample("A.WAV", wav, 1, 4)})})));
    dir.Put("patch/Lib/zzz/readme.txt", "x");
    Zone zone;
    ASSERT_EQ(Load(zone, "gone/a.wav"), 0);
    ASSERT_NE(zone.sample, nullptr);
    EXPECT_EQ(zone.playable, 1);
    EXPECT_EQ(zone.sample->location.GetLocationKind(), kMonolithLocation);
    EXPECT_EQ(zone.sample->containerMember, 1);
    EXPECT_NE(zone.sample->readKey, nullptr);
    EXPECT_EQ(zone.sample->frames, 1000);
    // The next missing sample is tried in the same container folder first.
    EXPECT_EQ(MissingSampleSearch::searchLocation.GetLocationKind(), kMonolithLocation);
    Zone second;
    ASSERT_EQ(Load(second, "gone/other.wav"), 0);
    EXPECT_EQ(second.sample->location.GetLocationKind(), kMonolithLocation);
}

// The database comes before the walk: its container hit wins over the plain file the walk would
// find; a candidate that does not load is passed for the next one.
TEST_F(SamplePoolSearch, DatabaseHitsComeFirstAndBadCandidatesArePassed)
{
    const std::string wav = Wav(800);
    dir.Put("patch/a.wav", wav);
    dir.Put("bad/a.wav", "not a sound file at all");
    dir.Put("lib.vps", WriteMonolith(MonolithFolder("", {MonolithFolder("Kit", {MonolithSample("a.wav", wav, 1)})})));
    WriteDb({Coded(dir.ContentPathOf("empty/")), Coded(dir.ContentPathOf("bad/")), ContainerFolder("lib.vps", "Kit/")});
    Zone zone;
    ASSERT_EQ(Load(zone, "gone/a.wav"), 0);
    ASSERT_NE(zone.sample, nullptr);
    EXPECT_EQ(zone.sample->location.GetLocationKind(), kMonolithLocation);
    EXPECT_EQ(Coded(MissingSampleSearch::searchLocation), ContainerFolder("lib.vps", "Kit/"));

    WriteDb({Coded(dir.ContentPathOf("bad/"))});
    MissingSampleSearch::Reset();
    Zone walked;
    ASSERT_EQ(Load(walked, "gone2/a.wav"), 0);
    EXPECT_TRUE(walked.sample->location.Equals(dir.ContentPathOf("patch/a.wav"), false));
}

// Pitch grain takes the marker analysis from the cache; beat slicing gets the transient list of
// the group's analysis type, at the sample's rate.
TEST_F(SamplePoolSearch, GrainGroupsGetTheirAnalysisAtLoad)
{
    const std::string wav = Wav(44100);
    dir.Put("patch/grain.wav", wav);
    SliceList cached;
    ASSERT_TRUE(cached.Resize(3, 44100));
    cached.SetPosition(1, 1000);
    cached.SetPosition(2, 30000);
    std::string chunk(std::size_t(cached.ChunkSize()), '\0');
    cached.EncodeChunk(reinterpret_cast<uint8_t*>(chunk.data()));
    dir.Put("patch/grain.vac", chunk);

    Group pitchGroup;
    pitchGroup.grain.type = PlaybackMode::kPitchGrain;
    Zone pitchZone;
    pitchZone.group = &pitchGroup;
    ASSERT_EQ(Load(pitchZone, "patch/grain.wav"), 0);
    ASSERT_EQ(pitchZone.sample->analysisSlices.Count(), 3);
    EXPECT_EQ(pitchZone.sample->analysisSlices.Position(2), 30000);
    EXPECT_TRUE(IsSampleAnalysisValid(*pitchZone.sample));

    dir.Put("patch/beats.wav", wav);
    Group beatGroup;
    beatGroup.grain.type = PlaybackMode::kTempoGrain2;
    beatGroup.grain.analysisGrainSize = 3;
    Zone beatZone;
    beatZone.group = &beatGroup;
    ASSERT_EQ(Load(beatZone, "patch/beats.wav"), 0);
    const SampleData& sample = *beatZone.sample;
    ASSERT_TRUE(sample.transientSlices.IsAllocated());
    EXPECT_EQ(sample.transientSlices.rate, 44100.0f);
    EXPECT_EQ(sample.transientSlices.lastAnalysisType, 3);
    SliceList direct;
    ASSERT_EQ(direct.BuildFromTransients(sample.buffers16[0], nullptr, 3), 0);
    ASSERT_EQ(direct.Count(), sample.transientSlices.Count());
    for (int32_t i = 0; i < direct.Count(); ++i)
        EXPECT_EQ(direct.Position(i), sample.transientSlices.Position(i));
    EXPECT_FALSE(std::filesystem::exists(dir.File("patch/beats.vac")));
}

// Short 16-bit WAVs load for pitch_grain with their analysis and no sanitizer report: sox-made
// tones and noise, mono and stereo, of 2,040 frames (long enough for the analysis below about
// 40 kHz) and of the fewest frames it analyses at 44.1 kHz, at the rates of the files as they
// are and converted to another output rate.
TEST_F(SamplePoolSearch, ShortSixteenBitWavsLoadForPitchGrain)
{
    Group group;
    group.grain.type = PlaybackMode::kPitchGrain;
    int n = 0;
    for (const int output : {0, 48000}) {
        pool.outputRate = output;
        for (const int rate : {8000, 22050, 32000, 44100}) {
            for (const int frames : {2040, 2207}) {
                for (const char* sound : {"sine 300", "square 45", "whitenoise"}) {
                    for (const int channels : {1, 2}) {
                        const std::string name = "short" + std::to_string(n++) + ".wav";
                        const std::string what = std::to_string(rate) + " Hz, " + std::to_string(frames) +
                                                 " frames, " + sound + ", " + std::to_string(channels) +
                                                 " channels, output at " + std::to_string(output);
                        dir.Put("patch/" + name, "");
                        int status = -1;
                        RunShell("sox -D -r " + std::to_string(rate) + " -n -c " + std::to_string(channels) +
                                     " -b 16 -e signed-integer -t wavpcm '" + dir.File("patch/" + name) +
                                     "' synth " + std::to_string(frames) + "s " + sound + " vol 0.9",
                                 &status);
                        ASSERT_EQ(status, 0) << what;
                        Zone zone;
                        zone.group = &group;
                        ASSERT_EQ(Load(zone, "patch/" + name), 0) << what;
                        EXPECT_EQ(zone.playable, 1) << what;
                        EXPECT_GE(zone.sample->pitchPeriod, 0.0) << what << ": analysed";
                    }
                }
            }
        }
    }
}
