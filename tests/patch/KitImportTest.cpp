// Drum kits: the kit grammar's calls, and what a kit text builds in the engine.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/MissingSampleSearch.h"
#include "model/MissingSampleUi.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "patch/PatchTextReader.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/RecordingPatchBuilder.h"

namespace notara::test {
namespace {

const std::string kDeclaration = "<?xml version=\"1.0\"?>\n";

std::string Layer(const std::string& file, const std::string& low = "0", const std::string& high = "127",
                  const std::string& volume = "1")
{
    return "<Sample file=\"" + file + "\" lowVelo=\"" + low + "\" highVelo=\"" + high + "\" layerVolume=\"" +
           volume + "\"/>\n";
}

std::string Slot(const std::string& attributes, const std::string& layers, const std::string& index = "0")
{
    return "<SampleSlot index=\"" + index + "\" " + attributes + ">\n" + layers + "</SampleSlot>\n";
}

std::string Kit(const std::string& slots, const std::string& version = "3.3", const std::string& volume = "")
{
    std::string root = "<TamboraPatch name=\"Rock kit\"";
    if (!volume.empty())
        root += " volume=\"" + volume + "\"";
    return kDeclaration + root + " version=\"" + version + "\">\n" + slots + "</TamboraPatch>\n";
}

// --- The grammar's calls ---

std::vector<std::string> Calls(const std::string& text, int* result, std::vector<std::string>* errors = nullptr)
{
    RecordingPatchBuilder builder(text);
    *result = builder.Parse();
    if (errors != nullptr)
        *errors = builder.errors;
    return builder.calls;
}

TEST(KitGrammarTest, WorkedRoadCallsTheKitOperationsInOrder)
{
    const std::string text = kDeclaration +
                             "<TamboraPatch name=\"Kit\" version=\"3.3\">\n"
                             "<SampleSlot index=\"0\" label=\"Kick\" volume=\"0.8\">\n"
                             "<Sample file=\"kick.wav\" lowVelo=\"0\" highVelo=\"127\" layerVolume=\"1\"/>\n"
                             "</SampleSlot>\n"
                             "</TamboraPatch>\n";
    int result = -1;
    std::vector<std::string> errors;
    const std::vector<std::string> calls = Calls(text, &result, &errors);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(errors.empty());
    const std::vector<std::string> expected = {
        "BeginKit(0) {Kit,3.3}",
        "BeginKitSlot {0} [label=Kick,volume=0.8]",
        "AddKitSample {kick.wav,0,127,1}",
        "EndKitSlot",
        "EndKit",
    };
    EXPECT_EQ(calls, expected);
}

TEST(KitGrammarTest, AcceptedAndRejectedForms)
{
    const std::string layer = Layer("a.wav");
    struct Case
    {
        const char* name;
        std::string text;
        int result;
        std::vector<std::string> calls; // empty: only checked to hold no kit call but these
    };
    const Case cases[] = {
        {"volume between name and version",
         kDeclaration + "<TamboraPatch name=\"K\" volume=\"0.5\" version=\"3.3\">\n" + Slot("pan=\"0.1\"", layer) +
             "</TamboraPatch>\n",
         0,
         {"BeginKit(1) {K,0.5,3.3}", "BeginKitSlot {0} [pan=0.1]", "AddKitSample {a.wav,0,127,1}", "EndKitSlot",
          "EndKit"}},
        {"label twice",
         Kit(Slot("label=\"a\" volume=\"1\" label=\"b\"", layer)),
         0,
         {"BeginKit(0) {Rock kit,3.3}", "BeginKitSlot {0} [label=a,volume=1,label=b]",
          "AddKitSample {a.wav,0,127,1}", "EndKitSlot", "EndKit"}},
        {"layer with an end tag",
         Kit(Slot("label=\"a\"",
                  "<Sample file=\"a.wav\" lowVelo=\"1\" highVelo=\"2\" layerVolume=\"3\">\n</Sample>\n")),
         0,
         {"BeginKit(0) {Rock kit,3.3}", "BeginKitSlot {0} [label=a]", "AddKitSample {a.wav,1,2,3}", "EndKitSlot",
          "EndKit"}},
        {"volume after version",
         kDeclaration + "<TamboraPatch name=\"K\" version=\"3.3\" volume=\"0.5\">\n" + Slot("pan=\"0.1\"", layer) +
             "</TamboraPatch>\n",
         1,
         {}},
        {"index-only slot", Kit("<SampleSlot index=\"0\">\n" + layer + "</SampleSlot>\n"), 1, {"BeginKit(0) {Rock kit,3.3}"}},
        {"slot without a layer", Kit(Slot("pan=\"0\"", "")), 1, {"BeginKit(0) {Rock kit,3.3}", "BeginKitSlot {0} [pan=0]"}},
        {"kit without a slot", Kit(""), 1, {"BeginKit(0) {Rock kit,3.3}"}},
        {"layer without lowVelo",
         Kit(Slot("pan=\"0\"", "<Sample file=\"a.wav\" highVelo=\"2\" layerVolume=\"3\"/>\n")),
         1,
         {"BeginKit(0) {Rock kit,3.3}", "BeginKitSlot {0} [pan=0]"}},
        {"layerVolume before highVelo",
         Kit(Slot("pan=\"0\"", "<Sample file=\"a.wav\" lowVelo=\"1\" layerVolume=\"3\" highVelo=\"2\"/>\n")),
         1,
         {"BeginKit(0) {Rock kit,3.3}", "BeginKitSlot {0} [pan=0]"}},
        {"no declaration", Kit(Slot("pan=\"0\"", layer)).substr(kDeclaration.size()), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        std::vector<std::string> errors;
        const std::vector<std::string> calls = Calls(c.text, &result, &errors);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(errors.size(), c.result == 0 ? 0u : 1u);
        if (!errors.empty()) {
            EXPECT_NE(errors[0].find("parse error"), std::string::npos);
        }
        std::vector<std::string> withoutTrail;
        for (const std::string& call : calls)
            withoutTrail.push_back(call.substr(0, call.find(" +")));
        EXPECT_EQ(withoutTrail, c.calls);
    }
}

// --- The import ---

class ScriptedMissingSamples : public MissingSampleUi
{
public:
    ScriptedMissingSamples() { m_previous = Install(this); }
    ~ScriptedMissingSamples() override { Install(m_previous); }
    int Ask(const HeapString&, bool, bool) override
    {
        ++asked;
        if (answers.empty())
            return kIgnore;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    ContentPath ChooseFile(const ContentPath&) override { return ContentPath(); }

    std::deque<int> answers;
    int asked = 0;

private:
    MissingSampleUi* m_previous;
};

class KitImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provider.fromDisk = false;
        provider.frames = 44100;
        engine.samplePool = &provider;
        MissingSampleSearch::Reset();
        MissingSampleSearch::nonInteractive = false;
    }
    void TearDown() override
    {
        MissingSampleSearch::Reset();
        enableQBS.store(false);
        activateQBSOnLoad_Tambora = false;
        controlerB = 1;
    }

    // Reads the kit text as the file Kits\Rock.kit of the test drive into `slot`.
    int32_t Read(const std::string& text, int32_t slot = 3, const std::string& name = "Kits/Rock.kit")
    {
        dir.Put(name, text);
        PatchTextReader reader(&engine);
        return reader.ReadFromFile(dir.ContentPathOf(name), false, slot, true);
    }
    // Reads a kit of one slot with `attributes` and one layer; its group, or null.
    const Group* ReadSlot(const std::string& attributes, const std::string& layers = Layer("Kick.wav"))
    {
        EXPECT_EQ(Read(Kit(Slot(attributes, layers))), 0);
        const Instrument* instrument = engine.multi.GetInstrument(3);
        if (instrument == nullptr || instrument->groupCount < 1)
            return nullptr;
        return instrument->groups[0];
    }
    const Instrument* Slot3() const { return engine.multi.GetInstrument(3); }

    PrivateHeapScope heap;
    MappedTempDir dir;
    ScriptedPresenter presenter;
    FakeSampleProvider provider;
    SamplerEngine engine;
};

TEST_F(KitImportTest, OneGroupPerSlotAndOneZonePerLayer)
{
    const std::string text =
        Kit(Slot("label=\"Kick\" volume=\"0.8\" pan=\"0.25\" pitch=\"1.5\" lowKey=\"35\" highKey=\"36\" rootKey=\"36\"",
                 Layer("Kick.wav", "0", "127", "0.5")) +
                Slot("label=\"Snare\" output=\"3\" tuningUnit=\"x\" modSrc7=\"1\" lowKey=\"38\" highKey=\"38\"",
                     Layer("Sub/Snare soft.wav", "0", "63") + Layer("Sub/Snare hard.wav", "64", "300"), "10"),
            "3.3", "0.5");
    ASSERT_EQ(Read(text), 0);
    const Instrument* kit = Slot3();
    ASSERT_NE(kit, nullptr);
    EXPECT_STREQ(kit->name.GetText(), "Rock kit");
    EXPECT_EQ(kit->masterVolume, 0.5f);
    EXPECT_EQ(kit->playable.load(), 1);
    ASSERT_EQ(kit->groupCount, 2);
    ASSERT_EQ(kit->zoneCount, 3);
    const Group& kick = *kit->groups[0];
    EXPECT_STREQ(kick.name.GetText(), "Kick");
    EXPECT_EQ(kick.volume, 0.8f);
    EXPECT_EQ(kick.pan, 0.75f);
    EXPECT_EQ(kick.tune, 1.5f);
    EXPECT_EQ(kick.m_iRow, 0);
    const Group& snare = *kit->groups[1];
    EXPECT_STREQ(snare.name.GetText(), "Snare");
    EXPECT_EQ(snare.m_iRow, 1);
    EXPECT_EQ(snare.m_iCol, 1);
    EXPECT_EQ(snare.pan, 0.5f);
    const Zone& k = *kit->zones[0];
    EXPECT_EQ(k.group, &kick);
    EXPECT_EQ(k.lowKey, 35);
    EXPECT_EQ(k.highKey, 36);
    EXPECT_EQ(k.rootKey, 36);
    EXPECT_EQ(k.zoneVolume, 0.5f);
    EXPECT_EQ(k.lowVelocity, 0);
    EXPECT_EQ(k.highVelocity, 127);
    const Zone& hard = *kit->zones[2];
    EXPECT_EQ(hard.group, &snare);
    EXPECT_EQ(hard.lowVelocity, 64);
    EXPECT_EQ(hard.highVelocity, 44); // 300, low 8 bits
    EXPECT_EQ(hard.rootKey, 60);
    // Relative paths lie below "<kit name> Samples" beside the kit; '/' separates like '\'.
    std::vector<std::string> locations;
    for (const auto& call : provider.calls)
        locations.push_back(call.location);
    const std::vector<std::string> expected = {dir.Text("Kits/Rock Samples/Kick.wav"),
                                               dir.Text("Kits/Rock Samples/Sub/Snare soft.wav"),
                                               dir.Text("Kits/Rock Samples/Sub/Snare hard.wav")};
    EXPECT_EQ(locations, expected);
    EXPECT_TRUE(presenter.shown.empty());
}

// The kit's, a slot's and a layer's volume of a damaged kit are held to +12 dB.
TEST_F(KitImportTest, VolumesAreHeldToTheTopOfTheVolumeRange)
{
    const std::string text = Kit(Slot("volume=\"-1e30\" lowKey=\"36\" highKey=\"36\"",
                                      Layer("Kick.wav", "0", "127", "8888888888888880.5")),
                                 "3.3", "1e999");
    ASSERT_EQ(Read(text), 0);
    const Instrument* kit = Slot3();
    ASSERT_NE(kit, nullptr);
    ASSERT_EQ(kit->zoneCount, 1);
    EXPECT_EQ(kit->masterVolume, 4.0f);
    EXPECT_EQ(kit->groups[0]->volume, -4.0f);
    EXPECT_EQ(kit->zones[0]->zoneVolume, 4.0f);
}

TEST_F(KitImportTest, SamplesOnDiskResolveBelowTheKitAndByAbsolutePath)
{
    provider.fromDisk = true;
    dir.Put("Kits/Rock Samples/Kick.wav", "x");
    dir.Put("elsewhere/Snare.wav", "x");
    const std::string text = Kit(Slot("label=\"a\"", Layer("Kick.wav")) +
                                 Slot("label=\"b\"", Layer(dir.Text("elsewhere/Snare.wav"))));
    ASSERT_EQ(Read(text, 3, "Kits/Rock.kit"), 0);
    ASSERT_NE(Slot3(), nullptr);
    ASSERT_EQ(Slot3()->zoneCount, 2);
    EXPECT_EQ(provider.calls.back().location, dir.Text("elsewhere/Snare.wav"));
}

TEST_F(KitImportTest, VersionQuestion)
{
    struct Case
    {
        const char* version;
        bool asks;
    };
    const Case cases[] = {{"3.3", false}, {"3.2", true}, {"1.ff", true}, {"10.0", false}, {"x", true}};
    for (const Case& c : cases) {
        for (const os::MessageAnswer answer : {os::MessageAnswer::Ok, os::MessageAnswer::Cancel}) {
            SCOPED_TRACE(std::string(c.version) + (answer == os::MessageAnswer::Ok ? " OK" : " Cancel"));
            presenter.shown.clear();
            Instrument* old = engine.multi.GetOrCreateInstrument(3, &provider);
            ASSERT_NE(old, nullptr);
            old->name = HeapString("old");
            presenter.Answer(answer);
            EXPECT_EQ(Read(Kit(Slot("label=\"a\"", Layer("Kick.wav")), c.version)), 0);
            ASSERT_EQ(presenter.shown.size(), c.asks ? 1u : 0u);
            const bool imported = !c.asks || answer == os::MessageAnswer::Ok;
            if (c.asks) {
                EXPECT_EQ(presenter.shown[0].text,
                          "WARNING: this patch is from an unsupported TAMBORA version!\nTry to import anyway?");
                EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::OkCancel);
                EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::Error);
            }
            ASSERT_NE(Slot3(), nullptr);
            EXPECT_STREQ(Slot3()->name.GetText(), imported ? "Rock kit" : "old");
            EXPECT_EQ(Slot3()->groupCount, imported ? 1 : 0);
            engine.multi.RemoveInstrument(3);
        }
    }
}

