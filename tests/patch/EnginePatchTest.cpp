#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ZoneSampleBinding.h"
#include "model/Zone.h"
#include "patch/PatchTextReader.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "settings/Preferences.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/MonolithPatchBytes.h"

namespace notara::test {
namespace {

constexpr uint32_t kClock = 0x5F5E1234;

std::string Inflate(const std::string& compressed)
{
    std::string text;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return text;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    char buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return text;
}

std::string Save(SamplerEngine& engine, int32_t slot)
{
    uint8_t* bytes = nullptr;
    const int32_t size = engine.SaveStateChunk(slot, &bytes);
    if (size <= 0 || bytes == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

std::string XmlOf(const std::string& chunk)
{
    return chunk.size() < 36 ? std::string() : Inflate(chunk.substr(36));
}

uint32_t ReadU32(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
    return value;
}

void PutU32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

void PutU16(std::string& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<char>(value);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

class EnginePatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        provider.fromDisk = false;
        provider.frames = 100000;
        numOutStereo = 8;
        numOutMono = 0;
        keepOldInstrumentSettings = true;
        NewEngine(engine);
    }

    void TearDown() override
    {
        numOutStereo = 8;
        numOutMono = 0;
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
    }

    void NewEngine(SamplerEngine& target)
    {
        target.samplePool = &provider;
        target.patchClock = [] { return kClock; };
    }

    Zone* AddBoundZone(Instrument& instrument, int32_t groupIndex, const std::string& sampleText)
    {
        Zone* zone = instrument.AddZone(groupIndex);
        if (zone == nullptr)
            return nullptr;
        const ContentPath location = ContentPathFromText(sampleText);
        EXPECT_EQ(LoadZoneSample(*zone, location, ContentPath(), &provider, false, 0, nullptr, false,
                                 false, 0, true),
                  0);
        return zone;
    }

    // Two instruments, in slots 0 and 5, covering names that need escaping, send levels, voice
    // groups in every mode, and zones with loops in every active mode next to inactive junk.
    void BuildMulti(SamplerEngine& target)
    {
        target.multi.name = HeapString("My \"big\" & <odd> multi \xE9");
        Instrument* first = target.multi.GetOrCreateInstrument(0, &provider);
        Instrument* second = target.multi.GetOrCreateInstrument(5, &provider);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        first->name = HeapString("Piano \"Grand\" & <Co> \xE9t\xE9");
        second->name = HeapString("Strings");
        first->masterVolume = 0.75f;
        second->transpose = -12;

        first->voiceGroups[0].mode = 0;
        first->voiceGroups[3].name = HeapString("drums & <hats>");
        first->voiceGroups[3].mode = 3;
        first->voiceGroups[3].maxNumVoices = 4;
        first->voiceGroups[3].exclusionGroup = 63;
        first->voiceGroups[63].mode = 4;
        first->voiceGroups[63].preferReleased = 0;
        first->voiceGroups[63].msFadeTime = 250;
        second->voiceGroups[3].mode = 2;

        Group* a = first->AddGroup(-1, 44100.0f, 120.0f);
        Group* b = first->AddGroup(-1, 44100.0f, 120.0f);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        a->name = HeapString("layer <1>");
        b->name = HeapString("layer \xE9");
        a->sendLevels.reverb = 0.5f;
        a->sendLevels.delay = 0.0f;
        b->sendLevels.chorus = 0.25f;
        b->voiceGroup = 3;
        ASSERT_NE(second->AddGroup(-1, 44100.0f, 120.0f), nullptr);

        Zone* z0 = AddBoundZone(*first, 0, "T:\\samples\\a \xE9.wav");
        Zone* z1 = AddBoundZone(*first, 1, "T:\\samples\\b&c.wav");
        Zone* z2 = AddBoundZone(*second, 0, "T:\\other\\c.wav");
        ASSERT_TRUE(z0 != nullptr && z1 != nullptr && z2 != nullptr);
        z0->loops[0] = LoopRecord{100, 2000, 0, 0, 1, 0, 1.0f, 50};
        z0->loops[6] = LoopRecord{5000, 3000, 2, 1, 3, 0, 1.5f, 400};
        z0->loops[7] = LoopRecord{9000, 800, 0, 0, 4, 0, 0.8f, 0};
        z0->loops[2] = LoopRecord{-7, 99999999, 3, 1, 0, 0, 9.0f, 12}; // inactive junk
        z0->loops[4] = LoopRecord{1, 2, 3, 0, 2, 0, 0.1f, 4};          // mode 2: inactive
        z0->lowKey = 36;
        z0->highKey = 60;
        z1->loops[0] = LoopRecord{10, 40000, 0, 0, 3, 0, 1.0f, 0};
        z1->rootKey = 72;
        z2->sampleStart = 10;
    }

    // A multi read from a file takes the file's name; a state chunk keeps the stored one.
    void ExpectSameMulti(const Multi& expected, const Multi& actual, const char* fileName = nullptr)
    {
        EXPECT_STREQ(actual.name.GetText(), fileName != nullptr ? fileName : expected.name.GetText());
        for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
            SCOPED_TRACE(slot);
            const Instrument* e = expected.GetInstrument(slot);
            const Instrument* a = actual.GetInstrument(slot);
            ASSERT_EQ(a == nullptr, e == nullptr);
            if (e == nullptr)
                continue;
            EXPECT_STREQ(a->name.GetText(), e->name.GetText());
            EXPECT_EQ(a->masterVolume, e->masterVolume);
            EXPECT_EQ(a->transpose, e->transpose);
            for (int v = 0; v < Instrument::kVoiceGroups; ++v) {
                SCOPED_TRACE(v);
                const VoiceGroupSettings& ev = e->voiceGroups[v];
                const VoiceGroupSettings& av = a->voiceGroups[v];
                EXPECT_EQ(std::string(av.name.GetText() ? av.name.GetText() : ""),
                          std::string(ev.name.GetText() ? ev.name.GetText() : ""));
                EXPECT_EQ(av.mode, ev.mode);
                EXPECT_EQ(av.maxNumVoices, ev.maxNumVoices);
                EXPECT_EQ(av.preferReleased, ev.preferReleased);
                EXPECT_EQ(av.msFadeTime, ev.msFadeTime);
                EXPECT_EQ(av.exclusionGroup, ev.exclusionGroup);
            }
            ASSERT_EQ(a->groupCount, e->groupCount);
            for (int32_t g = 0; g < e->groupCount; ++g) {
                const Group& eg = *e->groups[g];
                const Group& ag = *a->groups[g];
                EXPECT_STREQ(ag.name.GetText(), eg.name.GetText());
                EXPECT_EQ(ag.voiceGroup, eg.voiceGroup);
                EXPECT_EQ(ag.sendLevels.delay, eg.sendLevels.delay);
                EXPECT_EQ(ag.sendLevels.chorus, eg.sendLevels.chorus);
                EXPECT_EQ(ag.sendLevels.flanger, eg.sendLevels.flanger);
                EXPECT_EQ(ag.sendLevels.phaser, eg.sendLevels.phaser);
                EXPECT_EQ(ag.sendLevels.reverb, eg.sendLevels.reverb);
            }
            ASSERT_EQ(a->zoneCount, e->zoneCount);
            for (int32_t z = 0; z < e->zoneCount; ++z) {
                const Zone& ez = *e->zones[z];
                const Zone& az = *a->zones[z];
                EXPECT_TRUE(LoopTablesEqual(az.loops, ez.loops)) << "zone " << z;
                EXPECT_EQ(az.groupIndex, ez.groupIndex);
                EXPECT_EQ(az.group, a->groups[az.groupIndex]);
                EXPECT_EQ(az.rootKey, ez.rootKey);
                EXPECT_EQ(az.lowKey, ez.lowKey);
                EXPECT_EQ(az.sampleStart, ez.sampleStart);
                ASSERT_NE(az.sample, nullptr);
                EXPECT_TRUE(az.sample->location.Equals(ez.sample->location, true));
            }
        }
    }

    PrivateHeapScope heap;
    MappedTempDir dir;
    ScriptedPresenter presenter;
    FakeSampleProvider provider;
    SamplerEngine engine;
};

TEST_F(EnginePatchTest, StateChunkFramingAndXmlCheckedByPythonAndXmllint)
{
    BuildMulti(engine);
    const std::string chunk = Save(engine, -1);
    ASSERT_GT(chunk.size(), 36u);
    dir.Put("state.bin", chunk);

    const std::string script =
        "import struct,sys,zlib\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "print(struct.unpack('<IIHHIIHHIII', d[:36]) == (0xAB85EF01, 36, 0, 1, 0, 0, 17, 0, " +
        std::to_string(kClock) +
        ", 0, 0))\n"
        "x=zlib.decompress(d[36:])\n"
        "print(x.startswith(b'<?xml version=\"1.0\"?>'))\n"
        "open(sys.argv[2],'wb').write(x)\n";
    dir.Put("check.py", script);
    int status = -1;
    const std::string output = RunShell(Python3() + " " + dir.File("check.py") + " " +
                                            dir.File("state.bin") + " " + dir.File("state.xml"),
                                        &status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "True\nTrue\n");

    // xmllint comes with libxml2-utils, which the build machines install.
    ASSERT_TRUE(HaveTool("xmllint")) << "xmllint is not installed";
    const std::string lint = RunShell("xmllint --noout " + dir.File("state.xml") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << lint;
}

TEST_F(EnginePatchTest, StateChunkRoundTripsThroughAFreshEngine)
{
    BuildMulti(engine);
    const std::string chunk = Save(engine, -1);

    SamplerEngine fresh;
    NewEngine(fresh);
    fresh.LoadStateChunk(chunk.data(), static_cast<int32_t>(chunk.size()));
    ExpectSameMulti(engine.multi, fresh.multi);

    // The reloaded engine writes the same XML; only the time field of the header may differ.
    fresh.patchClock = [] { return kClock + 60; };
    const std::string again = Save(fresh, -1);
    ASSERT_GE(again.size(), 36u);
    EXPECT_EQ(XmlOf(again), XmlOf(chunk));
    EXPECT_EQ(again.substr(0, 24), chunk.substr(0, 24));
    EXPECT_EQ(ReadU32(again, 24), kClock + 60);
    EXPECT_EQ(again.substr(28), chunk.substr(28));
}

// Whatever the writers produce reads back without a parse report, another message or an
// element dropped as out of range.
TEST_F(EnginePatchTest, SavedStateChunkReadsBackWithoutReports)
{
    BuildMulti(engine);
    const std::string chunk = Save(engine, -1);
    ASSERT_GT(chunk.size(), 36u);

    SamplerEngine fresh;
    NewEngine(fresh);
    PatchTextReader reader(&fresh);
    EXPECT_EQ(reader.ReadFromMemory(chunk.data(), static_cast<int64_t>(chunk.size()), -1, true), 0);
    EXPECT_FALSE(reader.parseError);
    EXPECT_EQ(reader.ignoredElements, 0);
    for (const ScriptedPresenter::Shown& shown : presenter.shown)
        ADD_FAILURE() << shown.text;
    ExpectSameMulti(engine.multi, fresh.multi);
}

TEST_F(EnginePatchTest, EmptyEngineChunkLoadsAsEmptySlots)
{
    const std::string empty = Save(engine, -1);
    const std::string xml = XmlOf(empty);
    EXPECT_NE(xml.find("<VuRU_Bank name=\"New Multi\" version=\"0.80\">"), std::string::npos);
    EXPECT_EQ(xml.find("VuRU_Program"), std::string::npos);

    SamplerEngine other;
    NewEngine(other);
    BuildMulti(other);
    other.LoadStateChunk(empty.data(), static_cast<int32_t>(empty.size()));
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot)
        EXPECT_EQ(other.multi.GetInstrument(slot), nullptr);
}

TEST_F(EnginePatchTest, LongVoiceGroupNameSurvives)
{
    Instrument* instrument = engine.multi.GetOrCreateInstrument(0, &provider);
    ASSERT_NE(instrument, nullptr);
    const std::string name(1024, '\xE9');
    instrument->voiceGroups[9].name = HeapString(name.c_str());
    const std::string chunk = Save(engine, -1);

    SamplerEngine fresh;
    NewEngine(fresh);
    fresh.LoadStateChunk(chunk.data(), static_cast<int32_t>(chunk.size()));
    const Instrument* loaded = fresh.multi.GetInstrument(0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->voiceGroups[9].name.GetText(), nullptr);
    EXPECT_EQ(std::string(loaded->voiceGroups[9].name.GetText()), name);
}

TEST_F(EnginePatchTest, SaveRefusesSlotsOutsideTheMulti)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&bytes);
    EXPECT_EQ(engine.SaveStateChunk(32, &bytes), 0);
    EXPECT_EQ(bytes, nullptr);
    bytes = reinterpret_cast<uint8_t*>(&bytes);
    EXPECT_EQ(engine.SaveStateChunk(-2, &bytes), 0);
    EXPECT_EQ(bytes, nullptr);
}

TEST_F(EnginePatchTest, EmptySlotChunkHoldsOnlyTheDeclaration)
{
    const std::string chunk = Save(engine, 7);
    ASSERT_GE(chunk.size(), 36u);
    EXPECT_EQ(ReadU32(chunk, 0), 0x7FA89012u);
    EXPECT_EQ(XmlOf(chunk), "<?xml version=\"1.0\"?>\n");
}

// Files saved from a built multi: one instrument file and one multi file.
class EnginePatchFileTest : public EnginePatchTest
{
protected:
    void SetUp() override
    {
        EnginePatchTest::SetUp();
        BuildMulti(engine);
        instrumentChunk = Save(engine, 0);
        multiChunk = Save(engine, -1);
        dir.Put("piano.vpi", instrumentChunk);
        dir.Put("all.vpm", multiChunk);
    }

