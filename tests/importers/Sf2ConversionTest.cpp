// A SoundFont preset imported with streaming on becomes a patch with its samples as WAV files:
// the save dialog, the sample folder and the WAV names, the data against sf2extract, the loops in
// the files and in the reloaded patch, shared samples, and what each failure leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "os/Heap.h"
#include "os/HostPath.h"
#include "platform/memory/PrivateHeap.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/Sf2TestWriter.h"
#include "tests/importers/ConversionFixture.h"
#include "tests/importers/Sf2Fixture.h"
#include "tests/player_ui/DialogFixture.h"

using namespace notara::test;

namespace {

Sf2TestSample Sample(const std::string& name, int32_t frames, int64_t loopStart = 100, int64_t loopEnd = -1)
{
    Sf2TestSample sample;
    sample.name = name;
    sample.frames = SineFrames(frames, 441.0, 44100.0);
    sample.loopStart = loopStart;
    sample.loopEnd = loopEnd >= 0 ? loopEnd : frames - 100;
    return sample;
}

std::string Text(const HeapString& text)
{
    return text.GetText() != nullptr ? text.GetText() : "";
}

class Sf2Conversion : public ConversionTest
{
protected:
    void SetUp() override
    {
        ConversionTest::SetUp();
        activateQBSOnLoad_SF2 = true;
    }

    void TearDown() override
    {
        activateQBSOnLoad_SF2 = false;
        ImportedSampleConverter::SetLastLoadSavePath(nullptr);
        ConversionTest::TearDown();
    }

    ContentPath WriteBank(const Sf2TestBank& bank)
    {
        EXPECT_TRUE(WriteSf2(bank, dir.File("bank.sf2")));
        return dir.ContentPathOf("bank.sf2");
    }

    int32_t Convert(const ContentPath& bank, int32_t slot = 0)
    {
        ContentPath location;
        location.MakeSoundFontLocation(bank, HeapString(), HeapString(), HeapString("Preset"));
        return engine->LoadPatch(slot, location, false, false, false, true);
    }