TEST_F(KitImportTest, SlotAttributes)
{
    struct Case
    {
        const char* attributes;
        std::function<void(const Group&)> check;
    };
    const Group fresh;
    const Case cases[] = {
        {"muteGroup=\"0\"", [&](const Group& g) { EXPECT_EQ(g.voiceGroup, fresh.voiceGroup); }},
        {"muteGroup=\"3\"", [](const Group& g) { EXPECT_EQ(g.voiceGroup, 3); }},
        {"midiChannel=\"9\"", [](const Group& g) { EXPECT_EQ(g.midiChannel, 10); }},
        {"midiChannel=\"15\"", [](const Group& g) { EXPECT_EQ(g.midiChannel, 16); }},
        {"midiChannel=\"16\"", [](const Group& g) { EXPECT_EQ(g.midiChannel, 0); }},
        {"vattack=\"0\" vhold=\"128\" vdecay=\"64\" vsustain=\"64\" vrelease=\"127\"",
         [](const Group& g) {
             const EnvelopeSettings& e = g.modulators[0].Envelope;
             EXPECT_EQ(e.attack, 0.0f);
             EXPECT_EQ(e.hold, 5000.0f);
             EXPECT_EQ(e.decay, 2176.37646484375f);
             EXPECT_EQ(e.sustain, 0.12797605991363525f);
             EXPECT_EQ(e.release, 19504.283203125f);
         }},
        {"vattack=\"127\" vsustain=\"127\" pdecay1=\"64\" pdecay2=\"128\"",
         [](const Group& g) {
             EXPECT_EQ(g.modulators[0].Envelope.attack, 4876.07080078125f);
             EXPECT_EQ(g.modulators[0].Envelope.sustain, 1.0f);
             EXPECT_EQ(g.modulators[1].Envelope.decay1, 544.0941162109375f);
             EXPECT_EQ(g.modulators[1].Envelope.decay2, 5000.0f);
         }},
        {"pbreak=\"2\" pamount=\"0.5\"",
         [](const Group& g) {
             EXPECT_EQ(g.modulators[1].Envelope.breakLevel, 0.3333333432674408f);
             EXPECT_EQ(g.modulators[1].targets[0].intensity, -0.3333333432674408f);
         }},
        {"pbreak=\"8\" pamount=\"16\"",
         [](const Group& g) {
             EXPECT_EQ(g.modulators[1].Envelope.breakLevel, 1.0f);
             EXPECT_EQ(g.modulators[1].targets[0].intensity, 1.0f);
         }},
        {"pbreak=\"0\" pamount=\"0\"",
         [](const Group& g) {
             EXPECT_EQ(g.modulators[1].Envelope.breakLevel, -1.0f);
             EXPECT_EQ(g.modulators[1].targets[0].intensity, -1.0f);
         }},
        {"waveshaper=\"4\"", [](const Group& g) { EXPECT_EQ(g.shaper.executionOrder, 0); }},
        {"waveshaper=\"12\"",
         [](const Group& g) {
             EXPECT_EQ(g.shaper.executionOrder, 1);
             EXPECT_EQ(g.shaper.shape, 1.0f);
         }},
        {"bitreduction=\"8\"",
         [](const Group& g) {
             EXPECT_EQ(g.lofi.executionOrder, 1);
             EXPECT_EQ(g.lofi.bits, 8.0f);
         }},
        {"bitreduction=\"8\" waveshaper=\"0\"",
         [](const Group& g) {
             EXPECT_EQ(g.shaper.executionOrder, 1);
             EXPECT_EQ(g.lofi.executionOrder, 2);
         }},
        {"bitreduction=\"0.5\"", [](const Group& g) { EXPECT_EQ(g.lofi.executionOrder, 0); }},
        {"bitreduction=\"24\"", [](const Group& g) { EXPECT_EQ(g.lofi.bits, 16.0f); }},
        {"modSrc0=\"1\" modDest0=\"3\" status=\"32\"",
         [](const Group& g) {
             EXPECT_EQ(g.routings[0].source, RoutingSource::kVelocity);
             EXPECT_EQ(g.routings[0].targets[0].target, 42);
             EXPECT_EQ(g.routings[0].targets[0].targetModIdx, 0);
             EXPECT_EQ(g.routings[0].active, 1);
         }},
        // Without the amplitude envelope, slot 0 is empty: the clean-up resets the entry.
        {"modSrc0=\"1\" modDest0=\"3\"",
         [](const Group& g) {
             EXPECT_EQ(g.routings[0].source, RoutingSource::kNone);
             EXPECT_EQ(g.routings[0].targets[0].target, 0);
             EXPECT_EQ(g.routings[0].active, 0);
             EXPECT_EQ(g.routings[0].ccIndex, 255);
         }},
        {"modSrc1=\"7\" modDest1=\"8\" modAmt1=\"50\"",
         [](const Group& g) {
             const RoutingEntry& r = g.routings[1];
             EXPECT_EQ(r.source, RoutingSource::kMidiCC);
             EXPECT_EQ(r.ccNumber, 21);
             EXPECT_EQ(r.ccIndex, 1);
             EXPECT_EQ(r.targets[0].target, ModTarget::kPitch);
             EXPECT_EQ(r.targets[0].intensity, 0.5f);
         }},
        // A source without a destination, and a destination without a source.
        {"modSrc2=\"3\" modDest3=\"2\"",
         [](const Group& g) {
             EXPECT_EQ(g.routings[2].source, RoutingSource::kNone);
             EXPECT_EQ(g.routings[3].targets[0].target, 0);
         }},
        {"modSrc4=\"16\" modDest4=\"13\"",
         [](const Group& g) {
             EXPECT_EQ(g.routings[4].ccNumber, 130);
             EXPECT_EQ(g.routings[4].targets[0].target, 34);
             EXPECT_EQ(g.shaper.executionOrder, 2);
             EXPECT_EQ(g.lofi.executionOrder, 0);
         }},
        {"modSrc5=\"17\" modDest5=\"1\"", [](const Group& g) { EXPECT_EQ(g.routings[5].targets[0].target, 0); }},
        {"status=\"288\"",
         [](const Group& g) {
             const ModSlot& amp = g.modulators[0];
             EXPECT_EQ(amp.kind, ModKind::kEnvelope);
             EXPECT_EQ(amp.Envelope.type, 0);
             EXPECT_EQ(amp.targets[0].target, ModTarget::kVolume);
             EXPECT_EQ(amp.Envelope.noteOffLessMode, 1);
             // Bit 7 clear: note-off is ignored, so the release follows the decay.
             EXPECT_EQ(amp.Envelope.sustain, 0.0f);
             EXPECT_EQ(amp.Envelope.release, amp.Envelope.decay);
             const ModSlot& pitch = g.modulators[1];
             EXPECT_EQ(pitch.kind, ModKind::kEnvelope);
             EXPECT_EQ(pitch.Envelope.type, 2);
             EXPECT_EQ(pitch.targets[0].target, ModTarget::kPitch);
         }},
        {"status=\"24\"",
         [](const Group& g) {
             EXPECT_EQ(g.keyTracking, 1);
             EXPECT_EQ(g.reverse, 1);
             EXPECT_EQ(g.modulators[0].kind, ModKind::kNone);
         }},
        {"status=\"0\"", [](const Group& g) { EXPECT_EQ(g.keyTracking, 0); }},
    };
    controlerB = 21;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const Group* group = ReadSlot(c.attributes);
        ASSERT_NE(group, nullptr);
        c.check(*group);
    }
}

