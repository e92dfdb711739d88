#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "engine/core/VoiceStart.h"
#include "modulation/core/RoutingSourceModulator.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/engine/EngineTestBench.h"

namespace {

using notara::test::EngineTestBench;
using notara::test::ZoneSpec;

// A modulator double whose behaviour is only its fields: a routing source (the engine writes
// targetValue and latched) or an envelope that records the offsets of its note-offs.
class RecordingModulator : public RoutingSourceModulator
{
public:
    explicit RecordingModulator(uint8_t runtimeKind) { kind = runtimeKind; factoryType = 200 + runtimeKind; }
    RecordingModulator(const RecordingModulator&) = default;
    void SetIntensity(float, bool) override {}
    void Trigger() override {}
    void Release(uint32_t delay) override
    {
        if (releaseCount < 4)
            releases[releaseCount] = delay;
        ++releaseCount;
    }
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    float CurrentValue() const override { return targetValue; }
    Modulator* CloneInto(void* place) const override { return new (place) RecordingModulator(*this); }
    uint32_t releases[4] = {};
    int releaseCount = 0;
};

// One instrument on slot 0 with one looping zone over all keys; routing records 0..3 of its
// group follow pitch bend, channel pressure, controller 1 and release velocity.
class EngineMidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pedalMode = 4;
        localOff = 0;
        numAutomatableParameters = 0;
        bench.engine->Init();
        bench.engine->noteRandom.Seed(7);
        instrument = bench.Build(0, {ZoneSpec{.looping = true}});
        ASSERT_NE(instrument, nullptr);
        group = instrument->groups[0];
        Route(0, RoutingSource::kPitchBend, 0);
        Route(1, RoutingSource::kMonoAfterTouch, 0);
        Route(2, RoutingSource::kMidiCC, 1);
        Route(3, RoutingSource::kReleaseVelocity, 0);
    }
    void TearDown() override
    {
        pedalMode = 4;
        localOff = 0;
        numAutomatableParameters = 0;
    }

    void Route(int k, uint8_t source, uint8_t cc)
    {
        group->routingTable[k].source = source;
        group->routingTable[k].ccNumber = cc;
        group->routingTable[k].value = -5.0f; // untouched marker
    }
    float Value(int k) const { return group->routingTable[k].value; }

    void Midi(uint8_t status, uint8_t d1, uint8_t d2, int32_t offset = 0, uint8_t channel = 0)
    {
        bench.engine->HandleMidiEvent(status, d1, d2, offset, channel);
    }
    void Flush() { Midi(0, 0, 0); }
    Voice& V(int i) { return bench.ActiveVoice(i); }

    notara::test::PrivateHeapScope heap;
    EngineTestBench bench;
    Instrument* instrument = nullptr;
    Group* group = nullptr;
};

// Each status type and its effect: what starts, what releases, what waits for the flush.
TEST_F(EngineMidiTest, DispatchTable)
{
    Midi(0x90, 60, 100); // channel 1 from the status
    ASSERT_EQ(bench.Active(), 1);
    EXPECT_EQ(V(0).channel, 1);
    Midi(0x90, 60, 0); // velocity 0: note-off with velocity 64
    EXPECT_EQ(V(0).releaseState, 1);
    EXPECT_FLOAT_EQ(Value(3), 64.0f / 127.0f);

    Midi(0x91, 62, 100); // channel 2
    const int second = bench.Active() - 1;
    EXPECT_EQ(V(second).channel, 2);
    Midi(0x80, 62, 100, 0, 2); // channel argument wins over the status nibble
    EXPECT_EQ(V(second).releaseState, 1);
    EXPECT_FLOAT_EQ(Value(3), 100.0f / 127.0f);

    // Pressure at once; bend and controllers wait for the flush.
    Midi(0xD0, 127, 0);
    EXPECT_FLOAT_EQ(Value(1), 1.0f);
    Midi(0xE0, 0, 0x60);
    Midi(0xB0, 1, 127);
    EXPECT_FLOAT_EQ(Value(0), -5.0f);
    EXPECT_FLOAT_EQ(Value(2), -5.0f);
    const int active = bench.Active();
    for (uint8_t status : {0xC0, 0xF0, 0x10, 0x70})
        Midi(status, 5, 5);
    EXPECT_EQ(bench.Active(), active);
    Flush();
    EXPECT_FLOAT_EQ(Value(0), (0x60 * 128.0f - 8192.0f) / 8192.0f);
    EXPECT_FLOAT_EQ(Value(2), 1.0f);
}

