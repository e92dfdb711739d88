#include "model/ZoneSampleBinding.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>

#include "model/Group.h"
#include "model/Instrument.h"
#include "model/MissingSampleSearch.h"
#include "model/MissingSampleUi.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "os/AvailableMemory.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"

namespace {

using notara::test::FakeSampleProvider;
using notara::test::MappedTempDir;
using notara::test::PrivateHeapScope;
using notara::test::ScriptedPresenter;

// Answers from a script (Ignore once it is used up) and records what it was asked.
class ScriptedMissingSampleUi : public MissingSampleUi
{
public:
    ScriptedMissingSampleUi() { previous = Install(this); }
    ~ScriptedMissingSampleUi() override { Install(previous); }

    int Ask(const HeapString& text, bool findEnabled, bool autoEnabled) override
    {
        asked.push_back({text.GetText() != nullptr ? text.GetText() : "", findEnabled, autoEnabled});
        if (answers.empty())
            return kIgnore;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    ContentPath ChooseFile(const ContentPath&) override { return chosen; }
    // Told before the question that follows an Auto-Find that found nothing.
    void NothingFound() override { nothingFoundBefore = int(asked.size()); }

    struct Asked { std::string text; bool findEnabled, autoEnabled; };
    int nothingFoundBefore = -1;
    std::deque<int> answers;
    std::vector<Asked> asked;
    ContentPath chosen;
    MissingSampleUi* previous;
};

class ZoneSampleBindingTest : public ::testing::Test
{
protected:
    void SetUp() override { MissingSampleSearch::Reset(); MissingSampleSearch::recentFolders.clear(); MissingSampleSearch::nonInteractive = false; }
    void TearDown() override { MissingSampleSearch::Reset(); MissingSampleSearch::recentFolders.clear(); MissingSampleSearch::nonInteractive = false; os::SetAvailablePhysicalMemoryOverride(nullptr); }

    void Touch(const std::string& relative)
    {
        std::filesystem::create_directories((dir.Path() / relative).parent_path());
        std::ofstream(dir.File(relative)) << "x";
    }

    int Load(Zone& zone, const std::string& relative, bool keepLoops = false, bool firstSample = false,
             bool inflate = false, int32_t streaming = 0, int32_t cap = 0)
    {
        return LoadZoneSample(zone, dir.ContentPathOf(relative), dir.ContentPathOf(""), &pool, inflate,
                              streaming, nullptr, keepLoops, firstSample, cap, true);
    }

    static std::string Text(const ContentPath& path)
    {
        HeapString text;
        path.ToWindowsText(text);
        return text.GetText() != nullptr ? text.GetText() : "";
    }

    PrivateHeapScope heap;
    MappedTempDir dir;
    FakeSampleProvider pool;
};

TEST_F(ZoneSampleBindingTest, ResultsAndQuestions)
{
    struct Case { int32_t code; os::MessageAnswer answer; int result; const char* text; };
    const Case cases[] = {
        {4, os::MessageAnswer::Yes, 2, "ERROR: could not load sample (no big enough memory block available)\n\na.wav\n\nContinue loading?"},
        {4, os::MessageAnswer::No, 4, "ERROR: could not load sample (no big enough memory block available)\n\na.wav\n\nContinue loading?"},
        {0, os::MessageAnswer::Yes, 2, "ERROR: could not load sample (no big enough memory block available)\n\na.wav\n\nContinue loading?"},
        {2, os::MessageAnswer::Yes, 3, "ERROR: could not load sample (file seems to be corrputed)\n\na.wav\n\nContinue loading?"},
        {2, os::MessageAnswer::Failed, 3, "ERROR: could not load sample (file seems to be corrputed)\n\na.wav\n\nContinue loading?"},
        {3, os::MessageAnswer::Yes, 3, "ERROR: could not load sample (unsupported format feature)\n\na.wav\n\nContinue loading?"},
        {5, os::MessageAnswer::No, 4, "ERROR: could not load sample (unsupported format)\n\na.wav\n\nContinue loading?"},
    };
    for (const Case& c : cases) {
        ScriptedPresenter presenter;
        presenter.Answer(c.answer);
        pool.failures[dir.Text("a.wav")] = c.code;
        Zone zone;
        EXPECT_EQ(Load(zone, "a.wav"), c.result) << c.code;
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_EQ(presenter.shown[0].text, c.text);
        EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::YesNo);
        EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::Error);
        EXPECT_EQ(zone.sample, nullptr);
        EXPECT_EQ(zone.playable, 0);
    }
    pool.failures.clear();