TEST_F(KitImportTest, SlotGridAndMidiChannels)
{
    std::string slots;
    for (const char* index : {"0", "10", "17"})
        slots += Slot("midiChannel=\"0\"", Layer("a.wav"), index);
    ASSERT_EQ(Read(Kit(slots)), 0);
    ASSERT_EQ(Slot3()->groupCount, 3);
    EXPECT_EQ(Slot3()->groups[1]->m_iRow, 1);
    EXPECT_EQ(Slot3()->groups[1]->m_iCol, 1);
    EXPECT_EQ(Slot3()->groups[2]->m_iRow, 1);
    EXPECT_EQ(Slot3()->groups[2]->m_iCol, 8);
    EXPECT_EQ(Slot3()->midiChannel, Instrument().midiChannel); // one channel throughout

    ASSERT_EQ(Read(Kit(Slot("midiChannel=\"0\"", Layer("a.wav")) + Slot("midiChannel=\"1\"", Layer("a.wav")))), 0);
    EXPECT_EQ(Slot3()->midiChannel, -1);
}

TEST_F(KitImportTest, StreamingGroupsWhenKitsStreamOnLoad)
{
    enableQBS.store(true);
    activateQBSOnLoad_Tambora = true;
    const Group* group = ReadSlot("label=\"a\"");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->grain.type, PlaybackMode::kStreaming);
    activateQBSOnLoad_Tambora = false;
    group = ReadSlot("label=\"a\"");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->grain.type, Group().grain.type);
}

