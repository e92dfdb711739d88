// The shared patch + samples steps of a converting import: unique WAV names, one write per
// sample, and what a folder, a write or a reload that fails leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "importers/framework/ImportedSampleConverter.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "tests/common/EngineFixtures.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

Sf2TestSample Sample(const std::string& name, int32_t frames)
{
    Sf2TestSample sample;
    sample.name = name;
    sample.frames = SineFrames(frames, 441.0, 44100.0);
    sample.loopStart = 10;
    sample.loopEnd = frames - 10;
    return sample;
}

std::string Name(const ContentPath& path)
{
    HeapString text;
    path.GetFileName().ToText(text, 0);
    return text.GetText() != nullptr ? text.GetText() : "";
}

class Converter : public ::testing::Test, public Sf2Files, public ImportingEngine
{
protected:
    void SetUp() override
    {
        // Two samples in one group, plus a second zone on the first sample.
        Sf2TestBank bank = SimpleBank({Sample("x", 3000), Sample("X", 2000)});
        bank.instruments[0].zones.push_back(bank.instruments[0].zones[0]);
        ContentPath location;
        location.MakeSoundFontLocation(Write(bank), HeapString(), HeapString(), HeapString("Preset"));
        ASSERT_EQ(engine->LoadPatch(0, location, false, false, false, true), 0);
        instrument = engine->multi.GetInstrument(0);
        ASSERT_NE(instrument, nullptr);
        ASSERT_EQ(instrument->zoneCount, 3);
        ASSERT_EQ(instrument->groupCount, 1);
        ASSERT_EQ(instrument->zones[0]->sample, instrument->zones[2]->sample);
        folder = HostPath(dir.File("Piano Samples") + "/");
    }

    // Exports the three zones as "x", "X", "x".
    void ExportAll(ImportedSampleConverter& converter)
    {
        for (int32_t z = 0; z < 3; ++z)
            converter.ExportZoneSample(*instrument->zones[z], HeapString(z == 1 ? "X" : "x"));
    }

    Instrument* instrument = nullptr;
    ContentPath folder;
};

TEST_F(Converter, NamesDifferingInCaseGetTwoFilesAndEverySampleIsWrittenOnce)
{
    ImportedSampleConverter converter(*engine);
    ASSERT_TRUE(converter.Begin(HostPath(dir.File("Piano.vpi")), folder));
    Zone& first = *instrument->zones[0];
    Zone& second = *instrument->zones[1];
    const int32_t frames = first.sample->frames;
    ASSERT_TRUE(converter.ExportZoneSample(first, HeapString("x")));
    EXPECT_EQ(first.sample->formatCode, kSampleFormatNone);
    EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kStreaming);
    ASSERT_NE(converter.Exported(first.sample), nullptr);
    EXPECT_EQ(converter.Exported(first.sample)->frames, frames);
    EXPECT_EQ(converter.Exported(first.sample)->channels, 1);
    EXPECT_EQ(converter.Exported(second.sample), nullptr);
    ASSERT_TRUE(converter.ExportZoneSample(second, HeapString("X")));
    EXPECT_FALSE(converter.ExportZoneSample(*instrument->zones[2], HeapString("x")));

    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("Piano Samples")))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"x.wav", "X(1).wav"}));

    EXPECT_EQ(converter.RebindAll(*instrument), 0);
    EXPECT_EQ(Name(first.sample->location), "x.wav");
    EXPECT_EQ(Name(second.sample->location), "X(1).wav");
    EXPECT_EQ(first.sample->frames, frames);
    EXPECT_NE(first.sample->formatCode, kSampleFormatNone);
    EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kStreaming);
    EXPECT_TRUE(converter.Report().GetText() == nullptr || converter.Report().GetLength() == 0);
}

TEST_F(Converter, FolderThatCannotBeMade)
{
    dir.Put("file", "not a folder");
    ImportedSampleConverter converter(*engine);
    EXPECT_FALSE(converter.Begin(HostPath(dir.File("file/Piano.vpi")), HostPath(dir.File("file/Piano Samples") + "/")));
}

// A failed write keeps the sample and its group as they were; a failed reload loads the sample
// from the bank into memory, and its group plays from memory with its other samples loaded whole.
TEST_F(Converter, FailedWritesAndReloadsKeepEverySample)
{
    ImportedSampleConverter writes(*engine);
    ASSERT_TRUE(writes.Begin(HostPath(dir.File("Piano.vpi")), folder));
    std::filesystem::create_directories(dir.File("Piano Samples/x.wav"));
    const ContentPath bankLocation = instrument->zones[0]->sample->location;
    EXPECT_FALSE(writes.ExportZoneSample(*instrument->zones[0], HeapString("x")));
    EXPECT_NE(instrument->zones[0]->sample->formatCode, kSampleFormatNone);
    EXPECT_TRUE(instrument->zones[0]->sample->location.Equals(bankLocation, true));
    EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kSampler);
    EXPECT_EQ(writes.WriteFailures(), 1);
    EXPECT_FALSE(writes.ExportZoneSample(*instrument->zones[2], HeapString("x")));
    EXPECT_EQ(writes.WriteFailures(), 1);
    ASSERT_TRUE(writes.ExportZoneSample(*instrument->zones[1], HeapString("y")));
    EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kStreaming);
    EXPECT_EQ(writes.RebindAll(*instrument), 1);
    EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kSampler);
    EXPECT_EQ(instrument->zones[1]->sample->preloadBytes, 0);
    EXPECT_EQ(Name(instrument->zones[1]->sample->location), "y.wav");
    EXPECT_TRUE(instrument->zones[0]->sample->location.Equals(bankLocation, true));
    const std::string report = writes.Report().GetText();
    EXPECT_NE(report.find("1 sample could not"), std::string::npos) << report;
    EXPECT_NE(report.find("Piano Samples"), std::string::npos) << report;
}

TEST_F(Converter, ReloadFromADeletedFileFallsBackToTheBank)
{
    ImportedSampleConverter converter(*engine);
    ASSERT_TRUE(converter.Begin(HostPath(dir.File("Piano.vpi")), folder));
    const ContentPath bankLocation = instrument->zones[0]->sample->location;
    ExportAll(converter);
    std::filesystem::remove(dir.File("Piano Samples/x.wav"));
    EXPECT_EQ(converter.RebindAll(*instrument), 1);
    EXPECT_TRUE(instrument->zones[0]->sample->location.Equals(bankLocation, true));
    EXPECT_EQ(instrument->zones[0]->sample->frames, 3000);
    EXPECT_EQ(instrument->groups[0]->grain.type, PlaybackMode::kSampler);
    EXPECT_EQ(Name(instrument->zones[1]->sample->location), "X(1).wav");
    EXPECT_EQ(instrument->zones[1]->sample->frames, 2000);
}

} // namespace
