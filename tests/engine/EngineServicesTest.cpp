#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aio/TimeInfo.h"
#include "engine/core/SamplerEngine.h"
#include "model/AutomationList.h"
#include "model/Group.h"
#include "model/ModAssignment.h"
#include "model/PlaybackSettings.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// A pitch-bend routing on the group makes the instrument's modulation depend on the tempo.
void Modulate(Instrument& instrument)
{
    RoutingEntry& entry = instrument.groups[0]->routings[0];
    entry.active = 1;
    entry.source = RoutingSource::kPitchBend;
    entry.targets[0].target = ModTarget::kPitch;
    entry.targets[0].intensity = 1.0f;
}

TimeInfo HostTempo(double bpm, int32_t flags = TimeInfo::kTempoValid)
{
    TimeInfo info;
    info.tempo = bpm;
    info.flags = flags;
    return info;
}

TEST(EngineServices, SetSampleRateFallsBackBelow10HzAndSkipsBusyInstrumentsUntilResume)
{
    EngineTestBench bench;
    Instrument* playing = bench.Build(0, {kLoopingDc});
    Instrument* edited = bench.Build(1, {{InMemorySamples::kSine}});
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(edited, nullptr);

    bench.engine->SetSampleRate(0);
    EXPECT_EQ(bench.engine->sampleRate, 44100.0f);
    EXPECT_FLOAT_EQ(bench.engine->renderScratch.msPerSample, 1000.0f / 44100.0f);
    EXPECT_EQ(bench.engine->voicePool.outputRate, 44100);

    // The rate changes while the GUI holds the lock: the busy instrument is left alone and gets
    // the rate when the lock ends, before it plays again.
    SuspendAudio(bench.engine.get());
    bench.engine->SetSampleRate(48000);
    EXPECT_EQ(playing->groups[0]->sampleRate, 44100.0f); // busy too under the lock
    EXPECT_EQ(edited->zones[0]->sample->outputRate, 44100);
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(edited->groups[0]->sampleRate, 48000.0f);
    EXPECT_EQ(edited->zones[0]->sample->outputRate, 48000);

    // Outside a lock a playable instrument takes it at once; a busy one does not.
    edited->busy.store(1);
    bench.engine->SetSampleRate(96000);
    EXPECT_EQ(playing->groups[0]->sampleRate, 96000.0f);
    EXPECT_EQ(edited->groups[0]->sampleRate, 48000.0f);
    edited->busy.store(0);
}

// The host tempo is compared as the float it is stored in, so 133.333... is taken once, not in
// every block; the resync is seen in the group tempo.
TEST(EngineServices, HostTempoIsTakenOncePerChange)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    Modulate(*instrument);
    bench.engine->UpdateTimeInfoFlag();
    ASSERT_EQ(bench.engine->hasTimeDependentModulation.load(), 1);
    Group& group = *instrument->groups[0];

    for (double bpm : {120.0, 133.0 + 1.0 / 3.0}) {
        TimeInfo info = HostTempo(bpm);
        bench.engine->ProcessHostTransport(&info);
        EXPECT_EQ(bench.engine->tempo.load(), float(bpm));
        EXPECT_EQ(group.tempo, float(bpm));
        group.tempo = -1.0f;
        bench.engine->ProcessHostTransport(&info);
        EXPECT_EQ(group.tempo, -1.0f) << bpm << " resynced again";
    }
}

TEST(EngineServices, HostTempoIgnoredWithoutValidTempoOrModulationOrWhenPreferred)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    Modulate(*instrument);
    bench.engine->UpdateTimeInfoFlag();
    bench.engine->tempo = 100.0f;

    TimeInfo invalid = HostTempo(90.0, TimeInfo::kMusicalPositionValid);
    bench.engine->ProcessHostTransport(&invalid);
    bench.engine->ProcessHostTransport(nullptr);
    EXPECT_EQ(bench.engine->tempo.load(), 100.0f);

    TimeInfo valid = HostTempo(90.0);
    ignoreHostTempo = true;
    bench.engine->ProcessHostTransport(&valid);
    ignoreHostTempo = false;
    EXPECT_EQ(bench.engine->tempo.load(), 100.0f);

    bench.engine->hasTimeDependentModulation.store(0);
    bench.engine->ProcessHostTransport(&valid);
    EXPECT_EQ(bench.engine->tempo.load(), 100.0f);

    // No transport clock: advancing it changes nothing.
    bench.engine->hasTimeDependentModulation.store(1);
    bench.engine->AdvanceTempoClock(512, &valid);
    EXPECT_EQ(bench.engine->tempo.load(), 100.0f);
}