bool SameLoop(const LoopRecord& a, const LoopRecord& b)
{
    return a.start == b.start && a.length == b.length && a.count == b.count && a.alternating == b.alternating &&
           a.mode == b.mode && a.tuning == b.tuning && a.crossfade == b.crossfade;
}

TEST_F(KitImportTest, LoopLayouts)
{
    // The sample carries a loop in slot 2, which the zone keeps unless the kit clears the loops.
    provider.prepare = [](SampleData& sample) { sample.loops[2] = LoopRecord{1000, 500, 0, 0, 3, 0, 1.0f, 0}; };
    const LoopRecord oneShot{0, 1, 0, 0, 1, 1, 1.0f, 0};
    const LoopRecord toEnd{0, 44100, 0, 0, 3, 1, 1.0f, 0};
    const LoopRecord cleared{};
    const LoopRecord slotLoop{100, 2000, 5, 0, 4, 1, 1.0f, 0};
    const std::string fx = " fxstart=\"100\" fxlength=\"2000\" fxcount=\"5\"";
    // status bit 6 keeps the sample's loops, bit 10 enables the slot loop.
    struct Case
    {
        std::string attributes;
        LoopRecord loop0;
        const LoopRecord* loop1; // null: as the sample load left it
        bool sampleLoopKept;
    };
    const Case cases[] = {
        {"status=\"0\"" + fx, oneShot, &cleared, false},
        {"status=\"1024\"" + fx, slotLoop, &cleared, false},
        {"status=\"64\"" + fx, toEnd, nullptr, true},
        {"status=\"1088\"" + fx, slotLoop, &toEnd, true},
        // Without status the slot loop stays off even with its fields given, and loops are kept.
        {"label=\"x\"" + fx, toEnd, nullptr, true},
        {"status=\"1024\" fxstart=\"100\" fxlength=\"3\" fxcount=\"5\"", oneShot, &cleared, false},
        {"status=\"1024\" fxstart=\"100\" fxlength=\"2000\" fxcount=\"0\"", oneShot, &cleared, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        ASSERT_NE(ReadSlot(c.attributes), nullptr);
        const Zone& zone = *Slot3()->zones[0];
        EXPECT_TRUE(SameLoop(zone.loops[0], c.loop0))
            << zone.loops[0].start << " " << zone.loops[0].length << " " << int(zone.loops[0].mode);
        if (c.loop1 != nullptr) {
            EXPECT_TRUE(SameLoop(zone.loops[1], *c.loop1)) << int(zone.loops[1].mode);
        }
        EXPECT_EQ(zone.loops[2].mode, c.sampleLoopKept ? 3 : 0);
        for (int k = 3; k < kLoopSlots && !c.sampleLoopKept; ++k)
            EXPECT_TRUE(SameLoop(zone.loops[k], cleared)) << k;
    }
}

TEST_F(KitImportTest, SlotLoopCountsAndCrossfade)
{
    struct Case
    {
        const char* count;
        int32_t expected;
    };
    for (const Case& c : {Case{"126", 126}, Case{"127", 0}, Case{"200", 0}}) {
        SCOPED_TRACE(c.count);
        ASSERT_NE(ReadSlot(std::string("status=\"1024\" fxstart=\"100\" fxlength=\"400\" fxcount=\"") + c.count + "\""),
                  nullptr);
        const LoopRecord& loop = Slot3()->zones[0]->loops[0];
        EXPECT_EQ(loop.mode, 4);
        EXPECT_EQ(loop.count, c.expected);
        EXPECT_EQ(loop.crossfade, 0);
    }
}

TEST_F(KitImportTest, PlayOffsetAndSnap)
{
    const Group* group = ReadSlot("sstart=\"22050\" status=\"4096\"");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->playPosOffset.offset, 0.5f);
    EXPECT_EQ(group->loopOffset.snapToZero, 0);
}