    // Missing: the search's answers decide, and no message box is shown.
    ScriptedPresenter presenter;
    {
        ScriptedMissingSampleUi ui;
        ui.answers = {MissingSampleUi::kIgnore};
        Zone zone;
        EXPECT_EQ(Load(zone, "a.wav"), 1);
        ui.answers = {MissingSampleUi::kAbort};
        EXPECT_EQ(Load(zone, "a.wav"), 4);
        ASSERT_EQ(ui.asked.size(), 2u);
        EXPECT_EQ(ui.asked[0].text, dir.Text("a.wav"));
        EXPECT_TRUE(ui.asked[0].findEnabled);
        EXPECT_TRUE(ui.asked[0].autoEnabled);
    }
    EXPECT_TRUE(presenter.shown.empty());

    // Bound: result 0, the old sample released with purge, the zone playable.
    Touch("a.wav");
    Zone zone;
    EXPECT_EQ(Load(zone, "a.wav"), 0);
    ASSERT_NE(zone.sample, nullptr);
    EXPECT_EQ(zone.playable, 1);
    EXPECT_EQ(Load(zone, "a.wav"), 0);
    EXPECT_EQ(pool.purges, 1);
}

// A file chosen in place of a missing sample that does not load as one: the error question names
// the file chosen, not the missing one, for each kind of load error.
TEST_F(ZoneSampleBindingTest, TheErrorQuestionNamesTheFileChosen)
{
    const struct
    {
        const char* chosen;
        int32_t code;
        const char* reason;
    } cases[] = {
        {"other/notes.txt", 5, "unsupported format"},
        {"other/broken.wav", 2, "file seems to be corrputed"},
        {"deeper/still/odd.aif", 3, "unsupported format feature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        Touch(c.chosen);
        pool.failures[dir.Text(c.chosen)] = c.code;
        ScriptedPresenter presenter;
        presenter.Answer(os::MessageAnswer::Yes);
        ScriptedMissingSampleUi ui;
        ui.answers = {MissingSampleUi::kFind};
        ui.chosen = dir.ContentPathOf(c.chosen);
        Zone zone;
        EXPECT_EQ(Load(zone, "gone.wav"), 3);
        ASSERT_EQ(presenter.shown.size(), 1u);
        const std::string name = std::filesystem::path(c.chosen).filename().string();
        EXPECT_EQ(presenter.shown[0].text,
                  std::string("ERROR: could not load sample (") + c.reason + ")\n\n" + name + "\n\nContinue loading?");
    }
}

TEST_F(ZoneSampleBindingTest, LowMemoryWarningOncePerLoad)
{
    Touch("a.wav");
    os::SetAvailablePhysicalMemoryOverride([]() -> std::uint64_t { return 1000; });
    ScriptedPresenter presenter;
    presenter.Answer(os::MessageAnswer::No);
    Zone zone;
    EXPECT_EQ(Load(zone, "a.wav", false, true), 4);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text,
              "WARNING: memory is getting low.\nThis may cause dropouts or other artefacts!\n\nContinue loading?");
    EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::Warning);
    // Disarmed until the next first sample.
    EXPECT_EQ(Load(zone, "a.wav"), 0);
    EXPECT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(Load(zone, "a.wav", false, true), 0);  // default answer Yes
    EXPECT_EQ(presenter.shown.size(), 2u);
}

