#include "patch/IntModXml.h"

#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Model.h"
#include "model/ModulatorKeywords.h"
#include "patch/ContainerXml.h"
#include "patch/ModuleElementReaders.h"
#include "patch/PatchTextReader.h"
#include "patch/PatchValueTally.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/ElementTestSupport.h"

namespace {

using notara::test::CapturingStream;
using notara::test::FakeSampleProvider;
using notara::test::TestValueList;
using notara::test::ValueLinePairs;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// ---- Writers alone ------------------------------------------------------------------------

std::vector<std::string> Names(const Pairs& pairs)
{
    std::vector<std::string> names;
    for (const auto& p : pairs)
        names.push_back(p.first);
    return names;
}

Pairs WrittenPairs(const ModSlot& slot)
{
    CapturingStream stream;
    WriteIntModXml(slot, &stream, 3, 0);
    return ValueLinePairs(stream.Lines());
}

TEST(IntModWriterTest, SharedLinesFollowTheKind)
{
    ModSlot lfo;
    lfo.kind = ModKind::kLfo;
    lfo.targets[0].target = ModTarget::kPitch;
    using V = std::vector<std::string>;
    EXPECT_EQ(Names(WrittenPairs(lfo)), (V{"target", "intensity", "bypass", "frequency", "pulseWidth",
                                           "retrigger", "delay"}));
    lfo.noteValue_frequency.enabled = 1;
    lfo.noteValue_frequency.noteValue = 0.25f;
    lfo.LFO.type = 5;
    EXPECT_EQ(Names(WrittenPairs(lfo)),
              (V{"target", "intensity", "bypass", "frequency", "noteValue_frequency", "pulseWidth", "retrigger",
                 "delay", "levelSine", "levelRectangle", "levelTriangle", "levelSawtooth", "levelRandom"}));

    ModSlot envelope = lfo;
    envelope.kind = ModKind::kEnvelope;
    envelope.Envelope.type = 1; // ev8 with the initial releaseEnd 2
    EXPECT_EQ(Names(WrittenPairs(envelope)),
              (V{"target", "intensity", "bypass", "retrigger", "releaseEnd", "loopStart", "loopEnd", "time0",
                 "level0", "slope0", "time1", "level1", "slope1", "time2", "level2", "slope2"}));

    ModSlot xsync = lfo;
    xsync.kind = ModKind::kXSync;
    xsync.modIdx = 4;
    CapturingStream stream;
    EXPECT_EQ(WriteIntModXml(xsync, &stream, 2, 1), 1);
    const std::vector<std::string> lines = stream.Lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "  <VuRU_IntMod index=\"2\" version=\"0.50\">");
    EXPECT_EQ(lines[4], "    <XSync type=\"none\" version=\"0.0\">");
    EXPECT_EQ(lines[5], "      <V name=\"modIdx\" value=\"4\"/>");
    EXPECT_EQ(lines[7], "  </VuRU_IntMod>");
}

TEST(IntModWriterTest, KindElementLines)
{
    CapturingStream arpegg;
    ArpeggSettings steps;
    steps.numSteps = 4;
    WriteArpeggXml(steps, &arpegg, 0);
    const Pairs arpeggPairs = ValueLinePairs(arpegg.Lines());
    ASSERT_EQ(arpeggPairs.size(), 34u); // all 32 steps whatever numSteps says
    EXPECT_EQ(arpegg.Lines().front(), "<Arpegg type=\"_32step\" version=\"0.70\">");
    EXPECT_EQ(arpeggPairs.back().first, "step_31");

    EnvFollowSettings typeB;
    typeB.type = 1;
    CapturingStream follow;
    WriteEnvFollowXml(typeB, &follow, 0);
    EXPECT_EQ(Names(ValueLinePairs(follow.Lines())), (std::vector<std::string>{"attack", "decay", "gain"}));

    CapturingStream glide;
    WriteGlideXml(GlideSettings{}, &glide, 0);
    EXPECT_EQ(Names(ValueLinePairs(glide.Lines())), (std::vector<std::string>{"coef"}));

    // ev8 past the 32 stages stops at stage 31; a negative end writes none.
    EnvelopeSettings ev8;
    ev8.type = 1;
    ev8.releaseEnd = 40;
    CapturingStream full;
    WriteEnvelopeXml(ev8, &full, 0);
    EXPECT_EQ(ValueLinePairs(full.Lines()).size(), 3u + 32u * 3u);
    ev8.releaseEnd = -3;
    CapturingStream none;
    WriteEnvelopeXml(ev8, &none, 0);
    EXPECT_EQ(ValueLinePairs(none.Lines()).size(), 3u);
}