// Adopting a patch tempo on the GUI thread stores it and leaves the rebuild to the next Render,
// which skips an instrument that an edit holds.
TEST(EngineServices, AdoptedTempoResyncsAtNextRenderAndSkipsBusyInstruments)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* first = bench.Build(0, {kLoopingDc});
    Instrument* second = bench.Build(5, {kLoopingDc});
    Modulate(*first);
    Modulate(*second);
    first->songTempo = 0.0f;
    second->songTempo = 96.0f;
    second->busy.store(1);

    bench.engine->AdoptInstrumentTempo();
    EXPECT_EQ(bench.engine->tempo.load(), 96.0f);
    EXPECT_EQ(first->groups[0]->tempo, 120.0f);
    EXPECT_EQ(bench.engine->tempoResyncPending.load(), 1);

    bench.Render();
    EXPECT_EQ(first->groups[0]->tempo, 96.0f);
    EXPECT_EQ(second->groups[0]->tempo, 120.0f);
    EXPECT_EQ(bench.engine->tempoResyncPending.load(), 0);
    second->busy.store(0);

    // No instrument with a song tempo: nothing changes.
    second->songTempo = 0.0f;
    bench.engine->tempo = 77.0f;
    bench.engine->AdoptInstrumentTempo();
    EXPECT_EQ(bench.engine->tempo.load(), 77.0f);
    EXPECT_EQ(bench.engine->tempoResyncPending.load(), 0);
}

// Analysis doubles: samples listed in `cached` come from the cache; `cancelAt` cancels the
// k-th progress update.
struct AnalysisDouble
{
    std::vector<const SampleData*> valid;
    std::vector<const SampleData*> cached;
    int analyzed = 0;
    int written = 0;
    int updates = 0;
    int cancelAt = 0;
    int lockDepthSeen = -1;
    std::vector<int> pitchLockDepths; // the edit lock's depth at each pitch measure
    std::vector<std::string> lines; // the text as shown: prefix, then text
    SamplerEngine* engine = nullptr;
    SampleAnalysisHooks hooks;

    AnalysisDouble()
    {
        hooks.context = this;
        hooks.isValid = [](void* c, const SampleData& s) {
            auto& v = static_cast<AnalysisDouble*>(c)->valid;
            return std::find(v.begin(), v.end(), &s) != v.end();
        };
        hooks.readCache = [](void* c, SampleData& s) {
            auto& v = static_cast<AnalysisDouble*>(c)->cached;
            return std::find(v.begin(), v.end(), &s) != v.end();
        };
        hooks.analyze = [](void* c, SampleData&, ProgressReport*) {
            auto* self = static_cast<AnalysisDouble*>(c);
            ++self->analyzed;
            self->lockDepthSeen = self->engine->editLockDepth;
        };
        hooks.writeCache = [](void* c, const SampleData&) { ++static_cast<AnalysisDouble*>(c)->written; };
        hooks.measurePitch = [](void* c, const SampleData&) {
            auto* self = static_cast<AnalysisDouble*>(c);
            self->pitchLockDepths.push_back(self->engine->editLockDepth);
        };
        SetSampleAnalysisHooks(&hooks);
        ProgressDialog::SetUpdateHook(
            [](ProgressDialog& dialog, void* c) {
                auto* self = static_cast<AnalysisDouble*>(c);
                self->lines.push_back(std::string(dialog.textPrefix.GetText()) + dialog.text.GetText());
                if (++self->updates == self->cancelAt)
                    dialog.cancelled = true;
            },
            this);
    }
    ~AnalysisDouble()
    {
        SetSampleAnalysisHooks(nullptr);
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
    }
};