// Bytes with bit 7 set and channels outside 1..32 are dropped, not used as indexes.
TEST_F(EngineMidiTest, OutOfRangeDataAndChannelsAreDropped)
{
    Midi(0x90, 200, 100);
    Midi(0x90, 60, 200);
    Midi(0xB0, 200, 5);
    Midi(0xB0, 1, 130);
    Midi(0x90, 60, 100, 0, 33);
    Midi(0x90, 60, 100, 0, 255);
    Midi(0xB0, 1, 5, 0, 40);
    Flush();
    EXPECT_EQ(bench.Active(), 0);
    EXPECT_FLOAT_EQ(Value(2), -5.0f);
    Midi(0x90, 60, 100, 0, 32); // the last channel is fine
    EXPECT_EQ(bench.Active(), 1);
}

TEST_F(EngineMidiTest, BendAndControllersCoalescePerBlockAfterTheNotes)
{
    group->routingTable[0].value = 0.0f;
    Midi(0xE2, 0, 0x10, 5);
    Midi(0xB2, 1, 10, 6);
    Midi(0xB2, 1, 20, 7);
    Midi(0xE2, 0x7F, 0x7F, 8);
    Midi(0xB2, 1, 30, 9);
    EXPECT_FLOAT_EQ(Value(2), -5.0f);
    Flush();
    EXPECT_FLOAT_EQ(Value(0), (0x7F * 128.0f + 0x7F - 8192.0f) / 8192.0f);
    EXPECT_FLOAT_EQ(Value(2), 30.0f / 127.0f);
    // Applied once: a later flush does not apply them again.
    group->routingTable[2].value = -1.0f;
    Flush();
    EXPECT_FLOAT_EQ(Value(2), -1.0f);
}

TEST_F(EngineMidiTest, BendCurveUsesTheFractionOfData1Over16384)
{
    float table[128];
    for (int i = 0; i < 128; ++i)
        table[i] = float(i);
    group->routingTable[0].lookup = new float[128];
    std::copy(table, table + 128, group->routingTable[0].lookup);
    bench.engine->ApplyControllerEvent(1, 0xE0, 0x40, 10, 0);
    EXPECT_FLOAT_EQ(Value(0), 10.0f + 64.0f / 16384.0f);
    bench.engine->ApplyControllerEvent(1, 0xE0, 0x7F, 127, 0); // last index: no step beyond
    EXPECT_FLOAT_EQ(Value(0), 127.0f);
}