// A slot whose kind or sub-type has no keyword would give an element the grammar rejects: it
// is not written at all, and the group list falls back to its empty form.
TEST(IntModWriterTest, UnknownKindOrSubTypeWritesNothing)
{
    struct Row
    {
        int32_t kind;
        int32_t subType;
    };
    const Row rows[] = {{7, 0}, {-1, 0}, {ModKind::kLfo, 6}, {ModKind::kEnvelope, 3}, {ModKind::kArpegg, 1},
                        {ModKind::kEnvFollow, -1}, {ModKind::kGlide, 2}, {ModKind::kNone, 0}};
    for (const Row& row : rows) {
        ModSlot slots[2];
        ModSlot& slot = slots[1];
        slot.kind = row.kind;
        slot.LFO.type = slot.Envelope.type = slot.Arpegg.type = slot.EnvFollow.type = slot.Glide.type = row.subType;
        slot.targets[0].target = ModTarget::kVolume;
        CapturingStream element;
        EXPECT_EQ(WriteIntModXml(slot, &element, 1, 0), 0) << row.kind << "/" << row.subType;
        EXPECT_TRUE(element.text.empty());
        CapturingStream list;
        WriteIntModulatorsXml(slots, 2, &list, 0);
        EXPECT_EQ(list.text, "<IntModulators/>\n");
    }
}

// ---- Readers on lists built in code --------------------------------------------------------

int Read(ModSlot& slot, const Pairs& pairs, const char* kind, const char* type, uint16_t kindVersion = 0x50)
{
    TestValueList list(pairs);
    return ReadIntModValues(slot, list.Get(), HeapString(kind), HeapString(type), 0x50, kindVersion);
}

TEST(IntModReaderTest, SharedValuesAndKind)
{
    ModSlot slot;
    slot.noteValue_frequency.enabled = 1;
    slot.noteValue_frequency.noteValue = 0.5f;
    // A kind name in another case is no kind; the shared lines still apply.
    EXPECT_EQ(Read(slot, {{"frequency", "2"}, {"frequency", "3.5"}, {"retrigger", "Yes"}, {"delay", "9"}}, "lfo",
                   "sine"),
              3);
    EXPECT_EQ(slot.kind, ModKind::kNone);
    EXPECT_EQ(slot.frequency, 3.5f);
    EXPECT_EQ(slot.retrigger, 0);
    EXPECT_EQ(slot.LFO.delay, 0.0f);
    EXPECT_EQ(slot.noteValue_frequency.enabled, 0);
    EXPECT_EQ(slot.noteValue_frequency.noteValue, 1.0f);

    EXPECT_EQ(Read(slot, {{"noteValue_frequency", "0"}, {"frequency", "7"}, {"decay", "12"}}, "Envelope", "ahdsr"),
              3);
    EXPECT_EQ(slot.kind, ModKind::kEnvelope);
    EXPECT_EQ(slot.frequency, 7.0f);
    EXPECT_EQ(slot.noteValue_frequency.enabled, 0);
    EXPECT_EQ(slot.noteValue_frequency.noteValue, 0.0f);
    EXPECT_EQ(slot.Envelope.decay, 12.0f);

    EXPECT_EQ(Read(slot, {{"modIdx", "5"}, {"retrigger", "yes"}}, "XSync", "none"), 2);
    EXPECT_EQ(slot.kind, ModKind::kXSync);
    EXPECT_EQ(slot.modIdx, 5);
}