TEST(EngineServices, AnalyzeSamplesShowsProgressSkipsCacheHitsAndRunsUnderTheLock)
{
    EngineTestBench bench;
    Instrument* instrument =
        bench.Build(2, {{InMemorySamples::kDc}, {InMemorySamples::kSine}, {InMemorySamples::kDc}});
    // A second group with one zone, not analysed.
    instrument->AddGroup(-1, 44100.0f, 120.0f);
    Zone* other = instrument->AddZone(1);
    other->sample = bench.engine->voicePool.Acquire(InMemorySamples::Location(InMemorySamples::kSine),
                                                    true, 0, 0, nullptr, true);

    AnalysisDouble analysis;
    analysis.engine = bench.engine.get();
    analysis.cached.push_back(instrument->zones[1]->sample);
    ProgressDialog dialog(HeapString("analysis"), true, HeapString(""));
    // Group 0 of 2 groups: 3 zones need analysis, the second comes from the cache.
    EXPECT_TRUE(bench.engine->AnalyzeSamples(2, 0, 2, 0, &dialog));
    EXPECT_EQ(analysis.analyzed, 2);
    EXPECT_EQ(analysis.written, 2);
    EXPECT_EQ(analysis.lockDepthSeen, 1);
    EXPECT_EQ(bench.engine->editLockDepth, 0);
    EXPECT_FLOAT_EQ(dialog.scale, 1.0f / 6.0f);
    ASSERT_EQ(dialog.history.size(), 2u);
    ASSERT_EQ(analysis.lines.size(), 2u);
    EXPECT_EQ(analysis.lines[0], "analyzing sample 1/3 (group 1 / 2): <dc.wav>");
    EXPECT_EQ(analysis.lines[1], "analyzing sample 2/3 (group 1 / 2): <dc.wav>");
    EXPECT_FLOAT_EQ(dialog.history[0].base, 0.0f);
    EXPECT_FLOAT_EQ(dialog.history[1].base, 1.0f / 6.0f);

    // All groups without a group count: the plain heading, fractions from 0 in steps of 1/n.
    ProgressDialog plain(HeapString("analysis"), true, HeapString(""));
    analysis.cached.clear();
    EXPECT_TRUE(bench.engine->AnalyzeSamples(2, -1, 0, 0, &plain));
    ASSERT_EQ(plain.history.size(), 4u);
    ASSERT_EQ(analysis.lines.size(), 6u);
    EXPECT_EQ(analysis.lines[5], "analyzing sample 4/4: <sine440.wav>");
    EXPECT_FLOAT_EQ(plain.history[3].base, 0.75f);

    // Nothing left to analyse: true, the lock taken and released.
    analysis.valid = {instrument->zones[0]->sample, instrument->zones[1]->sample};
    EXPECT_TRUE(bench.engine->AnalyzeSamples(2, -1, 0, 0, nullptr));
    EXPECT_EQ(bench.engine->editLockDepth, 0);
}

// The pitch that pitch_grain spaces its grains by is measured while the audio plays on (each
// sample once, outside the edit lock) and handed to the samples under it.
TEST(EngineServices, AnalyzeSamplesMeasuresThePitchOutsideTheLock)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(2, {{InMemorySamples::kSine}, {InMemorySamples::kSine}});
    instrument->groups[0]->grain.type = PlaybackMode::kPitchGrain;
    SampleData& sample = *instrument->zones[0]->sample;
    ASSERT_EQ(&sample, instrument->zones[1]->sample);
    ASSERT_LT(sample.pitchPeriod, 0.0);
    AnalysisDouble analysis;
    analysis.engine = bench.engine.get();
    analysis.valid = {&sample};
    EXPECT_TRUE(bench.engine->AnalyzeSamples(2, -1, 0, 0, nullptr));
    EXPECT_EQ(analysis.pitchLockDepths, std::vector<int>{0});
    EXPECT_NEAR(sample.pitchPeriod, 44100.0 / 440.0, 0.1);
    EXPECT_NE(sample.pitchTrack, nullptr);
    EXPECT_EQ(bench.engine->editLockDepth, 0);
}