// Pedal mode x down/up: whether notes are held and whether the value reaches the sources.
TEST_F(EngineMidiTest, PedalModes)
{
    Route(2, RoutingSource::kMidiCC, 64);
    struct Case
    {
        int mode;
        bool holds;
        float down; // value passed on at pedal down, -5 for none
        float up;
    };
    const Case cases[] = {{0, false, -5.0f, -5.0f},
                          {1, true, -5.0f, -5.0f},
                          {2, false, 100.0f / 127.0f, 10.0f / 127.0f},
                          {3, false, 1.0f, 0.0f},
                          {4, true, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        pedalMode = c.mode;
        group->routingTable[2].value = -5.0f;
        Midi(0x90, 60, 100);
        const int v = bench.Active() - 1;
        Midi(0xB0, 64, 100);
        EXPECT_FLOAT_EQ(Value(2), c.down);
        Midi(0x80, 60, 0);
        EXPECT_EQ(V(v).releaseState, c.holds ? 0 : 1);
        Midi(0xB0, 64, 10, 17);
        EXPECT_FLOAT_EQ(Value(2), c.up);
        EXPECT_EQ(V(v).releaseState, 1);
        if (c.holds) {
            EXPECT_EQ(V(v).releaseOffset[0], 17); // released at the pedal-up's frame
        }
        bench.engine->FreeAllVoices();
    }
}

TEST_F(EngineMidiTest, AllNotesOffIsIgnoredWhileSustainHolds)
{
    Midi(0x90, 60, 100);
    Midi(0x91, 61, 100);
    Midi(0xB0, 64, 127);
    Midi(0xB0, 123, 0);
    EXPECT_EQ(V(0).releaseState, 0);
    Midi(0xB0, 64, 0);
    Midi(0xB0, 123, 0);
    EXPECT_EQ(V(0).releaseState, 1);
    EXPECT_EQ(V(0).releaseOffset[0], 0);
    EXPECT_EQ(V(1).releaseState, 0); // another channel
}

TEST_F(EngineMidiTest, SostenutoHoldsOnlyTheMarkedVoicesOfItsChannel)
{
    Midi(0x91, 60, 100); // channel 2
    Midi(0x92, 60, 100); // channel 3
    Midi(0xB1, 66, 127);
    Midi(0x91, 62, 100); // struck after the pedal: not held
    EXPECT_EQ(V(0).sostenutoState, 2);
    EXPECT_EQ(V(1).sostenutoState, 0);
    Midi(0x81, 60, 0);
    Midi(0x82, 60, 0);
    Midi(0x81, 62, 0);
    EXPECT_EQ(V(0).releaseState, 0);
    EXPECT_EQ(V(0).sostenutoState, 1);
    EXPECT_EQ(V(1).releaseState, 1);
    EXPECT_EQ(V(2).releaseState, 1);
    Midi(0xB1, 66, 0, 9);
    EXPECT_EQ(V(0).releaseState, 1);
    EXPECT_EQ(V(0).releaseOffset[0], 9);
}

TEST_F(EngineMidiTest, NoteOffBeforeTheStartOffsetReleasesAtTheStart)
{
    Midi(0x90, 60, 100, 300);
    Midi(0x80, 60, 0, 100);
    EXPECT_EQ(V(0).releaseState, 1);
    EXPECT_EQ(V(0).releaseOffset[0], 0); // relative to the voice's start at 300
}

TEST_F(EngineMidiTest, OneshotFirstLoopKeepsPlaying)
{
    instrument->zones[0]->loops[0].mode = 1;
    Midi(0x90, 60, 100);
    Midi(0x80, 60, 0);
    EXPECT_EQ(V(0).keyHeld, 0);
    EXPECT_EQ(V(0).releaseState, 0);
}

TEST_F(EngineMidiTest, ReleaseTriggerFollowsKeyNoteOffsButNotPedalReleases)
{
    Instrument* release = bench.Build(1, {ZoneSpec{}});
    ASSERT_NE(release, nullptr);
    release->groups[0]->releaseTrigger = 1;
    Midi(0x90, 60, 90);
    ASSERT_EQ(bench.Active(), 1);
    Midi(0x80, 60, 0);
    ASSERT_EQ(bench.Active(), 2);
    EXPECT_EQ(V(1).velocity, 90); // the key's last note-on velocity
    // A note-off the sustain pedal sends for one voice starts none.
    Midi(0x90, 62, 100);
    Midi(0xB0, 64, 127);
    Midi(0x80, 62, 0);
    const int before = bench.Active();
    Midi(0xB0, 64, 0);
    EXPECT_EQ(bench.Active(), before);
}

TEST_F(EngineMidiTest, ControllerStartCriteriaAreSetEvenWhenMuted)
{
    StartCriteria& criteria = group->startCriteria[0];
    criteria.mode = StartCriteria::kOnController;
    criteria.controller = 20;
    criteria.cc_min = 10;
    criteria.cc_max = 20;
    instrument->muteMode = 1;
    bench.engine->ApplyControllerEvent(1, 0xB0, 20, 15, 0);
    EXPECT_EQ(criteria.controllerSeen, 1);
    EXPECT_EQ(criteria.result, 1);
    bench.engine->ApplyControllerEvent(1, 0xB0, 20, 30, 0);
    EXPECT_EQ(criteria.result, 0);
    // The muted instrument's routing takes nothing.
    bench.engine->ApplyControllerEvent(1, 0xD0, 64, 0, 0);
    EXPECT_FLOAT_EQ(Value(1), -5.0f);
    instrument->muteMode = 0;
    instrument->busy.store(1);
    bench.engine->ApplyControllerEvent(1, 0xD0, 64, 0, 0);
    EXPECT_FLOAT_EQ(Value(1), -5.0f);
    instrument->busy.store(0);
}

TEST_F(EngineMidiTest, GroupChannelsUnderInstrumentChannelMinusOne)
{
    instrument->midiChannel = -1;
    group->midiChannel = 5;
    bench.engine->ApplyControllerEvent(4, 0xD0, 127, 0, 0);
    EXPECT_FLOAT_EQ(Value(1), -5.0f);
    bench.engine->ApplyControllerEvent(5, 0xD0, 127, 0, 0);
    EXPECT_FLOAT_EQ(Value(1), 1.0f);
}

// A pedal released during an edit still lifts the hold: later note-offs release at once.
TEST_F(EngineMidiTest, PedalsFollowedDuringTheEditLock)
{
    Midi(0xB0, 64, 127);
    SuspendAudio(bench.engine.get());
    Midi(0xB0, 64, 0);
    Midi(0xB0, 66, 127);
    Midi(0x90, 60, 100);
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->sustainMask, 0u);
    EXPECT_EQ(bench.engine->sostenutoMask, 1u);
    Midi(0xB0, 66, 0);
    Midi(0x90, 60, 100);
    Midi(0x80, 60, 0);
    EXPECT_EQ(V(0).releaseState, 1);
}