TEST_F(KitImportTest, VelocityCrossfadeFitsTheLaterLayers)
{
    const std::string layers = Layer("a.wav", "0", "63") + Layer("b.wav", "32", "95") + Layer("c.wav", "64", "127");
    ASSERT_NE(ReadSlot("status=\"2048\"", layers), nullptr);
    ASSERT_EQ(Slot3()->zoneCount, 3);
    const Zone& second = *Slot3()->zones[1];
    const Zone& third = *Slot3()->zones[2];
    EXPECT_NE(second.fadeLowVelo + second.fadeHighVelo, 0);
    EXPECT_NE(third.fadeLowVelo, 0);
    // Without the bit nothing fades.
    ASSERT_NE(ReadSlot("status=\"0\"", layers), nullptr);
    for (int32_t z = 0; z < 3; ++z)
        EXPECT_EQ(Slot3()->zones[z]->fadeLowVelo + Slot3()->zones[z]->fadeHighVelo, 0);
}

TEST_F(KitImportTest, MissingSampleGoesOnOrStops)
{
    provider.failures[dir.Text("Kits/Rock Samples/b.wav")] = 1;
    const std::string text = Kit(Slot("label=\"a\"", Layer("a.wav") + Layer("b.wav") + Layer("c.wav")) +
                                 Slot("label=\"n\"", Layer("d.wav")));
    {
        ScriptedMissingSamples ui;
        ui.answers = {MissingSampleUi::kIgnore};
        ASSERT_EQ(Read(text), 0);
        EXPECT_EQ(ui.asked, 1);
        ASSERT_NE(Slot3(), nullptr);
        EXPECT_EQ(Slot3()->groupCount, 2);
        ASSERT_EQ(Slot3()->zoneCount, 3);
        EXPECT_EQ(Slot3()->zones[1]->group, Slot3()->groups[0]);
        EXPECT_EQ(Slot3()->zones[2]->group, Slot3()->groups[1]);
    }
    MissingSampleSearch::Reset();
    {
        ScriptedMissingSamples ui;
        ui.answers = {MissingSampleUi::kAbort};
        EXPECT_EQ(Read(text), PatchTextReader::kReadCancelled);
        EXPECT_EQ(Slot3(), nullptr);
    }
}