TEST(IntModReaderTest, LfoAndEnvelopeTakeOnlyTheirTypesNames)
{
    ModSlot slot;
    const Pairs levels = {{"levelSine", "0.1"}, {"delay", "20"}, {"noteValue_delay", "0.5"}};
    EXPECT_EQ(Read(slot, levels, "LFO", "sine"), 2);
    EXPECT_EQ(slot.LFO.levelSine, 0.5f);
    EXPECT_EQ(Read(slot, levels, "LFO", "multi"), 3);
    EXPECT_EQ(slot.LFO.levelSine, 0.1f);
    EXPECT_TRUE(slot.LFO.noteValue_delay.enabled);
    // An unknown waveform keeps the multi type, so the levels still apply.
    EXPECT_EQ(Read(slot, {{"levelSine", "0.2"}}, "LFO", "sawtooh"), 1);
    EXPECT_EQ(slot.LFO.type, 5);

    EnvelopeSettings& env = slot.Envelope;
    env.notevalue_decay1.enabled = 1;
    env.notevalue_grid.enabled = 1;
    EXPECT_EQ(Read(slot, {{"decay1", "99"}, {"noteOffLessMode", "YES"}, {"notevalue_attack", "0.25"}}, "Envelope",
                   "ahdsr"),
              2); // decay1 is no ahdsr name
    EXPECT_EQ(env.decay1, 250.0f);
    EXPECT_EQ(env.noteOffLessMode, 0);
    EXPECT_TRUE(env.notevalue_attack.enabled);
    EXPECT_FALSE(env.notevalue_decay1.enabled);
    EXPECT_FALSE(env.notevalue_grid.enabled);
    EXPECT_EQ(env.notevalue_grid.rounding, 0);

    // Stage names count only in the form the writer gives them.
    EXPECT_EQ(Read(slot,
                   {{"releaseEnd", "2"}, {"time5", "11"}, {"level31", "0.5"}, {"time32", "1"}, {"time05", "2"},
                    {"time5x", "3"}, {"slope-1", "4"}, {"Time6", "5"}, {"time", "6"}},
                   "Envelope", "ev8"),
              3);
    EXPECT_EQ(env.time[5], 11.0f);
    EXPECT_EQ(env.level[31], 0.5f);
    EXPECT_EQ(env.time[6], 0.0f);
}

TEST(IntModReaderTest, OtherKinds)
{
    ModSlot slot;
    EXPECT_EQ(Read(slot, {{"numSteps", "4"}, {"singleTrigger", "yes"}, {"step_0", "-1"}, {"step_31", "0.5"},
                          {"step_32", "1"}, {"step_01", "1"}},
                   "Arpegg", "_32step", 0x60),
              4);
    EXPECT_EQ(slot.Arpegg.version, 0x60u);
    EXPECT_EQ(slot.Arpegg.numSteps, 4);
    EXPECT_EQ(slot.Arpegg.singleTrigger, 1);
    EXPECT_EQ(slot.Arpegg.steps[0], -1.0f);
    EXPECT_EQ(slot.Arpegg.steps[1], -0.5f);
    EXPECT_EQ(slot.Arpegg.steps[31], 0.5f);

    EXPECT_EQ(Read(slot, {{"attack", "0.3"}, {"adaptionSpeed", "0.9"}}, "EnvFollow", "typeB"), 1);
    EXPECT_EQ(slot.EnvFollow.type, 1);
    EXPECT_EQ(slot.EnvFollow.attack, 0.3f);
    EXPECT_EQ(slot.EnvFollow.adaptionSpeed, 0.25f);

    slot.Glide.notevalue_coef.enabled = 1;
    EXPECT_EQ(Read(slot, {{"coef", "40"}}, "Glide", "time"), 1);
    EXPECT_EQ(slot.Glide.type, 1);
    EXPECT_EQ(slot.Glide.coef, 40.0f);
    EXPECT_FALSE(slot.Glide.notevalue_coef.enabled);
}