// The memory figures are read after a new load and for the first sample of a load, not for a
// zone bound to a sample the pool already holds.
TEST_F(ZoneSampleBindingTest, LowMemoryIsAskedAfterNewLoadsOnly)
{
    static int asked;
    asked = 0;
    os::SetAvailablePhysicalMemoryOverride([]() -> std::uint64_t {
        ++asked;
        return UINT64_MAX;
    });
    Touch("a.wav");
    Touch("b.wav");
    pool.shareLoads = true;
    Zone first, second, third;
    ASSERT_EQ(Load(first, "a.wav", false, true), 0);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(Load(second, "a.wav"), 0);
    EXPECT_EQ(second.sample, first.sample);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(Load(third, "b.wav"), 0);
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(Load(second, "a.wav", false, true), 0);
    EXPECT_EQ(asked, 3);
}

TEST_F(ZoneSampleBindingTest, LoadedBytesAreCappedAndRestartWithTheFirstSample)
{
    Touch("a.wav");
    pool.frames = 1000;  // 4000 bytes of 32-bit data
    Zone zone;
    ASSERT_EQ(Load(zone, "a.wav", false, true), 0);
    EXPECT_EQ(LoadedSampleBytes(), 4000);
    ASSERT_EQ(Load(zone, "a.wav", false, false, false, 0, 1500), 0);
    EXPECT_EQ(LoadedSampleBytes(), 5500);
    ASSERT_EQ(Load(zone, "a.wav", false, true), 0);
    EXPECT_EQ(LoadedSampleBytes(), 4000);
}

TEST_F(ZoneSampleBindingTest, StreamingAndInflateForcing)
{
    Touch("a.wav");
    Group group;
    struct Case { Group* group; int32_t type; bool inflate; int32_t streaming; bool toFloat; int32_t preload; };
    const Case cases[] = {
        {nullptr, 0, true, 4096, false, 4096},  // no group: streaming stays and turns inflating off
        {nullptr, 0, true, 0, true, 0},
        {&group, PlaybackMode::kSampler, true, 4096, true, 0},  // not a streaming group: no streaming
        {&group, PlaybackMode::kStreaming, true, 4096, false, 4096},
        {&group, PlaybackMode::kStreaming, true, 0, true, 0},
    };
    for (const Case& c : cases) {
        group.grain.type = c.type;
        Zone zone;
        zone.group = c.group;
        zone.sampleStart = 77;
        ASSERT_EQ(Load(zone, "a.wav", false, false, c.inflate, c.streaming), 0);
        const FakeSampleProvider::Call& call = pool.calls.back();
        EXPECT_EQ(call.toFloat, c.toFloat) << c.type << " " << c.streaming;
        EXPECT_EQ(call.preloadBytes, c.preload) << c.type << " " << c.streaming;
        EXPECT_EQ(call.preloadStart, 77);
        EXPECT_TRUE(call.loadData);
    }
}