// Without hooks the real cache answers: a sample whose ".vac" lies beside it takes its analysis
// from there, and nothing is analysed or shown.
TEST(EngineServices, AnalyzeSamplesTakesTheCacheFile)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {{InMemorySamples::kDc}});
    notara::test::MappedTempDir dir;
    SliceList cached;
    ASSERT_TRUE(cached.Resize(2, 100));
    cached.SetPosition(1, 60);
    std::string chunk(std::size_t(cached.ChunkSize()), '\0');
    cached.EncodeChunk(reinterpret_cast<uint8_t*>(chunk.data()));
    dir.Put("dc.vac", chunk);
    SampleData& sample = *instrument->zones[0]->sample;
    sample.location = dir.ContentPathOf("dc.wav");
    ProgressDialog dialog(HeapString("analysis"), true, HeapString(""));
    EXPECT_TRUE(bench.engine->AnalyzeSamples(0, -1, 0, 0, &dialog));
    EXPECT_TRUE(dialog.history.empty());
    ASSERT_EQ(sample.analysisSlices.Count(), 2);
    EXPECT_EQ(sample.analysisSlices.Position(1), 60);
    EXPECT_TRUE(IsSampleAnalysisValid(sample));
    EXPECT_EQ(bench.engine->editLockDepth, 0);
}

TEST(EngineServices, AnalyzeSamplesCancelReleasesTheLockOnEveryWayOut)
{
    EngineTestBench bench;
    bench.Build(0, {{InMemorySamples::kDc}, {InMemorySamples::kSine}, {InMemorySamples::kDc}});
    for (bool nested : {false, true}) {
        AnalysisDouble analysis;
        analysis.engine = bench.engine.get();
        analysis.cancelAt = 2;
        if (nested)
            SuspendAudio(bench.engine.get());
        ProgressDialog dialog(HeapString("analysis"), true, HeapString(""));
        EXPECT_FALSE(bench.engine->AnalyzeSamples(0, -1, 0, 0, &dialog));
        EXPECT_EQ(analysis.analyzed, 1);
        EXPECT_TRUE(dialog.cancelled);
        // An outer lock stays held.
        EXPECT_EQ(bench.engine->editLockDepth, nested ? 1 : 0);
        EXPECT_EQ(bench.engine->editLocked.load(), nested ? 1 : 0);
        if (nested)
            ResumeAudio(bench.engine.get());
    }

    // A cancel raised by the analysis itself stops after that sample.
    AnalysisDouble analysis;
    analysis.engine = bench.engine.get();
    analysis.hooks.analyze = [](void*, SampleData&, ProgressReport* dialog) { dialog->cancelled = true; };
    ProgressDialog dialog(HeapString("analysis"), true, HeapString(""));
    EXPECT_FALSE(bench.engine->AnalyzeSamples(0, -1, 0, 0, &dialog));
    EXPECT_EQ(analysis.written, 1);
    EXPECT_EQ(bench.engine->editLockDepth, 0);
}

// The soloed instrument mutes the others; their voices fade at the next Render, not on the GUI
// thread.
TEST(EngineServices, SoloMutesFadeAtTheNextRender)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* solo = bench.Build(0, {{InMemorySamples::kDc, 0, 59, 1, 127, true}});
    Instrument* other = bench.Build(1, {{InMemorySamples::kDc, 60, 127, 1, 127, true}});
    Instrument* muted = bench.Build(2, {{InMemorySamples::kDc, 60, 127, 1, 127, true}});
    solo->midiChannel = 0;
    other->midiChannel = 0;
    muted->muteMode = 4;
    ASSERT_GE(bench.Play(72), 0);
    bench.Render();
    ASSERT_EQ(bench.engine->CountVoices(1), 1);
    EXPECT_EQ(bench.engine->CountVoices(-1), bench.Active());

    bench.engine->UpdateSoloMutes(); // no soloed instrument yet
    EXPECT_EQ(other->muteMode, 0);

    solo->muteMode = 3;
    bench.engine->UpdateSoloMutes();
    EXPECT_EQ(other->muteMode, 1);
    EXPECT_EQ(muted->muteMode, 4);
    EXPECT_EQ(solo->muteMode, 3);
    Voice& voice = bench.ActiveVoice(0);
    EXPECT_EQ(voice.releaseState, 0);
    bench.Render(64);
    EXPECT_NE(voice.releaseState, 0);
    bench.Render();
    EXPECT_EQ(bench.engine->CountVoices(1), 0);
}