// Indices that address 32-entry arrays are kept inside them, and each clamp is tallied; values
// in range stay exactly as read.
TEST(IntModReaderTest, StageIndicesAndStepCountAreClampedAndTallied)
{
    PatchValueTallyScope tally;
    ModSlot slot;
    Read(slot, {{"releaseEnd", "40"}, {"loopStart", "99"}, {"loopEnd", "-1"}}, "Envelope", "ev8");
    EXPECT_EQ(slot.Envelope.releaseEnd, 31);
    EXPECT_EQ(slot.Envelope.loopStart, 31);
    EXPECT_EQ(slot.Envelope.loopEnd, -1);
    Read(slot, {{"releaseEnd", "-5"}}, "Envelope", "ev8");
    EXPECT_EQ(slot.Envelope.releaseEnd, -1);
    Read(slot, {{"numSteps", "0"}}, "Arpegg", "_32step");
    EXPECT_EQ(slot.Arpegg.numSteps, 1);
    Read(slot, {{"numSteps", "33"}}, "Arpegg", "_32step");
    EXPECT_EQ(slot.Arpegg.numSteps, 32);
    Read(slot, {{"numSteps", "32"}, {"releaseEnd", "31"}}, "Arpegg", "_32step");
    EXPECT_EQ(tally.OutOfRangeLine(), "patch values out of range, clamped or skipped: releaseEnd 2, loopStart 1, "
                                      "numSteps 2");
}

TEST(ModulatorKeywordsTest, LookupsAreBoundsChecked)
{
    using namespace ModulatorKeywords;
    EXPECT_STREQ(LfoTypeName(5), "multi");
    EXPECT_EQ(LfoTypeName(6), nullptr);
    EXPECT_EQ(EnvelopeTypeName(-1), nullptr);
    EXPECT_EQ(KindName(0), nullptr);
    EXPECT_EQ(KindFromName("XSync"), 6);
    EXPECT_EQ(KindFromName("xsync"), 0);
    EXPECT_EQ(KindFromName(nullptr), 0);
    int32_t value = 9;
    EXPECT_FALSE(ValueOfKeyword(kGlideTypes, "", &value));
    EXPECT_EQ(value, 9);
}

// ---- Through a whole program: written, read with the patch reader, written again --------------

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> MakePatch(const std::string& text)
{
    std::vector<uint8_t> bytes(36, 0);
    PutU32(bytes, 0, PatchTextReader::kInstrumentMagic);
    PutU32(bytes, 4, 36);
    bytes[10] = 1;
    bytes[20] = 17;
    PutU32(bytes, 24, 0x5F000000);
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> packed(size);
    EXPECT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    return bytes;
}

struct TestEngine
{
    TestEngine()
    {
        pool.fromDisk = false;
        engine.samplePool = &pool;
    }
    FakeSampleProvider pool;
    SamplerEngine engine;
};

class IntModRoundTripTest : public ::testing::Test
{
protected:
    // One instrument with one group and one zone.
    Group& SourceGroup()
    {
        if (Instrument* instrument = source.engine.multi.GetInstrument(0); instrument != nullptr)
            return *instrument->groups[0];
        Instrument* instrument = source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
        instrument->name = "Mods";
        Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
        Zone* zone = instrument->AddZone(0);
        ContentPath location;
        location.SetFromText(HeapString("C:/Samples/a.wav"), kSlashSyntax);
        bool loaded = false;
        zone->sample = source.pool.Acquire(location, false, 0, 0, &loaded, true);
        return *group;
    }

    static std::string Program(TestEngine& t)
    {
        CapturingStream stream;
        WriteXmlDeclaration(&stream);
        WriteProgramXml(&stream, t.engine.multi, 0, 0, 0, ContentPath(), 120.0f, -1);
        return stream.text;
    }

    // Reads `text` into a fresh engine and answers its program as written again.
    std::string Reload(const std::string& text, std::unique_ptr<TestEngine>& into)
    {
        into = std::make_unique<TestEngine>();
        const std::vector<uint8_t> bytes = MakePatch(text);
        PatchTextReader reader(&into->engine);
        EXPECT_EQ(reader.ReadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), 0, true), 0);
        return into->engine.multi.GetInstrument(0) != nullptr ? Program(*into) : std::string();
    }

    static std::string IntModulators(const std::string& program)
    {
        const size_t begin = program.find("<IntModulators");
        size_t end = program.find("</IntModulators>");
        end = end == std::string::npos ? program.find('\n', begin) : end + 16;
        return begin == std::string::npos ? std::string() : program.substr(begin, end - begin);
    }

    // The source program with its (empty) modulator list replaced by `block`, read and written.
    std::string Canonical(const std::string& block)
    {
        SourceGroup();
        std::string text = Program(source);
        const std::string empty = "<IntModulators/>";
        text.replace(text.find(empty), empty.size(), "<IntModulators>\n" + block + "\n</IntModulators>");
        const std::string once = Reload(text, first);
        EXPECT_EQ(Reload(once, second), once) << "not a fixed point";
        return IntModulators(once);
    }

    Group& Loaded() { return *first->engine.multi.GetInstrument(0)->groups[0]; }

    notara::test::PrivateHeapScope heap;
    notara::test::ScriptedPresenter boxes;
    TestEngine source;
    std::unique_ptr<TestEngine> first;
    std::unique_ptr<TestEngine> second;
};