TEST_F(ZoneSampleBindingTest, LoopCopyEighthsAndDivisionOrder)
{
    Touch("a.wav");
    pool.frames = 8000;
    pool.prepare = [](SampleData& s) {
        s.rateRatio = 2.0;
        s.loops[1] = {100, 60, 2, 1, 3, 0, 0.5f, 10};
    };
    // A zone without an active loop takes the sample's loops as they are: they are on the grid
    // of the data already and are not divided again.
    Zone copied;
    copied.loops[1] = {4000, 2000, 0, 0, 0, 0, 1.0f, 0};  // inactive
    copied.sampleStart = 10;
    copied.sampleEnd = -90;
    ASSERT_EQ(Load(copied, "a.wav"), 0);
    EXPECT_EQ(copied.loops[1].start, 100);
    EXPECT_EQ(copied.loops[1].length, 60);
    EXPECT_EQ(copied.loops[1].mode, 3);
    EXPECT_EQ(copied.loops[1].crossfade, 10);
    // Eighths for the records still off; record 0 spans the played part.
    for (int k = 2; k < 8; ++k) {
        EXPECT_EQ(copied.loops[k].start, k * 1000) << k;
        EXPECT_EQ(copied.loops[k].length, 1000) << k;
    }
    EXPECT_EQ(copied.loops[0].start, 10);
    EXPECT_EQ(copied.loops[0].length, 8000 - 90 - 10);

    // A zone with its own active loop keeps it, divided from the file grid.
    Zone own;
    own.loops[2] = {4000, 2000, 0, 0, 4, 0, 1.0f, 0};
    ASSERT_EQ(Load(own, "a.wav"), 0);
    EXPECT_EQ(own.loops[2].start, 2000);
    EXPECT_EQ(own.loops[2].length, 1000);
    EXPECT_EQ(own.loops[1].mode, 0);
    EXPECT_EQ(own.loops[1].start, 1000);

    // keepLoops: divided only.
    Zone kept;
    kept.loops[3] = {600, 400, 0, 0, 0, 0, 1.0f, 0};
    ASSERT_EQ(Load(kept, "a.wav", true), 0);
    EXPECT_EQ(kept.loops[3].start, 300);
    EXPECT_EQ(kept.loops[3].length, 200);
    EXPECT_EQ(kept.loops[1].mode, 0);
    EXPECT_EQ(kept.loops[0].length, 0);
}

// What writers store and reloads start from: a zone's loops on the sample file's own grid. Taken
// from a sample converted from 32 kHz (the reader put its loop at file frames 1000 and 640 on the
// data's grid), they go back to the file's frames and bind again to the same loop; a sample
// that kept its rate leaves them as they are.
TEST_F(ZoneSampleBindingTest, LoopsOnTheFileGridBindBackToTheSame)
{
    Touch("a.wav");
    pool.frames = 8000;
    pool.prepare = [](SampleData& s) {
        s.rateRatio = 32000.0 / 44100.0;
        s.loops[0] = {1378, 882, 0, 0, 3, 0, 1.0f, 0};
    };
    Zone zone;
    ASSERT_EQ(Load(zone, "a.wav"), 0);
    LoopRecord onFile[kLoopTableSize];
    ZoneLoopsOnFileGrid(zone, onFile);
    EXPECT_EQ(onFile[0].start, 1000);
    EXPECT_EQ(onFile[0].length, 640);
    EXPECT_EQ(onFile[0].mode, 3);

    Zone reloaded;
    std::copy(std::begin(onFile), std::end(onFile), std::begin(reloaded.loops));
    ASSERT_EQ(Load(reloaded, "a.wav", true), 0);
    EXPECT_EQ(reloaded.loops[0].start, 1378);
    EXPECT_EQ(reloaded.loops[0].length, 882);

    pool.prepare = [](SampleData& s) { s.loops[0] = {1378, 882, 0, 0, 3, 0, 1.0f, 0}; };
    Touch("b.wav");
    Zone plain;
    ASSERT_EQ(Load(plain, "b.wav"), 0);
    ZoneLoopsOnFileGrid(plain, onFile);
    EXPECT_EQ(onFile[0].start, 1378);
    EXPECT_EQ(onFile[0].length, 882);
}