// The one-pass count per slot agrees with the count of each slot.
TEST(EngineServices, VoicesCountedBySlotInOnePass)
{
    EngineTestBench bench;
    bench.engine->Init();
    Instrument* low = bench.Build(0, {{InMemorySamples::kDc, 0, 59, 1, 127, true}});
    Instrument* high = bench.Build(5, {{InMemorySamples::kDc, 60, 127, 1, 127, true}});
    low->midiChannel = 0;
    high->midiChannel = 0;
    for (const uint8_t key : {40, 72, 41})
        ASSERT_GE(bench.Play(key), 0);
    bench.Render();
    int32_t counts[VoicePool::kSlots];
    bench.engine->CountVoicesBySlot(counts);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[5], 1);
    for (int32_t s = 0; s < VoicePool::kSlots; ++s)
        EXPECT_EQ(counts[s], bench.engine->CountVoices(s)) << "slot " << s;
}

TEST(EngineServices, EraseSlotAndDirtyMarksCheckTheirSlot)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(3, {kLoopingDc});
    Modulate(*instrument);
    bench.engine->UpdateTimeInfoFlag();
    for (int32_t slot : {-1, 32, 1000})
        EXPECT_EQ(bench.engine->EraseSlot(slot), 0);
    EXPECT_TRUE(bench.engine->IsSlotOccupied(3));

    for (int32_t slot : {-1, 0, 32})
        bench.engine->MarkInstrumentDirty(slot);
    EXPECT_EQ(instrument->changed, 0);
    bench.engine->MarkInstrumentDirty(3);
    EXPECT_EQ(instrument->changed, 1);

    EXPECT_EQ(bench.engine->EraseSlot(3), 0);
    EXPECT_FALSE(bench.engine->IsSlotOccupied(3));
    EXPECT_EQ(bench.engine->hasTimeDependentModulation.load(), 0);
    EXPECT_EQ(bench.engine->editLockDepth, 0);
}

TEST(EngineServices, SlotAccessorsAndLookupsOutOfRange)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(4, {{InMemorySamples::kDc}, {InMemorySamples::kDc}});
    instrument->AddGroup(-1, 44100.0f, 120.0f);
    instrument->AddZone(1);
    instrument->AddGroup(-1, 44100.0f, 120.0f);

    EXPECT_EQ(bench.engine->GetMulti(), &bench.engine->multi);
    EXPECT_EQ(bench.engine->GetInstrument(4), instrument);
    EXPECT_EQ(bench.engine->GetGroup(4, 1), instrument->groups[1]);
    EXPECT_EQ(bench.engine->GetZone(4, 2), instrument->zones[2]);
    for (int32_t slot : {-1, 0, 32}) {
        EXPECT_FALSE(bench.engine->IsSlotOccupied(slot));
        EXPECT_EQ(bench.engine->GetInstrument(slot), nullptr);
        EXPECT_EQ(bench.engine->GetGroup(slot, 0), nullptr);
        EXPECT_EQ(bench.engine->GetZone(slot, 0), nullptr);
        EXPECT_EQ(bench.engine->FindOnlyZoneOfGroup(slot, 0), -1);
    }
    EXPECT_EQ(bench.engine->GetGroup(4, 3), nullptr);
    EXPECT_EQ(bench.engine->GetGroup(4, -1), nullptr);
    EXPECT_EQ(bench.engine->GetZone(4, 3), nullptr);

    EXPECT_EQ(bench.engine->FindOnlyZoneOfGroup(4, 0), -1); // two zones
    EXPECT_EQ(bench.engine->FindOnlyZoneOfGroup(4, 1), 2);
    EXPECT_EQ(bench.engine->FindOnlyZoneOfGroup(4, 2), -1); // none

    // The filter shown: empty slot or missing group 0.0 (group) or -1.0 (instrument); no filter
    // object exists in this build, so a present filter shows 0.0 too.
    instrument->groups[0]->filter.type = 18; // eq3band
    instrument->groups[1]->filter.type = 1;
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(4, 0), 0.0f);
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(4, 1), 0.0f);
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(4, 9), 0.0f);
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(7, 0), 0.0f);
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(4, -1), -1.0f);
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(7, -1), -1.0f);
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(40, -1), -1.0f);
    instrument->fxFilter.executionOrder = 1;
    EXPECT_EQ(bench.engine->GetFilterDisplayCutoff(4, -1), 0.0f); // no filter object yet

    // Sends: a probe reports the missing delay, a build makes it, records untouched.
    instrument->delay.present = 1;
    EXPECT_EQ(bench.engine->UpdateInstrumentSends(4, true), 1);
    EXPECT_EQ(bench.engine->UpdateInstrumentSends(4, false), 0);
    EXPECT_TRUE(instrument->sendSlots[0].IsAllocated());
    EXPECT_EQ(bench.engine->UpdateInstrumentSends(4, true), 0);
    EXPECT_EQ(bench.engine->UpdateInstrumentSends(9, false), 0);
    EXPECT_EQ(instrument->delay.present, 1);
    EXPECT_NE(instrument->sendMode[0], 0); // follows the processor now

    bench.engine->SetGroupModule(4, -1);
    bench.engine->SetGroupModule(4, 1);
    bench.engine->SetGroupModule(31, 0);
    EXPECT_EQ(bench.engine->editLockDepth, 0);
}