void Target(ModSlot& slot, int16_t target, float intensity = 1.0f)
{
    slot.targets[0].target = target;
    slot.targets[0].intensity = intensity;
    slot.targetCount = 1;
}

// The amplitude envelope other content writes into patches must read back equal.
TEST_F(IntModRoundTripTest, AhdsrReadsBackEqual)
{
    ModSlot& env = SourceGroup().modulators[0];
    env.kind = ModKind::kEnvelope;
    Target(env, ModTarget::kVolume);
    env.retrigger = 1;
    EnvelopeSettings& e = env.Envelope;
    e.attack = 12.5f;
    e.hold = 3.0f;
    e.decay = 321.123f;
    e.sustain = 0.6180339f;
    e.release = 777.7f;
    e.atkCurving = 0.1f;
    e.noteOffLessMode = 1;
    e.notevalue_release.enabled = 1;
    e.notevalue_release.noteValue = 0.375f;

    const std::string once = Reload(Program(source), first);
    EXPECT_NE(once.find("<Envelope type=\"ahdsr\" version=\"0.60\">"), std::string::npos);
    const ModSlot& back = Loaded().modulators[0];
    EXPECT_EQ(back.kind, ModKind::kEnvelope);
    EXPECT_EQ(back.targetCount, 1);
    EXPECT_EQ(back.targets[0].target, ModTarget::kVolume);
    EXPECT_EQ(back.targets[0].intensity, 1.0f);
    const EnvelopeSettings& b = back.Envelope;
    EXPECT_EQ(b.type, 0);
    EXPECT_EQ(b.attack, e.attack);
    EXPECT_EQ(b.hold, e.hold);
    EXPECT_EQ(b.decay, e.decay);
    EXPECT_EQ(b.sustain, e.sustain);
    EXPECT_EQ(b.release, e.release);
    EXPECT_EQ(b.atkCurving, e.atkCurving);
    EXPECT_EQ(b.noteOffLessMode, 1);
    EXPECT_TRUE(b.notevalue_release.enabled);
    EXPECT_EQ(b.notevalue_release.noteValue, 0.375f);
    EXPECT_FALSE(b.notevalue_attack.enabled);
    EXPECT_EQ(Reload(once, second), once);
}