TEST_F(EngineMidiTest, FindAutomationTargetWithoutParametersIsNull)
{
    EXPECT_EQ(bench.engine->FindAutomationTarget(0, 1), nullptr);
    numAutomatableParameters = 8;
    EXPECT_EQ(bench.engine->FindAutomationTarget(0, 1), nullptr); // no assignment yet
}

// --- Queue ---

TEST_F(EngineMidiTest, QueueHoldsThirtyTwoInRecordOrderAtFrameZero)
{
    Route(2, RoutingSource::kMidiCC, 7);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(bench.engine->PostMidi(0xB0, 7, uint8_t(i), 0), 0);
    bench.engine->DispatchQueuedMidi();
    Flush();
    EXPECT_FLOAT_EQ(Value(2), 31.0f / 127.0f); // the 33rd was dropped
    for (const MidiInputRecord& record : bench.engine->midiInput.records)
        EXPECT_EQ(record.inUse.load(), 0);

    bench.engine->PostMidi(0x90, 60, 100, 0);
    bench.engine->PostMidi(0x80, 60, 0, 0);
    bench.engine->DispatchQueuedMidi();
    ASSERT_EQ(bench.Active(), 1);
    EXPECT_EQ(V(0).startOffset, 0);
    EXPECT_EQ(V(0).releaseState, 1);

    localOff = 1;
    bench.engine->PostMidi(0x90, 62, 100, 0);
    bench.engine->DispatchQueuedMidi();
    EXPECT_EQ(bench.Active(), 1);
}

// The output records as a MIDI port receives them: 40 bytes each, read by an outside reader.
TEST_F(EngineMidiTest, PostedMessagesReachEachMidiOutput)
{
    bench.engine->midiOutPortCount = 0;
    bench.engine->PostMidi(0x90, 60, 100, 0);
    EXPECT_EQ(bench.host.sentCount, 0);

    bench.engine->midiOutPorts[0] = 3;
    bench.engine->midiOutPorts[1] = 9;
    bench.engine->midiOutPortCount = 2;
    localOff = 1; // the outputs get it even so
    bench.engine->PostMidi(0x91, 61, 99, 0);
    ASSERT_EQ(bench.host.sentCount, 2);

    notara::test::TempDir dir;
    const std::string path = dir.File("out.bin");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 2; ++i) {
        const MidiMessage& m = bench.host.sent[i];
        // The record's fields in order without the in-memory pointer: 10 words.
        const int32_t words[10] = {m.size, m.type, 0, m.port, int32_t(m.time), m.delivery, m.frame,
                                   m.reserved[0], m.reserved[1], m.reserved[2]};
        std::fwrite(words, 4, 2, f);
        std::fwrite(m.bytes, 1, 4, f);
        std::fwrite(words + 3, 4, 7, f);
    }
    std::fclose(f);
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "assert len(d)==80,len(d)\n"
        "for i,port in enumerate((3,9)):\n"
        "  r=d[40*i:40*i+40]\n"
        "  size,kind=struct.unpack_from('<ii',r,0)\n"
        "  assert (size,kind)==(40,4),(size,kind)\n"
        "  assert r[8:12]==bytes([0x91,61,99,0]),r[8:12]\n"
        "  assert struct.unpack_from('<i',r,12)[0]==port\n"
        "  assert struct.unpack_from('<i',r,20)[0]==1\n"
        "  assert struct.unpack_from('<iii',r,24)==(0,0,0)\n"
        "  assert r[36]==0\n";
    const std::string scriptPath = dir.File("check.py");
    FILE* s = std::fopen(scriptPath.c_str(), "w");
    ASSERT_NE(s, nullptr);
    std::fputs(script.c_str(), s);
    std::fclose(s);
    const std::string command = "python3 " + scriptPath + " " + path;
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// --- Previews ---