    std::string Run(const std::string& command, int* status = nullptr) { return RunShell(command, status); }
};

// "Vln:A.3", a stereo pair "L"/"R" and "Pad  " (trailing spaces), one zone each on its own keys.
Sf2TestBank ConversionBank()
{
    Sf2TestBank bank = SimpleBank({Sample("Vln:A.3", 3000), Sample("L", 2000), Sample("R", 2000), Sample("Pad  ", 1500)});
    bank.samples[1].type = 4;
    bank.samples[1].link = 2;
    bank.samples[2].type = 2;
    bank.samples[2].link = 1;
    const int16_t ranges[] = {int16_t(0 | (39 << 8)), int16_t(40 | (79 << 8)), int16_t(40 | (79 << 8)),
                              int16_t(80 | (127 << 8))};
    for (size_t i = 0; i < 4; ++i)
        bank.instruments[0].zones[i].generators = {{43, ranges[i]}, {54, 1}};
    bank.instruments[0].zones[1].generators.push_back({17, -500});
    bank.instruments[0].zones[2].generators.push_back({17, 500});
    return bank;
}

TEST(SoundFontWavNames, PoolIndexAndTheSafeSampleName)
{
    const struct
    {
        int32_t poolIndex;
        const char* sample;
        const char* expected;
    } cases[] = {
        {7, "Vln:A/3.2", "7_Vln_A_3_2"},
        {0, "Pad  ", "0_Pad  "},
        {12, "a?b*c", "12_a_b_c"},
    };
    for (const auto& c : cases) {
        ContentPath location;
        location.MakeSoundFontLocation(ContentPathFromText("C:\\Banks\\gm.sf2"), HeapString(c.sample),
                                       HeapString("second"), HeapString());
        EXPECT_EQ(Text(SoundFontWavName(c.poolIndex, location)), c.expected) << c.sample;
    }
}

TEST_F(Sf2Conversion, PresetBecomesAStreamingPatchWithWavSamples)
{
    const ContentPath bank = WriteBank(ConversionBank());
    const ContentPath last = dir.ContentPathOf("Last/");
    ImportedSampleConverter::SetLastLoadSavePath(&last);
    SaveAs("Out/Strings.vpi");
    ASSERT_EQ(Convert(bank), 0);
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;

    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].mode, os::FileDialogMode::kSave);
    EXPECT_EQ(files.requests[0].initialName, "Preset");
    EXPECT_EQ(files.requests[0].initialFolder, os::ToHostPath(dir.Text("Last\\").c_str()));

    const std::filesystem::path folder = dir.Path() / "Out" / "Strings Samples";
    EXPECT_EQ(FolderFiles(folder), (std::set<std::string>{"0_Vln_A_3.wav", "1_L.wav", "2_Pad  .wav"}));

    const Instrument* converted = Slot();
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->playable.load(), 1);
    ASSERT_EQ(converted->zoneCount, 3);
    for (int32_t g = 0; g < converted->groupCount; ++g)
        EXPECT_EQ(converted->groups[g]->grain.type, PlaybackMode::kStreaming) << g;
    for (int32_t z = 0; z < converted->zoneCount; ++z) {
        const SampleData* sample = converted->zones[z]->sample;
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->location.GetLocationKind(), kFileSystemLocation) << z;
        EXPECT_EQ(sample->preloadBytes, GetQbsBufferSize()) << z;
        EXPECT_NE(sample->formatCode, kSampleFormatNone) << z;
    }
    EXPECT_EQ(converted->zones[1]->sample->channels, 2);

    // The data against sf2extract's files, and each file's "smpl" loop against its zone's loop.
    if (HaveTool("sf2extract")) {
        std::filesystem::create_directories(dir.Path() / "x");
        int status = -1;
        Run("cd '" + dir.File("x") + "' && sf2extract '" + dir.File("bank.sf2") + "' . >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0);
        // sf2extract names its files "<header number>_<name>.wav"; a pair may come as two.
        const std::string script =
            "import wave,struct,sys,glob,os\n"
            "def data(f):\n"
            "    w=wave.open(f,'rb'); d=w.readframes(w.getnframes()); n=w.getnchannels(); w.close(); return n,d\n"
            "def extracted(number):\n"
            "    m=glob.glob(os.path.join(sys.argv[2],'%d_*.wav'%number))\n"
            "    return data(m[0]) if len(m)==1 else (0,None)\n"
            "for f,number in (('0_Vln_A_3.wav',1),('1_L.wav',2),('2_Pad  .wav',4)):\n"
            "    n,d=data(os.path.join(sys.argv[1],f))\n"
            "    rn,ref=extracted(number)\n"
            "    if n==2 and rn==1:\n"
            "        r=extracted(number+1)[1]\n"
            "        ref=b''.join(ref[i:i+2]+r[i:i+2] for i in range(0,len(ref),2)) if r else None\n"
            "    b=open(os.path.join(sys.argv[1],f),'rb').read(); i=b.find(b'smpl'); lp='-'\n"
            "    if i>=0 and struct.unpack('<I',b[i+36:i+40])[0]>0:\n"
            "        s,e=struct.unpack('<II',b[i+52:i+60]); lp='%d+%d'%(s,e-s+1)\n"
            "    print(f, n, 'same' if ref==d else 'differs' if ref else 'missing', lp)\n";
        std::ofstream(dir.File("check.py")) << script;
        const std::string out =
            Run(Python3() + " '" + dir.File("check.py") + "' '" + folder.string() + "' '" + dir.File("x") + "'");
        std::ostringstream expected;
        const char* names[] = {"0_Vln_A_3.wav", "1_L.wav", "2_Pad  .wav"};
        for (int z = 0; z < 3; ++z) {
            const LoopRecord& loop = converted->zones[z]->loops[0];
            expected << names[z] << ' ' << (z == 1 ? 2 : 1) << " same " << loop.start << '+' << loop.length << '\n';
        }
        EXPECT_EQ(out, expected.str()) << Run("ls '" + dir.File("x") + "'; sndfile-info '" + folder.string() +
                                              "/1_L.wav' 2>&1");
    }

    // The patch passes the outside checks and loads as the same instrument.
    {
        const std::string tool = std::string(NOTARA_SOURCE_DIR) + "/tests/tools/patch_xml.py";
        int status = -1;
        const std::string report = Run(Python3() + " '" + tool + "' check '" + dir.File("Out/Strings.vpi") +
                                           "' 2>&1",
                                       &status);
        EXPECT_EQ(status, 0) << report;
        if (HaveTool("xmllint")) {
            const std::string lint = Run(Python3() + " '" + tool + "' lint '" + dir.File("Out/Strings.vpi") +
                                             "' 2>&1",
                                         &status);
            EXPECT_EQ(status, 0) << lint;
        }
    }
    ASSERT_EQ(LoadPatchFile("Out/Strings.vpi", 1), 0);
    EXPECT_EQ(DescribeConverted(Slot(1)), DescribeConverted(converted));
}