// Every kind and sub-type, built in code, survives a write and a read: the second write is
// byte-identical to the first, so nothing written was lost on reading.
TEST_F(IntModRoundTripTest, EveryKindAndSubTypeIsAFixedPoint)
{
    Group& group = SourceGroup();
    int next = 0;
    auto add = [&](int32_t kind, int32_t type) -> ModSlot& {
        ModSlot& s = group.modulators[next++];
        s.kind = kind;
        s.LFO.type = s.Envelope.type = s.EnvFollow.type = s.Glide.type = type;
        Target(s, next % 2 == 0 ? ModTarget::kPitch : ModTarget::kVolume, 0.1f * static_cast<float>(next));
        return s;
    };
    for (int waveform = 0; waveform < 6; ++waveform) {
        ModSlot& lfo = add(ModKind::kLfo, waveform);
        lfo.frequency = 3.3f + static_cast<float>(waveform);
        lfo.pulseWidth = 0.3f;
        lfo.LFO.delay = 10.0f;
        lfo.LFO.levelRandom = 0.7f;
        if (waveform == 1) {
            lfo.noteValue_frequency = {1, 0.25f, 1, 0.0f, 0};
            lfo.LFO.noteValue_delay = {1, 2.0f, 1, 0.0f, 0};
        }
    }
    ModSlot& ahdsr = add(ModKind::kEnvelope, 0);
    ahdsr.Envelope.notevalue_attack = {1, 0.5f, 1, 0.0f, 0};
    ahdsr.Envelope.notevalue_hold = {1, 0.125f, 1, 0.0f, 0};
    ahdsr.retrigger = 0;
    ModSlot& ev8 = add(ModKind::kEnvelope, 1);
    ev8.Envelope.releaseEnd = 5;
    ev8.Envelope.loopStart = 1;
    ev8.Envelope.loopEnd = 4;
    for (int i = 0; i <= 5; ++i)
        ev8.Envelope.time[i] = 100.0f * static_cast<float>(i + 1);
    ev8.Envelope.notevalue_grid = {1, 0.0625f, 1, 0.0f, 0};
    ModSlot& dbd = add(ModKind::kEnvelope, 2);
    dbd.Envelope.breakLevel = -0.4f;
    dbd.Envelope.notevalue_decay2 = {1, 4.0f, 1, 0.0f, 0};
    ModSlot& arp = add(ModKind::kArpegg, 0);
    arp.Arpegg.numSteps = 4;
    arp.Arpegg.steps[7] = 0.01f;
    arp.noteValue_frequency = {1, 0.5f, 1, 0.0f, 0};
    add(ModKind::kEnvFollow, 0).EnvFollow.adaptionSpeed = 0.8f;
    add(ModKind::kEnvFollow, 1);
    add(ModKind::kGlide, 0).Glide.notevalue_coef = {1, 0.25f, 1, 0.0f, 0};
    add(ModKind::kGlide, 1).Glide.coef = 99.0f;
    // A second target on one slot, and one slot without any: it is left out.
    group.modulators[0].targets[1] = {ModTarget::kIntensity, 3, -0.5f, -1};
    group.modulators[0].targetCount = 2;
    ModSlot& unused = group.modulators[next++];
    unused.kind = ModKind::kLfo;

    const std::string written = Program(source);
    const std::string once = Reload(written, first);
    EXPECT_EQ(once, written);
    EXPECT_EQ(Reload(once, second), once);
    EXPECT_EQ(Loaded().modulators[next - 1].kind, ModKind::kNone);
    EXPECT_EQ(Loaded().modulators[5].LFO.levelRandom, 0.7f);
    EXPECT_EQ(Loaded().modulators[7].Envelope.time[5], 600.0f);
}

TEST_F(IntModRoundTripTest, NoQualifyingSlotGivesTheEmptyList)
{
    Group& group = SourceGroup();
    group.modulators[0].kind = ModKind::kLfo; // no target
    group.modulators[1].kind = 9;             // no keyword
    Target(group.modulators[1], ModTarget::kVolume);
    group.modulators[2].kind = ModKind::kEnvelope;
    Target(group.modulators[2], ModTarget::kVolume);
    group.modulators[2].targetCount = 0;
    EXPECT_EQ(IntModulators(Program(source)), "<IntModulators/>");
}

std::string IntModText(int index, const std::string& targets, const std::string& kind, const std::string& type,
                       const std::string& version, const std::string& values)
{
    return "<VuRU_IntMod index=\"" + std::to_string(index) + "\" version=\"0.50\">\n" + targets + "<" + kind +
           " type=\"" + type + "\" version=\"" + version + "\">\n" + values + "</" + kind + ">\n</VuRU_IntMod>";
}

std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

std::string Steps(float sign)
{
    static constexpr float kPattern[8] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};
    std::string values;
    for (int i = 0; i < 32; ++i)
        values += V("step_" + std::to_string(i), std::to_string(sign * kPattern[i % 8]));
    return values;
}