TEST_F(EngineMidiTest, PreviewStartsWithoutInstrumentAndDroppedRequestsReleaseTheirSample)
{
    SampleData* sample = instrument->zones[0]->sample;
    ASSERT_NE(sample, nullptr);
    PreviewRequest& request = bench.engine->previewRequests[0];
    request.sample = sample;
    request.zone = instrument->zones[0];
    request.firstLoop = 0;
    request.start = 10;
    request.end = 0;
    request.releaseSample = 0;
    request.pending.store(1);
    bench.engine->StartPreviewVoices();
    ASSERT_EQ(bench.Active(), 1);
    EXPECT_EQ(V(0).noInstrument, 1);
    EXPECT_EQ(V(0).key, 60);
    EXPECT_EQ(V(0).slot.load(), -1);
    EXPECT_EQ(V(0).loopSlot, 0); // the zone's looping slot
    EXPECT_EQ(request.pending.load(), 0);
    EXPECT_EQ(request.sample, nullptr);

    // Refused while locked: dropped, and its pool reference handed back.
    SuspendAudio(bench.engine.get());
    SampleData* held = bench.engine->voicePool.Acquire(
        notara::test::InMemorySamples::Location(notara::test::InMemorySamples::kDc), true, 0, 0,
        nullptr, true);
    ASSERT_EQ(held, sample);
    SamplePool& pool = bench.engine->voicePool;
    const int32_t entry = pool.IndexOf(sample);
    const int16_t holdersBefore = pool.Entry(entry).refCount;
    request.sample = held;
    request.releaseSample = 1;
    request.pending.store(1);
    ResumeAudio(bench.engine.get());
    bench.engine->editLocked.store(1);
    bench.engine->StartPreviewVoices();
    bench.engine->editLocked.store(0);
    EXPECT_EQ(request.pending.load(), 0);
    EXPECT_EQ(pool.Entry(entry).refCount, holdersBefore - 1);
}

// The routing entry's source object, in the group and in a playing voice, follows the entry's
// controller through its curve; a value that did not move keeps it latched.
TEST_F(EngineMidiTest, RoutingSourceFollowsItsControllerThroughTheCurve)
{
    constexpr int kEntry = 5;
    constexpr int kPlace = GroupSettings::kModulators + kEntry; // module slots 16..47
    RoutingEntry& entry = group->routings[kEntry];
    entry.source = RoutingSource::kMidiCC;
    entry.ccNumber = 11;
    entry.targets[0].target = ModTarget::kVolume;
    ASSERT_EQ(group->moduleSlots[kPlace].block.Create<RecordingModulator>(Modulator::kKindRoutingSource), 0);
    auto* prototype = static_cast<RecordingModulator*>(group->moduleSlots[kPlace].GetObject());
    float curve[128];
    for (int i = 0; i < 128; ++i)
        curve[i] = 1.0f - float(i) / 128.0f;
    prototype->lookupTable = curve;

    Midi(0x90, 60, 100);
    ASSERT_EQ(bench.Active(), 1);
    RecordingModulator* copy = nullptr;
    for (int m = 0; m < V(0).modulatorCount; ++m) {
        if (V(0).modulatorSlot[m] == kPlace)
            copy = static_cast<RecordingModulator*>(V(0).modulators[m]);
    }
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, prototype);

    struct Case
    {
        uint8_t kind, data1, data2;
        float expected; // targetValue of both afterwards
        uint8_t latched; // set before the event, expected after
    };
    const Case cases[] = {
        {0xB0, 11, 32, 0.75f, 0},       // through the curve
        {0xB0, 11, 32, 0.75f, 1},       // the same value: stays latched
        {0xB0, 12, 0, 0.75f, 1},        // another controller: untouched
        {0xE0, 0, 0, 0.75f, 1},         // another source: untouched
        {0xB0, 11, 127, 1.0f / 128.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.kind) << " " << std::dec << int(c.data1)
                                        << " " << int(c.data2));
        prototype->latched = 1;
        copy->latched = 1;
        bench.engine->ApplyControllerEvent(1, c.kind, c.data1, c.data2, 0);
        for (RecordingModulator* source : {prototype, copy}) {
            EXPECT_FLOAT_EQ(source->targetValue, c.expected);
            EXPECT_EQ(source->latched, c.latched);
        }
    }

    // A muted instrument's sources do not follow.
    instrument->muteMode = 1;
    bench.engine->ApplyControllerEvent(1, 0xB0, 11, 0, 0);
    EXPECT_FLOAT_EQ(prototype->targetValue, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(copy->targetValue, 1.0f / 128.0f);
}