    int32_t Load(SamplerEngine& target, int32_t slot, const std::string& name)
    {
        return target.LoadPatch(slot, dir.ContentPathOf(name), false, false, true, false);
    }

    std::string instrumentChunk;
    std::string multiChunk;
};

TEST_F(EnginePatchFileTest, InstrumentIntoFirstFreeSlot)
{
    SamplerEngine target;
    NewEngine(target);
    for (int32_t slot = 0; slot < 3; ++slot) {
        Instrument* taken = target.multi.GetOrCreateInstrument(slot, &provider);
        ASSERT_NE(taken, nullptr);
        taken->muteMode = 2;
    }
    EXPECT_EQ(Load(target, -1, "piano.vpi"), 0);
    const Instrument* loaded = target.multi.GetInstrument(3);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name.GetText(), "piano"); // an instrument file is named by its file
    EXPECT_EQ(loaded->zoneCount, engine.multi.GetInstrument(0)->zoneCount);
    EXPECT_EQ(loaded->midiChannel, 4);
    EXPECT_EQ(loaded->muteMode, 0);
    EXPECT_TRUE(loaded->sourcePath.Equals(dir.ContentPathOf("piano.vpi"), true));
    EXPECT_EQ(target.loadingPatch.load(), 0);
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(EnginePatchFileTest, ReloadedSlotKeepsOutputAndMuteMode)
{
    SamplerEngine target;
    NewEngine(target);
    Instrument* old = target.multi.GetOrCreateInstrument(5, &provider);
    ASSERT_NE(old, nullptr);
    old->output = 7;
    old->muteMode = 1;
    EXPECT_EQ(Load(target, 5, "piano.vpi"), 0);
    const Instrument* loaded = target.multi.GetInstrument(5);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->output, 7);
    EXPECT_EQ(loaded->muteMode, 1);
    EXPECT_EQ(loaded->midiChannel, 6);
}

// An instrument and a multi stored in a container load as their own files do; the container
// files the load held open are closed afterwards.
TEST_F(EnginePatchFileTest, PatchesInsideAContainerLoadAsTheirFiles)
{
    dir.Put("Lib.vps", notara::test::MonolithOfPatches({{"other.vpi", "x"}, {"piano.vpi", instrumentChunk},
                                                        {"all.vpm", multiChunk}}));
    auto member = [&](const char* name) {
        ContentPath inner;
        inner.ParseNative(HeapString(name), kWindowsSyntax);
        ContentPath location;
        EXPECT_TRUE(location.MakeMonolithLocation(dir.ContentPathOf("Lib.vps"), inner));
        return location;
    };
    SamplerEngine fromFile;
    NewEngine(fromFile);
    ASSERT_EQ(Load(fromFile, 0, "piano.vpi"), 0);
    SamplerEngine fromMember;
    NewEngine(fromMember);
    ASSERT_EQ(fromMember.LoadPatch(0, member("piano.vpi"), false, false, true, false), 0);
    const Instrument* file = fromFile.multi.GetInstrument(0);
    const Instrument* inside = fromMember.multi.GetInstrument(0);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(inside, nullptr);
    EXPECT_STREQ(inside->name.GetText(), file->name.GetText());
    EXPECT_EQ(inside->zoneCount, file->zoneCount);
    EXPECT_EQ(inside->midiChannel, file->midiChannel);
    EXPECT_EQ(Save(fromMember, 0), Save(fromFile, 0));

    SamplerEngine multi;
    NewEngine(multi);
    ASSERT_EQ(multi.LoadPatch(-1, member("ALL.VPM"), false, false, true, false), 0);
    ExpectSameMulti(engine.multi, multi.multi, "ALL"); // named by the member
    EXPECT_EQ(sampleFileCacheOn.load(), 0);
    for (int32_t r = 0; r < kSampleFileCacheSize; ++r)
        EXPECT_TRUE(SampleFileCacheRecords()[r].path.IsEmpty()) << r;
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(EnginePatchFileTest, MultiByAnyCaseOfItsExtension)
{
    dir.Put("mixed.Vpm", multiChunk);
    SamplerEngine target;
    NewEngine(target);
    ASSERT_NE(target.multi.GetOrCreateInstrument(9, &provider), nullptr);
    EXPECT_EQ(Load(target, -1, "mixed.Vpm"), 0);
    ExpectSameMulti(engine.multi, target.multi, "mixed");
}

TEST_F(EnginePatchFileTest, OutputsMessageOnlyWhenALoadedValueIsSmaller)
{
    // The files hold 8 stereo and 0 mono outputs.
    struct Case
    {
        int32_t stereo;
        int32_t mono;
        bool message;
    };
    const Case cases[] = {{8, 0, false}, {4, 0, false}, {8, 2, true}, {16, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stereo) + "/" + std::to_string(c.mono));
        numOutStereo = c.stereo;
        numOutMono = c.mono;
        presenter.shown.clear();
        SamplerEngine target;
        NewEngine(target);
        EXPECT_EQ(Load(target, -1, "all.vpm"), 0);
        ASSERT_EQ(presenter.shown.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(presenter.shown[0].text, "The outputs configured in the loaded Multi\n"
                                               "differ from the current output configuration!");
        }
    }
}

// Framing faults, each loaded over an engine that already holds the built multi.
struct FramingCase
{
    const char* what;
    const char* file;
    int32_t slot;
    int32_t result;
    bool changed; // whether the target slot (or the multi) was replaced
};

TEST_F(EnginePatchFileTest, MalformedFraming)
{
    auto withHeader = [](std::string chunk, const std::function<void(std::string&)>& edit) {
        edit(chunk);
        return chunk;
    };
    dir.Put("short0.vpi", "");
    dir.Put("short20.vpi", instrumentChunk.substr(0, 20));
    dir.Put("short20.vpm", multiChunk.substr(0, 20));
    dir.Put("instrument.vpm", instrumentChunk);
    dir.Put("multi.vpi", multiChunk);
    dir.Put("altmagic.vpi", withHeader(instrumentChunk, [](std::string& c) { PutU32(c, 0, 0xB36EE55E); }));
    dir.Put("altmagic.vpm", withHeader(multiChunk, [](std::string& c) { PutU32(c, 0, 0xA4D6E55A); }));
    dir.Put("bigendian.vpi", withHeader(instrumentChunk, [](std::string& c) {
        for (size_t offset : {0, 4, 12, 16, 24, 28, 32})
            std::reverse(c.begin() + static_cast<long>(offset), c.begin() + static_cast<long>(offset) + 4);
        for (size_t offset : {8, 10, 20, 22})
            std::swap(c[offset], c[offset + 1]);
    }));
    dir.Put("reversed.vpi", withHeader(instrumentChunk, [](std::string& c) {
        for (size_t word = 0; word < 9; ++word)
            std::reverse(c.begin() + static_cast<long>(word * 4), c.begin() + static_cast<long>(word * 4) + 4);
    }));
    dir.Put("v80.vpi", withHeader(instrumentChunk, [](std::string& c) { PutU16(c, 8, 0x80); }));
    dir.Put("v81.vpi", withHeader(instrumentChunk, [](std::string& c) { PutU16(c, 8, 0x81); }));
    dir.Put("v81.vpm", withHeader(multiChunk, [](std::string& c) { PutU16(c, 8, 0x81); }));
    dir.Put("notzlib.vpi", instrumentChunk.substr(0, 36) + "this is not a zlib stream");
    dir.Put("cut.vpi", instrumentChunk.substr(0, 36 + (instrumentChunk.size() - 36) / 2));
    dir.Put("trailing.vpi", instrumentChunk + "trailing bytes");
    dir.Put("plain.KiT", XmlOf(instrumentChunk));
    dir.Put("drums.KiT", "<?xml version=\"1.0\"?>\n<TamboraPatch>\n</TamboraPatch>\n");
    dir.Put("good.kit", "<?xml version=\"1.0\"?>\n<TamboraPatch name=\"k\" version=\"3.3\">\n"
                        "<SampleSlot index=\"0\" label=\"kick\">\n"
                        "<Sample file=\"kick.wav\" lowVelo=\"0\" highVelo=\"127\" layerVolume=\"1\"/>\n"
                        "</SampleSlot>\n</TamboraPatch>\n");

    const FramingCase cases[] = {
        {"missing file", "none.vpi", 5, 10, false},
        {"missing multi", "none.vpm", -1, 10, false},
        {"0 bytes", "short0.vpi", 5, 8, false},
        {"20 bytes", "short20.vpi", 5, 8, false},
        {"20 bytes multi", "short20.vpm", -1, 8, false},
        {"instrument file as vpm", "instrument.vpm", -1, 8, false},
        {"multi file as vpi", "multi.vpi", 5, 8, false},
        {"other instrument magic", "altmagic.vpi", 5, 0, true},
        {"other multi magic", "altmagic.vpm", -1, 0, true},
        {"big-endian fields", "bigendian.vpi", 5, 0, true},
        {"nine words reversed", "reversed.vpi", 5, 0, true},
        {"version 0x80", "v80.vpi", 5, 0, true},
        {"version 0x81", "v81.vpi", 5, 5, false},
        {"version 0x81 multi", "v81.vpm", -1, 5, false},
        {"body not zlib", "notzlib.vpi", 5, 10, false},
        {"bytes after the zlib stream", "trailing.vpi", 5, 0, true},
        {"text mode kit with program XML", "plain.KiT", 5, 0, true},
        {"slot 32", "piano.vpi", 32, 10, false},
        {"slot -2", "piano.vpi", -2, 10, false},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.shown.clear();
        SamplerEngine target;
        NewEngine(target);
        BuildMulti(target);
        Instrument* before = target.multi.GetInstrument(5);
        target.multi.GetInstrument(5)->name = HeapString("before");
        const int32_t result = Load(target, c.slot, c.file);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(target.loadingPatch.load(), 0);
        const Instrument* after = target.multi.GetInstrument(5);
        if (!c.changed) {
            ASSERT_EQ(after, before);
            EXPECT_STREQ(after->name.GetText(), "before");
            EXPECT_NE(target.multi.GetInstrument(0), nullptr);
        } else if (c.slot >= 0) {
            ASSERT_NE(after, nullptr);
            EXPECT_STRNE(after->name.GetText(), "before");
        }
        if (c.result == 5) {
            ASSERT_EQ(presenter.shown.size(), 1u);
            EXPECT_EQ(presenter.shown[0].text,
                      "This patch was generated by a newer version of Plexon.\n"
                      "Please upgrade your copy to load the patch");
        }
    }
}

TEST_F(EnginePatchFileTest, DamagedBodiesAndKits)
{
    dir.Put("cut.vpi", instrumentChunk.substr(0, 36 + (instrumentChunk.size() - 36) / 2));
    dir.Put("drums.KiT", "<?xml version=\"1.0\"?>\n<TamboraPatch>\n</TamboraPatch>\n");
    dir.Put("good.kit", "<?xml version=\"1.0\"?>\n<TamboraPatch name=\"k\" version=\"3.3\">\n"
                        "<SampleSlot index=\"0\" label=\"kick\">\n"
                        "<Sample file=\"kick.wav\" lowVelo=\"0\" highVelo=\"127\" layerVolume=\"1\"/>\n"
                        "</SampleSlot>\n</TamboraPatch>\n");
    presenter.Answer(os::MessageAnswer::Ok);
    presenter.Answer(os::MessageAnswer::Ok);

    SamplerEngine target;
    NewEngine(target);
    BuildMulti(target);
    // A document cut in the middle: a parse error, and the slot being loaded is emptied.
    EXPECT_EQ(Load(target, 5, "cut.vpi"), 10);
    EXPECT_EQ(target.multi.GetInstrument(5), nullptr);
    EXPECT_NE(target.multi.GetInstrument(0), nullptr);
    // A kit without name or drum slot is a syntax error and empties its slot; a whole one loads.
    EXPECT_EQ(Load(target, 7, "drums.KiT"), 10);
    EXPECT_EQ(target.multi.GetInstrument(7), nullptr);
    EXPECT_EQ(Load(target, 7, "good.kit"), 0);
    ASSERT_NE(target.multi.GetInstrument(7), nullptr);
    EXPECT_EQ(target.multi.GetInstrument(7)->zoneCount, 1);
}

TEST_F(EnginePatchFileTest, NoFreeSlot)
{
    SamplerEngine target;
    NewEngine(target);
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot)
        ASSERT_NE(target.multi.GetOrCreateInstrument(slot, &provider), nullptr);
    EXPECT_EQ(Load(target, -1, "piano.vpi"), 4);
    EXPECT_EQ(target.loadingPatch.load(), 0);
}