TEST_F(KitImportTest, NoGroupsGetsTheDefaultGroup)
{
    presenter.Answer(os::MessageAnswer::Ok);
    PatchTextReader reader(&engine);
    reader.targetSlot = 3;
    reader.context.PushString("Kit");
    reader.context.PushString("3.3");
    reader.BeginKit(0);
    reader.EndKit();
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, "ERROR: the loaded instrument contains no groups!\ncreating default group");
    EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::Ok);
    ASSERT_NE(Slot3(), nullptr);
    EXPECT_EQ(Slot3()->groupCount, 1);
    EXPECT_EQ(Slot3()->playable.load(), 1);
}

TEST_F(KitImportTest, SyntaxErrorRemovesTheKit)
{
    ASSERT_NE(engine.multi.GetOrCreateInstrument(3, &provider), nullptr);
    EXPECT_EQ(Read(Kit(Slot("label=\"a\"", Layer("a.wav")) + "<SampleSlot index=\"1\">")), 1);
    EXPECT_EQ(Slot3(), nullptr);
    int reports = 0;
    for (const auto& shown : presenter.shown)
        reports += shown.text.rfind("ERROR parsing input file", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reports, 1);
}

// --- Values that would reach the audio or index past a table ---

TEST_F(KitImportTest, NegativeEnvelopeValuesAndRatios)
{
    const Group* group =
        ReadSlot("vattack=\"-5\" vhold=\"-1\" vdecay=\"-64\" vsustain=\"-64\" vrelease=\"-2\" pdecay1=\"-3\" "
                 "pdecay2=\"-128\" pbreak=\"-2\" pamount=\"-0.5\" modAmt0=\"-7\"");
    ASSERT_NE(group, nullptr);
    const EnvelopeSettings& amp = group->modulators[0].Envelope;
    const EnvelopeSettings& pitch = group->modulators[1].Envelope;
    for (const float value : {amp.attack, amp.hold, amp.decay, amp.sustain, amp.release, pitch.decay1, pitch.decay2})
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(pitch.breakLevel, -1.0f);
    EXPECT_EQ(group->modulators[1].targets[0].intensity, -1.0f);
    // "nan" and "inf" read as 0.
    group = ReadSlot("pbreak=\"nan\" pamount=\"inf\"");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->modulators[1].Envelope.breakLevel, -1.0f);
    EXPECT_EQ(group->modulators[1].targets[0].intensity, -1.0f);
}