// Built routing sources: a controller marks its value received and glides the source there; at
// note-on controllers 129..131 give the entry's object the note's value.
TEST_F(EngineMidiTest, BuiltSourcesTakeControllerAndNoteValues)
{
    struct Entry
    {
        int index;
        uint8_t cc;
    };
    for (const Entry& e : {Entry{5, 11}, Entry{6, 129}, Entry{7, 130}, Entry{8, 131}}) {
        RoutingEntry& entry = group->routings[e.index];
        entry.active = 1;
        entry.source = RoutingSource::kMidiCC;
        entry.ccNumber = e.cc;
        entry.targetCount = 2;
        entry.targets[0].target = ModTarget::kVolume;
        entry.targets[1].target = ModTarget::kPitch;
        ASSERT_TRUE(group->BuildRoutingSourceAt(e.index));
    }
    auto source = [&](int index) {
        auto* m = group->moduleSlots[GroupSettings::kModulators + index].Get<Modulator>();
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(m->kind, Modulator::kKindRoutingSource);
        return static_cast<RoutingSourceModulator*>(m);
    };
    EXPECT_EQ(source(5)->valueReceived, 0);
    bench.engine->ApplyControllerEvent(1, 0xB0, 11, 127, 0);
    EXPECT_EQ(source(5)->valueReceived, 1);
    EXPECT_FLOAT_EQ(source(5)->targetValue, 1.0f);
    EXPECT_EQ(source(5)->latched, 0);

    NoteRandom expected;
    expected.Seed(7);
    Midi(0x90, 60, 100);
    ASSERT_EQ(bench.Active(), 1);
    // Two consecutive draws of the engine's generator (the note may take draws of its own
    // before): the magnitude of one, then the next.
    float draws[4];
    for (float& d : draws)
        d = expected.Draw();
    bool found = false;
    for (int k = 0; k < 3; ++k)
        found = found || (source(6)->targetValue == std::fabs(draws[k]) && source(7)->targetValue == draws[k + 1]);
    EXPECT_TRUE(found) << source(6)->targetValue << " " << source(7)->targetValue;
    EXPECT_EQ(source(8)->targetValue, 1.0f);
    for (int index : {6, 7, 8})
        EXPECT_EQ(source(index)->valueReceived, 1) << index;
    // The voice's copies start at the note's values, latched.
    int copies = 0;
    for (int m = 0; m < V(0).modulatorCount; ++m) {
        Modulator* copy = V(0).modulators[m];
        if (copy == nullptr || copy->kind != Modulator::kKindRoutingSource)
            continue;
        const auto* c = static_cast<RoutingSourceModulator*>(copy);
        EXPECT_EQ(c->smoothedValue, c->targetValue);
        EXPECT_EQ(c->latched, 1);
        ++copies;
    }
    EXPECT_EQ(copies, 4);
}