// A saved zone's loops come back as they were read, whether the file's rate lies above the
// engine's (where several file frames share one frame of the data) or below it; a reload in
// between changes nothing, and a loop moved on the data goes back by the rate ratio.
TEST_F(ZoneSampleBindingTest, LoopsWriteBackTheFramesThatWereRead)
{
    Touch("a.wav");
    pool.frames = 400000;
    for (const double fileRate : {88200.0, 96000.0, 22050.0, 32000.0}) {
        static double ratio;
        ratio = fileRate / 44100.0;
        pool.prepare = [](SampleData& s) { s.rateRatio = ratio; };
        const LoopRecord read[3] = {{1001, 333, 0, 0, 3, 0, 1.0f, 0},
                                    {4097, 1999, 0, 0, 4, 0, 1.0f, 0},
                                    {12345, 6789, 2, 1, 1, 0, 1.0f, 11}};
        Zone zone;
        zone.loops[0] = read[0];
        zone.loops[2] = read[1];
        zone.loops[5] = read[2];
        ASSERT_EQ(Load(zone, "a.wav"), 0);
        for (int reload = 0; reload < 2; ++reload) {
            LoopRecord onFile[kLoopTableSize];
            ZoneLoopsOnFileGrid(zone, onFile);
            for (const auto& [slot, loop] : {std::pair{0, read[0]}, {2, read[1]}, {5, read[2]}}) {
                EXPECT_EQ(onFile[slot].start, loop.start) << fileRate << " slot " << slot;
                EXPECT_EQ(onFile[slot].length, loop.length) << fileRate << " slot " << slot;
            }
            // What a reload at another engine rate does: back to the file grid, bound again.
            ZoneLoopsOnFileGrid(zone, zone.loops);
            ASSERT_EQ(Load(zone, "a.wav", true), 0);
        }
        zone.loops[0].start += 100;
        LoopRecord onFile[kLoopTableSize];
        ZoneLoopsOnFileGrid(zone, onFile);
        EXPECT_EQ(onFile[0].start, int32_t(std::trunc(zone.loops[0].start * ratio + 0.5))) << fileRate;
        EXPECT_EQ(onFile[0].length, 333) << fileRate;
    }
}

TEST_F(ZoneSampleBindingTest, LengthInSecondsGoesToTheGroup)
{
    Touch("a.wav");
    pool.frames = 88200;
    Group group;
    Zone zone;
    zone.group = &group;
    zone.sampleStart = 22050;
    zone.sampleEnd = -22050;
    ASSERT_EQ(Load(zone, "a.wav"), 0);
    EXPECT_FLOAT_EQ(group.grain.noteValue_speed.factor, 1.0f);
}