// Channels 0 and 1 of eight blocks of one note on the engine.
std::vector<float> RenderNote(SamplerEngine& engine, uint8_t key)
{
    std::vector<std::vector<float>> channels(16, std::vector<float>(512, 0.0f));
    float* outputs[16];
    for (int c = 0; c < 16; ++c)
        outputs[c] = channels[size_t(c)].data();
    std::vector<float> out;
    if (engine.NoteOn(1, key, 100, 0, 0, -1, 0) < 0)
        return out;
    for (int b = 0; b < 8; ++b) {
        for (auto& channel : channels)
            std::fill(channel.begin(), channel.end(), 0.0f);
        engine.Render(outputs, nullptr, 512, true);
        out.insert(out.end(), channels[0].begin(), channels[0].end());
        out.insert(out.end(), channels[1].begin(), channels[1].end());
    }
    return out;
}

// The streamed instrument plays what the plain import of the same preset plays.
TEST_F(Sf2Conversion, ConvertedPresetRendersLikeThePlainImport)
{
    const ContentPath bank = WriteBank(ConversionBank());
    FakeAudioHost plainHost;
    SamplerEngine plain;
    plain.SetHost(&plainHost);
    plain.samplePool = &plain.voicePool;
    plain.Init();
    activateQBSOnLoad_SF2 = false;
    ContentPath location;
    location.MakeSoundFontLocation(bank, HeapString(), HeapString(), HeapString("Preset"));
    ASSERT_EQ(plain.LoadPatch(0, location, false, false, false, true), 0);
    activateQBSOnLoad_SF2 = true;
    SaveAs("Render.vpi");
    ASSERT_EQ(Convert(bank), 0);
    for (const uint8_t key : {uint8_t(20), uint8_t(60), uint8_t(100)}) {
        SCOPED_TRACE(int(key));
        const std::vector<float> expected = RenderNote(plain, key);
        const std::vector<float> converted = RenderNote(*engine, key);
        ASSERT_FALSE(expected.empty());
        EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.01f);
        EXPECT_EQ(converted, expected);
    }
    plain.ReleaseStreamingClient();
}

// The sample folder beside the patch, and the preference that turns the conversion on.
TEST_F(Sf2Conversion, SampleFolderAndThePreference)
{
    const ContentPath bank = WriteBank(SimpleBank({Sample("A", 2000)}));
    const struct
    {
        const char* patch;
        const char* subFolder;
        const char* folder;
    } cases[] = {
        {"Piano.vpi", "", "Piano Samples"},
        {"Lib/Piano.vpi", "Strings", "Lib/Strings Samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        SaveAs(c.patch, c.subFolder);
        ASSERT_EQ(Convert(bank), 0);
        EXPECT_EQ(FolderFiles(dir.Path() / c.folder), (std::set<std::string>{"0_A.wav"}));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / c.patch));
    }

    activateQBSOnLoad_SF2 = false;
    files.requests.clear();
    ASSERT_EQ(Convert(bank), 0);
    EXPECT_TRUE(files.requests.empty());
    ASSERT_NE(Slot(), nullptr);
    EXPECT_EQ(Slot()->zones[0]->sample->location.GetLocationKind(), kSoundFontLocation);
    EXPECT_EQ(Slot()->groups[0]->grain.type, PlaybackMode::kSampler);
}

// A preset of many large samples converts holding no more than one whole sample beside the
// streaming preloads: each sample's data is released once its WAV is written.
TEST_F(Sf2Conversion, HoldsOneWholeSampleAtATime)
{
    constexpr int32_t kCount = 12;
    constexpr int32_t kFrames = 400000;
    std::vector<Sf2TestSample> samples;
    for (int32_t i = 0; i < kCount; ++i)
        samples.push_back(Sample("S" + std::to_string(i), kFrames));
    Sf2TestBank bank = SimpleBank(samples);
    for (int32_t i = 0; i < kCount; ++i)
        bank.instruments[0].zones[size_t(i)].generators = {{43, int16_t((i * 10) | ((i * 10 + 9) << 8))}};
    const ContentPath location = WriteBank(bank);
    SaveAs("Big.vpi");

    os::Heap* privateHeap = PrivateHeap::GetHeap();
    ASSERT_NE(privateHeap, nullptr);
    const size_t before = privateHeap->GetLiveBytes();
    privateHeap->ResetPeakLiveBytes();
    ASSERT_EQ(Convert(location), 0);
    const size_t peak = privateHeap->GetPeakLiveBytes() - before;

    const size_t widestSample = size_t(kFrames) * sizeof(float);
    const size_t preloads = size_t(kCount) * size_t(GetQbsBufferSize());
    const size_t allSamples = size_t(kCount) * size_t(kFrames) * sizeof(int16_t);
    EXPECT_LE(peak, widestSample + preloads + (256u << 10)) << "peak " << peak;
    EXPECT_LT(peak, allSamples / 2) << "peak " << peak;
    ASSERT_NE(Slot(), nullptr);
    EXPECT_EQ(Slot()->zoneCount, kCount);
}