// Release velocity reaches the release-velocity records: plain velocity / 127, or the record's
// curve at the velocity.
TEST_F(EngineMidiTest, ReleaseVelocityThroughTheRecordCurve)
{
    Route(4, RoutingSource::kReleaseVelocity, 0);
    group->routingTable[4].lookup = new float[128];
    for (int i = 0; i < 128; ++i)
        group->routingTable[4].lookup[i] = float(i) * 0.5f;
    for (uint8_t velocity : {uint8_t(0), uint8_t(37), uint8_t(127)}) {
        SCOPED_TRACE(int(velocity));
        bench.engine->FreeAllVoices();
        Midi(0x90, 60, 100);
        Midi(0x80, 60, velocity);
        EXPECT_FLOAT_EQ(Value(3), float(velocity) / 127.0f);
        EXPECT_FLOAT_EQ(Value(4), float(velocity) * 0.5f);
    }
}

// An envelope on the volume that is not bypassed owns the release: the voice gets no release
// request, while every modulator hears the note-off at its offset from the voice's start.
TEST_F(EngineMidiTest, EnvelopeOnTheVolumeOwnsTheRelease)
{
    struct Case
    {
        uint8_t kind;
        int16_t target;
        uint8_t bypass;
        bool requested;
    };
    const Case cases[] = {
        {Modulator::kKindEnvelope, ModTarget::kVolume, 0, false},
        {Modulator::kKindEnvelope, ModTarget::kVolume, 1, true}, // a bypassed envelope does not
        {Modulator::kKindEnvelope, ModTarget::kPitch, 0, true},  // not on the volume
        {Modulator::kKindLfo, ModTarget::kVolume, 0, true},      // not an envelope
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.target << " " << int(c.bypass));
        bench.engine->FreeAllVoices();
        group->moduleSlots[3].Clear();
        ASSERT_EQ(group->moduleSlots[3].block.Create<RecordingModulator>(c.kind), 0);
        auto* prototype = static_cast<RecordingModulator*>(group->moduleSlots[3].GetObject());
        prototype->bypass = c.bypass;
        group->modulators[3].targets[0].target = c.target;
        group->modulators[3].retrigger = 1; // each voice its own copy

        Midi(0x90, 60, 100, 30);
        ASSERT_EQ(bench.Active(), 1);
        Midi(0x80, 60, 64, 200);
        const Voice& voice = V(0);
        EXPECT_EQ(voice.keyHeld, 0);
        EXPECT_EQ(voice.releaseState != 0, c.requested);
        ASSERT_EQ(voice.modulatorCount, c.bypass ? 0 : 1);
        if (!c.bypass) {
            const auto* copy = static_cast<const RecordingModulator*>(voice.modulators[0]);
            EXPECT_EQ(copy->releaseCount, 1);
            EXPECT_EQ(copy->releases[0], 170u);
        }
    }
}

TEST_F(EngineMidiTest, NoAllocationOnTheMidiRoad)
{
    Instrument* release = bench.Build(1, {ZoneSpec{}});
    release->groups[0]->releaseTrigger = 1;
    PreviewRequest& request = bench.engine->previewRequests[1];
    request.sample = instrument->zones[0]->sample;
    request.zone = instrument->zones[0];
    request.firstLoop = 0;
    request.pending.store(1);
    for (int i = 0; i < 8; ++i)
        bench.engine->PostMidi(0xB0, uint8_t(i), 64, 0);
    notara::test::AllocationAuditScope audit;
    for (int k = 0; k < 16; ++k) {
        Midi(0x90, uint8_t(40 + k), 100, k);
        Midi(0xE0, uint8_t(k), 64);
        Midi(0xB0, 1, uint8_t(k));
        Midi(0xA0, uint8_t(40 + k), 30);
    }
    Midi(0xB0, 64, 127);
    Midi(0xB0, 66, 127);
    for (int k = 0; k < 16; ++k)
        Midi(0x80, uint8_t(40 + k), 60, 100);
    Midi(0xB0, 64, 0);
    Midi(0xB0, 66, 0);
    bench.engine->DispatchQueuedMidi();
    bench.engine->StartPreviewVoices();
    Flush();
    Midi(0xB0, 123, 0);
    EXPECT_EQ(audit.Stop(), 0);
    EXPECT_GT(bench.Active(), 16);
}

} // namespace