TEST(ZoneSampleFit, LoopsAndOffsetsFitTheFrames)
{
    struct Case { int32_t frames; LoopRecord in; LoopRecord out; };
    const Case cases[] = {
        {1000, {900, 500, 0, 0, 3, 0, 1.0f, 0}, {900, 100, 0, 0, 3, 1, 1.0f, 0}},      // past the end
        {1000, {2000, 500, 0, 0, 3, 0, 1.0f, 0}, {996, 4, 0, 0, 3, 1, 1.0f, 0}},
        {1000, {-50, 100, 0, 0, 1, 0, 1.0f, 0}, {0, 100, 0, 0, 1, 1, 1.0f, 0}},       // negative start
        {1000, {100, 0, 0, 0, 4, 0, 1.0f, 0}, {100, 4, 0, 0, 4, 1, 1.0f, 0}},         // length 0
        {1000, {50, 400, 0, 0, 3, 0, 1.0f, 300}, {50, 400, 0, 0, 3, 1, 1.0f, 50}},    // crossfade > start
        {1000, {500, 100, 0, 0, 3, 0, 1.0f, 300}, {500, 100, 0, 0, 3, 1, 1.0f, 100}}, // crossfade > length
        {1000, {10, 20, 0, 0, 3, 0, 1.0f, -5}, {10, 20, 0, 0, 3, 1, 1.0f, 0}},
        {1000, {10, 20, 0, 0, 3, 0, 1.0f, 5}, {10, 20, 0, 0, 3, 0, 1.0f, 5}},         // nothing moves
        {1000, {-9, -9, 0, 0, 0, 0, 1.0f, 0}, {-9, -9, 0, 0, 0, 0, 1.0f, 0}},         // mode 0 untouched
        {1000, {-9, 8, 0, 0, 2, 0, 1.0f, 0}, {0, 8, 0, 0, 2, 1, 1.0f, 0}},            // any mode but 0
        {3, {0, 3, 0, 0, 3, 0, 1.0f, 0}, {0, 3, 0, 0, 0, 1, 1.0f, 0}},                // N = 3
        {0, {0, 3, 0, 0, 1, 0, 1.0f, 0}, {0, 3, 0, 0, 0, 1, 1.0f, 0}},
        {4, {INT32_MAX, INT32_MAX, 0, 0, 3, 0, 1.0f, INT32_MAX}, {0, 4, 0, 0, 3, 1, 1.0f, 0}},
    };
    for (const Case& c : cases) {
        Zone zone;
        zone.loops[5] = c.in;
        FitZoneLoops(zone, c.frames);
        const LoopRecord& l = zone.loops[5];
        EXPECT_EQ(l.start, c.out.start) << c.frames << " " << c.in.start;
        EXPECT_EQ(l.length, c.out.length) << c.frames << " " << c.in.start;
        EXPECT_EQ(l.mode, c.out.mode) << c.frames << " " << c.in.start;
        EXPECT_EQ(l.crossfade, c.out.crossfade) << c.frames << " " << c.in.start;
        EXPECT_EQ(l.changed, c.out.changed) << c.frames << " " << c.in.start;
    }

    struct Offsets { int32_t frames, start, end, start2, end2; };
    const Offsets offsets[] = {
        {1000, 5000, -5000, 999, -1000}, {1000, -3, 4, 0, 0}, {0, 7, -7, 0, 0}, {1, 7, -7, 0, -1},
    };
    for (const Offsets& o : offsets) {
        Zone zone;
        zone.sampleStart = o.start;
        zone.sampleEnd = o.end;
        FitZoneLoops(zone, o.frames);
        EXPECT_EQ(zone.sampleStart, o.start2);
        EXPECT_EQ(zone.sampleEnd, o.end2);
    }
}

TEST(ZoneSampleFit, SlicesFitTheFrames)
{
    PrivateHeapScope heap;
    auto fill = [](SliceList& list, std::initializer_list<int32_t> positions) {
        ASSERT_TRUE(list.Resize(int32_t(positions.size()), 0));
        int32_t i = 0;
        for (int32_t p : positions)
            list.SetPosition(i++, p);
    };
    SliceList rex;
    fill(rex, {0, 250, 500, 750});
    {
        // An empty list takes the REX slices; indices and slice loops are cut to them.
        Zone zone;
        zone.slices.index1 = 7;
        zone.slices.index2 = -9;
        zone.slices.loops[0] = {1, 5, 0, 0, 3, 0, 1.0f, 0};
        zone.slices.loops[1] = {3, 1, 0, 0, 3, 0, 1.0f, 0};
        zone.slices.loops[2] = {-1, 1, 0, 0, 3, 0, 1.0f, 0};
        zone.slices.loops[3] = {2, 1, 0, 0, 1, 0, 1.0f, 0};
        FitZoneSlices(zone, 1000, &rex);
        ASSERT_EQ(zone.slices.Count(), 4);
        EXPECT_EQ(zone.slices.Position(3), 750);
        EXPECT_EQ(zone.slices.index1, 3);
        EXPECT_EQ(zone.slices.index2, -1);
        EXPECT_EQ(zone.slices.loops[0].length, 2);
        EXPECT_EQ(zone.slices.loops[0].mode, 3);
        EXPECT_EQ(zone.slices.loops[1].mode, 0);
        EXPECT_EQ(zone.slices.loops[2].mode, 0);
        EXPECT_EQ(zone.slices.loops[3].mode, 1);
        EXPECT_EQ(zone.slices.loops[3].length, 1);
    }
    struct Case { std::initializer_list<int32_t> positions; int32_t frames; bool kept; };
    const Case cases[] = {
        {{0, 500, 1000}, 1000, true},
        {{0, 500, 1001}, 1000, false},   // past N
        {{-1, 500}, 1000, false},
        {{0, 600, 500}, 1000, false},    // not ascending
        {{0, 500, 500}, 1000, true},
        {{100}, 1000, false},            // fewer than 2
    };
    for (const Case& c : cases) {
        Zone zone;
        fill(zone.slices, c.positions);
        zone.slices.index1 = 1;
        FitZoneSlices(zone, c.frames, nullptr);
        EXPECT_EQ(zone.slices.IsAllocated(), c.kept) << *c.positions.begin() << " n " << c.positions.size();
        if (!c.kept) {
            EXPECT_EQ(zone.slices.index1, -1);
        }
    }
    // A list of its own is not replaced by the REX slices.
    Zone zone;
    fill(zone.slices, {0, 10});
    FitZoneSlices(zone, 1000, &rex);
    EXPECT_EQ(zone.slices.Count(), 2);
}