TEST(EngineServices, PreviewGainOutputStateMidiOutAndAutomation)
{
    EngineTestBench bench;
    previewVolume = 600;
    bench.engine->UpdatePreviewGain();
    EXPECT_FLOAT_EQ(bench.engine->previewGain, 0.5f);
    previewVolume = 0;
    bench.engine->UpdatePreviewGain();
    EXPECT_EQ(bench.engine->previewGain, 1.0f);

    bench.engine->ApplyOutputState();
    EXPECT_TRUE(bench.host.overloadDetection);
    EXPECT_EQ(bench.host.overloadThreshold, 95);
    bench.host.overloadThreshold = 0;
    bench.engine->ApplyOutputState();
    EXPECT_EQ(bench.host.overloadThreshold, 0);
    bench.engine->overloadDetectionWanted = false;
    bench.engine->ApplyOutputState();
    EXPECT_FALSE(bench.host.overloadDetection);
    EXPECT_EQ(bench.host.overloadThreshold, 95);

    bench.engine->SendMidiOut(0x1B0, 7, 100);
    EXPECT_EQ(bench.host.sentCount, 0);
    bench.engine->midiOutPorts[0] = 3;
    bench.engine->midiOutPorts[1] = 5;
    bench.engine->midiOutPortCount = 2;
    bench.engine->SendMidiOut(0x1B0, 0x107, 100);
    ASSERT_EQ(bench.host.sentCount, 2);
    for (int m = 0; m < 2; ++m) {
        const MidiMessage& sent = bench.host.sent[m];
        EXPECT_EQ(sent.size, 40);
        EXPECT_EQ(sent.type, 4);
        EXPECT_EQ(sent.bytes[0], 0xB0);
        EXPECT_EQ(sent.bytes[1], 7);
        EXPECT_EQ(sent.bytes[2], 100);
        EXPECT_EQ(sent.bytes[3], 0);
        EXPECT_EQ(sent.port, m == 0 ? 3 : 5);
        EXPECT_EQ(sent.delivery, 1);
    }

    bench.engine->NotifyHostAutomation(12, 34);
    EXPECT_EQ(bench.host.automationCount, 1);
    EXPECT_EQ(bench.host.lastAutomatedIndex, 12);
    EXPECT_EQ(bench.host.lastAutomatedValue, 34);
}