// Old arpeggiators: steps of a 0.50 element on volume change sign, a 0.70 one keeps them.
TEST_F(IntModRoundTripTest, OldArpeggiatorOnVolumeNegatesItsSteps)
{
    for (const char* version : {"0.50", "0.70"}) {
        const std::string block = Canonical(IntModText(0, V("target", "volume") + V("intensity", "1"), "Arpegg", "_32step", version,
                             V("numSteps", "8") + Steps(1.0f)));
        const ArpeggSettings& arp = Loaded().modulators[0].Arpegg;
        const float sign = std::string(version) == "0.50" ? -1.0f : 1.0f;
        EXPECT_EQ(arp.steps[0], sign * 0.25f) << version;
        EXPECT_EQ(arp.steps[5], sign * -0.8f) << version;
        EXPECT_NE(block.find("<Arpegg type=\"_32step\" version=\"0.70\">"), std::string::npos);
    }
}

// A 0.60 arpeggiator on pitch: the intensities aimed at its intensity change sign once.
TEST_F(IntModRoundTripTest, OldArpeggiatorOnPitchNegatesIntensitiesAimedAtIt)
{
    const std::string arp = IntModText(2, V("target", "pitch") + V("intensity", "1"), "Arpegg", "_32step", "0.60",
                                       V("numSteps", "8"));
    const std::string lfo = IntModText(0,
                                       V("target", "intensity") + V("intensity", "0.5") + V("targetModIdx", "2") +
                                           V("target_1", "intensity") + V("intensity_1", "0.25") +
                                           V("targetModIdx_1", "7"),
                                       "LFO", "sine", "0.50", V("delay", "0"));
    const std::string block = Canonical(lfo + "\n" + arp);
    const ModSlot& back = Loaded().modulators[0];
    EXPECT_EQ(back.targets[0].intensity, -0.5f);
    EXPECT_EQ(back.targets[1].intensity, 0.25f);
    EXPECT_NE(block.find("<V name=\"intensity\" value=\"-0.5\"/>"), std::string::npos) << block;
}

// XSync links are dissolved at the group end: the receiver gains the link's target.
TEST_F(IntModRoundTripTest, XSyncIsDissolvedIntoItsReceiver)
{
    const std::string receiver =
        IntModText(0, V("target", "volume") + V("intensity", "1"), "Envelope", "ahdsr", "0.60", V("attack", "5"));
    const std::string link =
        IntModText(3, V("target", "pitch") + V("intensity", "0.75"), "XSync", "none", "0.0", V("modIdx", "0"));
    const std::string bad =
        IntModText(4, V("target", "pan") + V("intensity", "1"), "XSync", "none", "0.0", V("modIdx", "16"));
    const std::string self =
        IntModText(5, V("target", "pan") + V("intensity", "1"), "XSync", "none", "0.0", V("modIdx", "5"));
    const std::string block = Canonical(receiver + "\n" + link + "\n" + bad + "\n" + self);
    const Group& group = Loaded();
    EXPECT_EQ(group.modulators[0].targetCount, 2);
    EXPECT_EQ(group.modulators[0].targets[1].target, ModTarget::kPitch);
    EXPECT_EQ(group.modulators[0].targets[1].intensity, 0.75f);
    for (int i : {3, 4, 5})
        EXPECT_EQ(group.modulators[i].kind, ModKind::kNone) << i;
    EXPECT_EQ(block.find("XSync"), std::string::npos);
    EXPECT_NE(block.find("<V name=\"target_1\" value=\"pitch\"/>"), std::string::npos) << block;
}