// A slice_grain group's frame loops are taken from its slice loops when its slices are refreshed,
// and stay fitted to the sample as FitZoneToSample leaves them: a slice loop of one slice spans
// its frames, and one of no slices (or none at all) leaves an active frame loop of 4 frames.
TEST(ZoneSampleFit, SliceGrainFrameLoopsStayFittedToTheSample)
{
    class NoSamples : public SampleProvider
    {
    public:
        SampleData* Acquire(const ContentPath&, bool, int32_t, int32_t, bool*, bool) override { return nullptr; }
        void Release(SampleData*, bool) override {}
        int32_t LastLoadResult() const override { return 0; }
    };
    PrivateHeapScope heap;
    NoSamples provider;
    Instrument instrument{&provider};
    Group* group = instrument.AddGroup(-1, 44100.0f, 120.0f);
    ASSERT_NE(group, nullptr);
    group->grain.type = PlaybackMode::kSliceGrain;
    Zone* zone = instrument.AddZone(0);
    ASSERT_NE(zone, nullptr);
    SampleData sample;
    sample.frames = 1000;
    zone->sample = &sample;
    ASSERT_TRUE(zone->slices.Resize(4, 1000));
    const int32_t positions[] = {0, 250, 500, 750};
    for (int32_t i = 0; i < 4; ++i)
        zone->slices.SetPosition(i, positions[i]);
    zone->slices.loops[0] = {1, 1, 0, 0, 3, 0, 1.0f, 0}; // slice 1: frames 250 .. 500
    zone->slices.loops[1] = {2, 0, 0, 0, 3, 0, 1.0f, 0}; // no slices
    for (int k = 0; k < kLoopSlots; ++k)
        zone->loops[k].mode = 3;
    instrument.RefreshSlicesOfGroup(0);
    EXPECT_EQ(zone->loops[0].start, 250);
    EXPECT_EQ(zone->loops[0].length, 250);
    for (int k = 0; k < kLoopSlots; ++k) {
        const LoopRecord& loop = zone->loops[k];
        ASSERT_EQ(loop.mode, 3) << k;
        EXPECT_GE(loop.start, 0) << k;
        EXPECT_GE(loop.length, 4) << k;
        EXPECT_LE(int64_t(loop.start) + loop.length, 1000) << k;
    }
    zone->sample = nullptr;
}