TEST_F(KitImportTest, ValuesUsedAsIndices)
{
    struct Case
    {
        const char* attributes;
        int32_t voiceGroup;
        int8_t channel;
    };
    const int32_t none = Group().voiceGroup;
    const Case cases[] = {
        {"muteGroup=\"63\" midiChannel=\"-1\"", 63, 0},   {"muteGroup=\"64\" midiChannel=\"-2\"", none, 0},
        {"muteGroup=\"-1\" midiChannel=\"127\"", none, 0}, {"muteGroup=\"1000\" midiChannel=\"200\"", none, 0},
        {"muteGroup=\"1\" midiChannel=\"2147483647\"", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const Group* group = ReadSlot(c.attributes);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->voiceGroup, c.voiceGroup);
        EXPECT_EQ(group->midiChannel, c.channel);
    }
}

TEST_F(KitImportTest, PlayOffsetStaysInsideTheSample)
{
    for (const auto& [text, offset] : {std::pair<const char*, float>{"sstart=\"88200\"", 1.0f},
                                       std::pair<const char*, float>{"sstart=\"-100\"", 0.0f}}) {
        SCOPED_TRACE(text);
        const Group* group = ReadSlot(text);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->playPosOffset.offset, offset);
    }
}

TEST_F(KitImportTest, WrittenLoopsAreFittedToTheSample)
{
    provider.frames = 1000;
    // A slot loop beyond the sample and a play-to-end loop past its end (sampleEnd < 0 comes from
    // the sample's own bounds in a reload, here from the fitted length).
    ASSERT_NE(ReadSlot("status=\"1088\" fxstart=\"5000\" fxlength=\"9000\" fxcount=\"2\""), nullptr);
    const Zone& zone = *Slot3()->zones[0];
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const LoopRecord& loop = zone.loops[k];
        EXPECT_GE(loop.start, 0);
        EXPECT_GE(loop.length, 4);
        EXPECT_LE(int64_t{loop.start} + loop.length, 1000);
        EXPECT_GE(loop.crossfade, 0);
    }
    EXPECT_EQ(zone.loops[0].mode, 4);
    EXPECT_EQ(zone.loops[1].mode, 3);
    // A negative slot loop start would give a negative crossfade.
    ASSERT_NE(ReadSlot("status=\"1024\" fxstart=\"-50\" fxlength=\"100\" fxcount=\"1\""), nullptr);
    EXPECT_EQ(Slot3()->zones[0]->loops[0].crossfade, 0);
    EXPECT_EQ(Slot3()->zones[0]->loops[0].start, 0);
    // The one-shot marker stays as written, and a sample of 3 frames turns the kit's loops off.
    EXPECT_EQ(Slot3()->zones[0]->loops[1].mode, 0);
    provider.frames = 3;
    ASSERT_NE(ReadSlot("status=\"64\""), nullptr);
    EXPECT_EQ(Slot3()->zones[0]->loops[0].mode, 0);
    ASSERT_NE(ReadSlot("status=\"0\""), nullptr);
    EXPECT_EQ(Slot3()->zones[0]->loops[0].mode, 1);
    EXPECT_EQ(Slot3()->zones[0]->loops[0].length, 1);
}