// Damaged elements: out-of-range stage indices and step counts are clamped (written back in
// range), a slot index outside 0..15 is ignored, and nothing else of the group is lost.
TEST_F(IntModRoundTripTest, DamagedElementsAreClampedOrIgnored)
{
    const std::string good =
        IntModText(0, V("target", "volume") + V("intensity", "1"), "Envelope", "ahdsr", "0.60", V("attack", "5"));
    const std::string ev8 = IntModText(1, V("target", "pitch") + V("intensity", "1"), "Envelope", "ev8", "0.60",
                                       V("releaseEnd", "40") + V("loopStart", "99") + V("loopEnd", "-5"));
    const std::string arp =
        IntModText(2, V("target", "pan") + V("intensity", "1"), "Arpegg", "_32step", "0.70", V("numSteps", "0"));
    const std::string outside =
        IntModText(16, V("target", "pan") + V("intensity", "1"), "Glide", "speed", "0.50", V("coef", "1"));
    std::string line;
    {
        PatchValueTallyScope tally;
        const std::string block = Canonical(good + "\n" + ev8 + "\n" + arp + "\n" + outside);
        line = tally.OutOfRangeLine();
        EXPECT_NE(block.find("<V name=\"releaseEnd\" value=\"31\"/>"), std::string::npos);
        EXPECT_NE(block.find("<V name=\"slope31\""), std::string::npos);
        EXPECT_NE(block.find("<V name=\"numSteps\" value=\"1\"/>"), std::string::npos);
        EXPECT_EQ(block.find("Glide"), std::string::npos);
    }
    // One read with damage (the fixed-point reads are clean), counted once per value.
    EXPECT_NE(line.find("releaseEnd 1, loopStart 1, loopEnd 1, numSteps 1"), std::string::npos) << line;
    const Group& group = Loaded();
    EXPECT_EQ(group.modulators[0].Envelope.attack, 5.0f);
    EXPECT_EQ(group.modulators[1].Envelope.loopStart, 31);
    EXPECT_EQ(group.modulators[1].Envelope.loopEnd, -1);
}

// Shapes the grammar refuses: the read fails with a parse report and the instrument is removed.
TEST_F(IntModRoundTripTest, MalformedElementsFailTheRead)
{
    const std::string ahdsr = "<Envelope type=\"ahdsr\" version=\"0.60\">\n" + V("attack", "1") + "</Envelope>\n";
    const std::string open = "<VuRU_IntMod index=\"0\" version=\"0.50\">\n" + V("target", "volume");
    const std::string rows[] = {
        open + "<LFO version=\"0.50\">\n" + V("delay", "1") + "</LFO>\n</VuRU_IntMod>",
        open + "</VuRU_IntMod>",
        open + ahdsr + ahdsr + "</VuRU_IntMod>",
        open + "<Glide type=\"speed\" version=\"0.50\">\n</Glide>\n</VuRU_IntMod>",
    };
    SourceGroup();
    const std::string program = Program(source);
    for (const std::string& row : rows) {
        std::string text = program;
        text.replace(text.find("<IntModulators/>"), 16, "<IntModulators>\n" + row + "\n</IntModulators>");
        first = std::make_unique<TestEngine>();
        const std::vector<uint8_t> bytes = MakePatch(text);
        PatchTextReader reader(&first->engine);
        EXPECT_EQ(reader.ReadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), 0, false), 1) << row;
        EXPECT_EQ(first->engine.multi.GetInstrument(0), nullptr) << row;
    }
}

// Modulator indices from a file that name no slot of the group: the legacy passes compare them,
// never index with them.
TEST(IntModLegacyPassTest, ForeignModulatorIndexReachesNothing)
{
    Group group;
    ModSlot& arp = group.modulators[1];
    arp.kind = ModKind::kArpegg;
    arp.Arpegg.version = 0x50;
    Target(arp, ModTarget::kPitch);
    ModSlot& lfo = group.modulators[0];
    lfo.kind = ModKind::kLfo;
    lfo.targets[0] = {ModTarget::kIntensity, 300, 0.5f, -1};
    lfo.targets[1] = {ModTarget::kIntensity, -300, 0.5f, -1};
    lfo.targets[2] = {ModTarget::kIntensity, 1, 0.5f, -1};
    lfo.targetCount = 3;
    EXPECT_TRUE(group.ConvertLegacyArpeggRoutings());
    EXPECT_EQ(lfo.targets[0].intensity, 0.5f);
    EXPECT_EQ(lfo.targets[1].intensity, 0.5f);
    EXPECT_EQ(lfo.targets[2].intensity, -0.5f);

    // A 0.70 routing entry aimed at "intensity" of slot 300 names no LFO: it is retargeted.
    RoutingEntry& entry = group.routings[0];
    entry.active = 1;
    entry.source = RoutingSource::kMidiCC;
    entry.version = 0x70;
    entry.targets[0] = {ModTarget::kIntensity, 300, 1.0f, -1};
    entry.targetCount = 1;
    group.RebuildModulationRouting();
    EXPECT_EQ(entry.targets[0].target, ModTarget::kIntensityUpper);
}

} // namespace