TEST_F(ZoneSampleBindingTest, AutoFindWalksCaseInsensitivelyAndRemembersTheFolder)
{
    Touch("x/y/A.WAV");
    Touch("x/y/B.wav");
    Touch("z/c.wav");
    ASSERT_EQ(::symlink(dir.Path().c_str(), (dir.Path() / "x" / "loop").c_str()), 0);

    // The headless default answers Auto-Find.
    Zone zone;
    ASSERT_EQ(Load(zone, "orig/a.wav", false, true), 0);
    EXPECT_EQ(Text(pool.samples.back()->location), dir.Text("x/y/A.WAV"));
    EXPECT_EQ(Text(MissingSampleSearch::searchLocation), dir.Text("x/y/"));
    ASSERT_EQ(MissingSampleSearch::recentFolders.size(), 1u);
    EXPECT_EQ(Text(MissingSampleSearch::recentFolders[0]), dir.Text("x/y/"));
    EXPECT_EQ(MissingSampleSearch::rememberedAnswer, 0);

    // The remembered location is tried first.
    ScriptedMissingSampleUi ui;
    Zone second;
    ASSERT_EQ(Load(second, "orig/b.wav"), 0);
    EXPECT_TRUE(ui.asked.empty());

    // A miss disables Auto-Find for the sample and asks again, saying that nothing was found.
    ui.answers = {MissingSampleUi::kAutoFind, MissingSampleUi::kIgnore};
    Zone missing;
    EXPECT_EQ(Load(missing, "orig/none.wav"), 1);
    ASSERT_EQ(ui.asked.size(), 2u);
    EXPECT_TRUE(ui.asked[0].autoEnabled);
    EXPECT_FALSE(ui.asked[1].autoEnabled);
    EXPECT_EQ(ui.nothingFoundBefore, 1);
}

TEST_F(ZoneSampleBindingTest, NonInteractiveSearchesWithoutAskingAgain)
{
    Touch("x/y/a.wav");
    Touch("z/c.wav");
    MissingSampleSearch::nonInteractive = true;
    ScriptedMissingSampleUi ui;
    ui.answers = {MissingSampleUi::kAutoFind};
    Zone first;
    ASSERT_EQ(Load(first, "orig/a.wav"), 0);
    EXPECT_EQ(MissingSampleSearch::rememberedAnswer, MissingSampleUi::kAutoFind);
    Zone second;
    ASSERT_EQ(Load(second, "orig/c.wav"), 0);
    EXPECT_EQ(Text(second.sample->location), dir.Text("z/c.wav"));
    EXPECT_EQ(ui.asked.size(), 1u);

    // Without the preference every missing sample asks.
    MissingSampleSearch::Reset();
    MissingSampleSearch::nonInteractive = false;
    ui.answers = {MissingSampleUi::kAutoFind, MissingSampleUi::kAutoFind};
    Zone third;
    ASSERT_EQ(Load(third, "orig/a.wav"), 0);
    Zone fourth;
    ASSERT_EQ(Load(fourth, "orig/c.wav"), 0);
    EXPECT_EQ(ui.asked.size(), 3u);
}

TEST_F(ZoneSampleBindingTest, FindAndRetryAndErrorsAtTheNewLocation)
{
    Touch("elsewhere/q.wav");
    ScriptedMissingSampleUi ui;
    ui.chosen = dir.ContentPathOf("elsewhere/q.wav");
    ui.answers = {MissingSampleUi::kFind};
    Zone zone;
    ASSERT_EQ(Load(zone, "orig/a.wav"), 0);
    EXPECT_EQ(Text(zone.sample->location), dir.Text("elsewhere/q.wav"));

    // Retry tries the original location again.
    ui.answers = {MissingSampleUi::kRetry, MissingSampleUi::kIgnore};
    EXPECT_EQ(Load(zone, "orig/a.wav"), 1);
    EXPECT_EQ(ui.asked.size(), 3u);

    // A damaged file found at the new location gets the load-error question.
    pool.failures[dir.Text("elsewhere/q.wav")] = 2;
    ScriptedPresenter presenter;
    presenter.Answer(os::MessageAnswer::No);
    ui.answers = {MissingSampleUi::kFind};
    EXPECT_EQ(Load(zone, "orig/a.wav"), 4);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].text.find("corrputed"), std::string::npos);
}

} // namespace