// Loop offsets applied to the frames loaded; a sample too short for a loop does not loop.
TEST_F(Sf2Conversion, LoopFitsTheLoadedSample)
{
    const struct
    {
        const char* what;
        int32_t frames;
        int64_t loopStart, loopEnd;
        int16_t startOffset, endOffset;
        int32_t start, length;
        bool loops;
    } cases[] = {
        {"offsets past both ends", 5000, 1000, 2000, -1500, 4000, 0, 5000, true},
        {"start past the last four frames", 5000, 1000, 2000, 3998, 0, 4996, 4, true},
        {"end before the start", 5000, 100, 150, 0, -80, 100, 4, true},
        {"three frames", 3, 0, 2, 0, 0, 0, 0, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sf2TestBank bank = SimpleBank({Sample("S", c.frames, c.loopStart, c.loopEnd)});
        bank.instruments[0].zones[0].generators = {{54, 1}, {2, c.startOffset}, {3, c.endOffset}};
        const ContentPath location = WriteBank(bank);
        const std::string patch = "Fit" + std::to_string(n++) + ".vpi";
        SaveAs(patch);
        ASSERT_EQ(Convert(location), 0);
        ASSERT_NE(Slot(), nullptr);
        const LoopRecord& loop = Slot()->zones[0]->loops[0];
        EXPECT_EQ(loop.IsActive(), c.loops);
        if (c.loops) {
            EXPECT_EQ(loop.start, c.start);
            EXPECT_EQ(loop.length, c.length);
        }
    }
}

// Two zones on one sample in two groups: the second zone sees the values the sample had when it
// was written, and both groups stream it.
TEST_F(Sf2Conversion, ZonesSharingAWrittenSample)
{
    Sf2TestBank bank = SimpleBank({Sample("S", 3000, 500, 2500)});
    bank.instruments[0].zones.push_back(bank.instruments[0].zones[0]);
    bank.instruments[0].zones[0].generators = {{43, int16_t(0 | (59 << 8))}, {54, 1}, {2, 10}, {3, -10}, {17, -300}};
    bank.instruments[0].zones[1].generators = {{43, int16_t(60 | (127 << 8))}, {54, 1}, {2, 10}, {3, -10}, {17, 300},
                                               {34, 1200}};
    SaveAs("Shared.vpi");
    ASSERT_EQ(Convert(WriteBank(bank)), 0);
    const Instrument* instrument = Slot();
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->zoneCount, 2);
    ASSERT_EQ(instrument->groupCount, 2);
    const Zone& first = *instrument->zones[0];
    const Zone& second = *instrument->zones[1];
    EXPECT_EQ(first.sample, second.sample);
    EXPECT_EQ(first.loops[0].start, 510);
    EXPECT_EQ(first.loops[0].length, 1980);
    EXPECT_EQ(second.loops[0].start, first.loops[0].start);
    EXPECT_EQ(second.loops[0].length, first.loops[0].length);
    EXPECT_EQ(second.loops[0].mode, first.loops[0].mode);
    // The second zone was bound while the sample had no data; it plays the reloaded one.
    EXPECT_EQ(first.playable, 1);
    EXPECT_EQ(second.playable, 1);
    EXPECT_FLOAT_EQ(first.zonePan, 0.2f);
    EXPECT_FLOAT_EQ(second.zonePan, 0.8f);
    for (int32_t g = 0; g < 2; ++g)
        EXPECT_EQ(instrument->groups[g]->grain.type, PlaybackMode::kStreaming) << g;
    EXPECT_EQ(FolderFiles(dir.Path() / "Shared Samples"), (std::set<std::string>{"0_S.wav"}));
}

Sf2ImportReport NotWrittenCounts()
{
    Sf2ImportReport counts;
    counts.samplesNotWritten = 1;
    return counts;
}