TEST_F(KitImportTest, FullInstrumentSkipsSlotsAndLayers)
{
    provider.frames = 16;
    std::string slots;
    slots.reserve(4100 * 80);
    for (int i = 0; i < Instrument::kMaxGroups + 1; ++i)
        slots += "<SampleSlot index=\"" + std::to_string(i) + "\" pan=\"0.5\">" + Layer("a.wav") + "</SampleSlot>\n";
    ASSERT_EQ(Read(Kit(slots)), 0);
    ASSERT_NE(Slot3(), nullptr);
    EXPECT_EQ(Slot3()->groupCount, Instrument::kMaxGroups);
    EXPECT_EQ(Slot3()->zoneCount, Instrument::kMaxZones);

    std::string layers;
    for (int i = 0; i < Instrument::kMaxZones + 1; ++i)
        layers += Layer("a.wav", std::to_string(i % 128));
    ASSERT_EQ(Read(Kit(Slot("pan=\"0.5\"", layers) + Slot("pan=\"0.1\"", Layer("b.wav")))), 0);
    ASSERT_NE(Slot3(), nullptr);
    EXPECT_EQ(Slot3()->groupCount, 2);
    EXPECT_EQ(Slot3()->zoneCount, Instrument::kMaxZones);
    EXPECT_EQ(Slot3()->groups[1]->pan, 0.5f); // the second slot's layer made nothing
}

} // namespace
} // namespace notara::test