// A state chunk that is not a whole multi patch keeps what is loaded.
TEST_F(EnginePatchFileTest, DamagedStateChunkKeepsTheMulti)
{
    std::string newer = multiChunk;
    PutU16(newer, 8, 0x81);
    const std::vector<std::string> blobs = {std::string(), multiChunk.substr(0, 20), instrumentChunk,
                                            newer};
    for (const std::string& blob : blobs) {
        SamplerEngine target;
        NewEngine(target);
        BuildMulti(target);
        target.LoadStateChunk(blob.empty() ? nullptr : blob.data(), static_cast<int32_t>(blob.size()));
        EXPECT_NE(target.multi.GetInstrument(0), nullptr);
        EXPECT_NE(target.multi.GetInstrument(5), nullptr);
        EXPECT_EQ(target.loadingPatch.load(), 0);
    }
}

// The progress pump runs other code mid-read: neither a nested load nor a state chunk may touch
// the multi under the running read.
struct NestedLoad
{
    SamplerEngine* engine;
    ContentPath path;
    std::string chunk;
    int calls = 0;
    int32_t nestedResult = -1;
};

TEST_F(EnginePatchFileTest, LoadsFromTheProgressPumpAreRefused)
{
    SamplerEngine target;
    NewEngine(target);
    NestedLoad nested{&target, dir.ContentPathOf("piano.vpi"), multiChunk};
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog&, void* context) {
            auto* n = static_cast<NestedLoad*>(context);
            if (n->calls++ != 0)
                return;
            n->nestedResult = n->engine->LoadPatch(9, n->path, false, false, true, true);
            n->engine->LoadStateChunk(n->chunk.data(), static_cast<int32_t>(n->chunk.size()));
        },
        &nested);
    EXPECT_EQ(Load(target, -1, "all.vpm"), 0);
    ProgressDialog::SetUpdateHook(nullptr, nullptr);
    ASSERT_GT(nested.calls, 0);
    EXPECT_EQ(nested.nestedResult, 10);
    EXPECT_EQ(target.multi.GetInstrument(9), nullptr);
    ExpectSameMulti(engine.multi, target.multi, "all");
    EXPECT_EQ(target.loadingPatch.load(), 0);
}

} // namespace
} // namespace notara::test