Sf2ImportReport NotReloadedCounts()
{
    Sf2ImportReport counts;
    counts.samplesNotReloaded = 1;
    return counts;
}

Sf2ImportReport PatchNotSavedCounts()
{
    Sf2ImportReport counts;
    counts.patchNotSaved = true;
    return counts;
}

// Each failure is reported, counted in the import report, and leaves a playable slot; a saved
// patch still loads.
TEST_F(Sf2Conversion, FailuresAreReportedAndLoseNothing)
{
    // Two samples in one group: the second one's progress line comes after the first is written.
    const Sf2TestBank bankRecords = SimpleBank({Sample("A", 2000), Sample("C", 1000)});
    const std::filesystem::path samples = dir.Path() / "P Samples";
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        const char* subFolder;
        int32_t result;
        const char* message;  // a part of the one message box
        bool slotReplaced;    // the slot holds the imported preset
        bool patchSaved;
        bool sampleInBank;    // the zone's sample stays inside the bank
        Sf2ImportReport counts; // the conversion's counts in the import report
    } cases[] = {
        {"the sample folder cannot be made",
         [&] { std::ofstream(dir.File("blocked Samples")) << "a file"; }, "blocked", 10, "could not be made", false,
         false, true, {}},
        {"a WAV that cannot be written", [&] { std::filesystem::create_directories(samples / "0_A.wav"); }, "", 0,
         "1 sample could not", true, true, true, NotWrittenCounts()},
        {"a WAV gone before the reload",
         [&] { ProgressDialog::SetUpdateHook(&DeleteWrittenWavs, const_cast<std::filesystem::path*>(&samples)); },
         "", 0, "1 sample could not", true, true, true, NotReloadedCounts()},
        {"a folder where the patch goes", [&] { std::filesystem::create_directories(dir.Path() / "P.vpi"); }, "", 0,
         "could not be saved", true, false, false, PatchNotSavedCounts()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(samples);
        std::filesystem::remove_all(dir.Path() / "P.vpi");
        std::filesystem::remove(dir.Path() / "blocked Samples");
        // The slot's previous instrument: the plain import of another bank.
        activateQBSOnLoad_SF2 = false;
        Sf2TestBank before = SimpleBank({Sample("B", 1000)});
        WriteSf2(before, dir.File("before.sf2"));
        ASSERT_EQ(Convert(dir.ContentPathOf("before.sf2")), 0);
        const std::string previous = DescribeConverted(Slot());
        activateQBSOnLoad_SF2 = true;

        const ContentPath bank = WriteBank(bankRecords);
        c.arrange();
        SaveAs("P.vpi", c.subFolder);
        messages.shown.clear();
        EXPECT_EQ(Convert(bank), c.result);
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_NE(messages.shown[0].text.find(c.message), std::string::npos) << messages.shown[0].text;
        if (c.slotReplaced) {
            const auto* importer = dynamic_cast<TSf2Importer*>(engine->voicePool.soundFontState);
            ASSERT_NE(importer, nullptr);
            EXPECT_EQ(importer->LastReport().samplesNotWritten, c.counts.samplesNotWritten);
            EXPECT_EQ(importer->LastReport().samplesNotReloaded, c.counts.samplesNotReloaded);
            EXPECT_EQ(importer->LastReport().patchNotSaved, c.counts.patchNotSaved);
        }
        const Instrument* slot = Slot();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->playable.load(), 1);
        if (!c.slotReplaced) {
            EXPECT_EQ(DescribeConverted(slot), previous);
            continue;
        }
        const SampleData* sample = slot->zones[0]->sample;
        ASSERT_NE(sample, nullptr);
        EXPECT_NE(sample->formatCode, kSampleFormatNone);
        EXPECT_EQ(sample->frames, 2000);
        EXPECT_EQ(sample->location.GetLocationKind(), c.sampleInBank ? kSoundFontLocation : kFileSystemLocation);
        if (c.sampleInBank) {
            EXPECT_EQ(slot->groups[0]->grain.type, PlaybackMode::kSampler);
        }
        EXPECT_EQ(std::filesystem::is_regular_file(dir.Path() / "P.vpi"), c.patchSaved);
        if (c.patchSaved) {
            ASSERT_EQ(LoadPatchFile("P.vpi", 1), 0);
            ASSERT_NE(Slot(1), nullptr);
            EXPECT_EQ(Slot(1)->zones[0]->sample->frames, 2000);
            EXPECT_EQ(DescribeConverted(Slot(1)), DescribeConverted(slot));
        }
    }
}

} // namespace