// An instrument written with the export: the header checked with python's struct, the text
// inflated with zlib and checked by xmllint, and the file loaded back through LoadProgram, which
// mutes the new instrument beside a soloed one.
TEST(EngineServices, ExportedPatchIsReadByOutsideCheckersAndLoadsBack)
{
    EngineTestBench bench;
    MappedTempDir dir;
    bench.engine->patchClock = [] { return uint32_t(0x5F000000); };
    Instrument* instrument = bench.Build(0, {kLoopingDc});
    instrument->name = HeapString("exported");
    bench.engine->tempo = 101.0f;
    const int32_t memory = instrument->GetSampleMemory(false, false);
    ASSERT_GT(memory, 0);

    const ContentPath path = dir.ContentPathOf("exported.ppi");
    EXPECT_NE(bench.engine->ImportedSampleExport(0, path, dir.ContentPathOf("s/"), 1), 0);
    EXPECT_NE(bench.engine->ImportedSampleExport(0, path, dir.ContentPathOf("s/"), 2), 0);
    EXPECT_NE(bench.engine->ImportedSampleExport(6, path, dir.ContentPathOf("s/"), 0), 0);
    EXPECT_EQ(bench.engine->ImportedSampleExport(0, path, dir.ContentPathOf("s/"), 0), 0);

    dir.Put("check.py",
            "import struct,sys,zlib\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "print(struct.unpack('<IIHHIIHHIII', d[:36]) == (0x7FA89012, 36, 0, 1, 0, 0, 17, 0, "
            "0x5F000000, " + std::to_string(memory) + ", 0))\n"
            "x=zlib.decompress(d[36:])\n"
            "print(x.startswith(b'<?xml version=\"1.0\"?>'))\n"
            "open(sys.argv[2],'wb').write(x)\n");
    int status = -1;
    const std::string output = RunShell(Python3() + " " + dir.File("check.py") + " " +
                                            dir.File("exported.ppi") + " " + dir.File("x.xml"),
                                        &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "True\nTrue\n");
    ASSERT_TRUE(HaveTool("xmllint")) << "xmllint is not installed";
    const std::string lint = RunShell("xmllint --noout " + dir.File("x.xml") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << lint;

    // The multi form.
    EXPECT_EQ(bench.engine->ImportedSampleExport(-1, dir.ContentPathOf("multi.ppm"), ContentPath(), 0), 0);
    const std::string multiHeader =
        RunShell(Python3() + " -c \"import struct;print(hex(struct.unpack('<I',open('" +
                 dir.File("multi.ppm") + "','rb').read()[:4])[0]))\"");
    EXPECT_EQ(multiHeader, "0xab85ef01\n");

    instrument->muteMode = 2;
    EXPECT_NE(bench.engine->LoadProgram(7, false, dir.ContentPathOf("missing.ppi"), false, false, true), 0);
    EXPECT_EQ(bench.engine->LoadProgram(7, false, path, false, false, true), 0);
    Instrument* loaded = bench.engine->GetInstrument(7);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name.GetText(), "exported");
    EXPECT_EQ(loaded->zoneCount, 1);
    EXPECT_EQ(loaded->muteMode, 1);
    EXPECT_EQ(loaded->songTempo, 101.0f);
}

} // namespace
} // namespace notara::test

namespace notara::test {
namespace {

TEST(EngineServices, StandardControllersOnlyWhenPreferredAndWhileTheListHasRoom)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(6, {{InMemorySamples::kDc}});
    bench.engine->ApplyStdControllers(6); // useStdCCs off
    EXPECT_EQ(instrument->automation.Count(), 0);

    useStdCCs = true;
    bench.engine->ApplyStdControllers(9); // empty slot
    bench.engine->ApplyStdControllers(6);
    ASSERT_EQ(instrument->automation.Count(), 2);
    const int32_t expected[2][2] = {{116, 7}, {117, 10}};
    for (int k = 0; k < 2; ++k) {
        const AutObj* object = instrument->automation.objects[k];
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->paramId, expected[k][0]);
        EXPECT_EQ(object->midiCC, expected[k][1]);
        EXPECT_EQ(object->type, 2);
        EXPECT_EQ(object->slot, 6);
        EXPECT_EQ(object->groupIdx, -1);
        EXPECT_EQ(object->isStdCC, 1);
        EXPECT_EQ(object->softTakeOver, 0);
        EXPECT_EQ(object->delayMS, 10.0f);
    }

    // A full list refuses both: nothing is added and nothing crashes.
    Instrument* full = bench.Build(7, {{InMemorySamples::kDc}});
    for (int32_t id = 0; full->automation.Add(bench.engine.get(), 116, 2, 7, -1, id) != nullptr; ++id) {
    }
    const int32_t before = full->automation.Count();
    bench.engine->ApplyStdControllers(7);
    EXPECT_EQ(full->automation.Count(), before);
    useStdCCs = false;
}

} // namespace
} // namespace notara::test
