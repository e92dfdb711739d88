// A multi whose two instruments hold every module element kind, through our own writer and
// reader: saved as a state chunk and as patch files, loaded back, and saved again.
//
// With NOTARA_PATCH_CHECK_DIR set, the patches are also left in that folder (X.vpi beside the
// second save X.again.vpi) for the outside checks of tests/tools/PatchChecks.cmake.

#include <zlib.h>

#include <cstdlib>
#include <sstream>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Model.h"
#include "platform/text/ContentPath.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/model/FakeSampleProvider.h"

namespace {

using notara::test::FakeSampleProvider;

struct Engine
{
    Engine()
    {
        pool.fromDisk = false;
        engine.samplePool = &pool;
    }
    FakeSampleProvider pool;
    SamplerEngine engine;
};

ContentPath HostPath(const std::string& path)
{
    ContentPath result;
    result.SetFromText(HeapString(path.c_str()), kSlashSyntax);
    return result;
}

// Sixteen modulator slots of every kind and sub-type, each with a target.
void FillModulators(Group& group)
{
    struct Kind
    {
        int32_t kind;
        int32_t type;
    };
    const Kind kinds[] = {{ModKind::kLfo, 0},      {ModKind::kLfo, 1},      {ModKind::kLfo, 2},
                          {ModKind::kLfo, 3},      {ModKind::kLfo, 4},      {ModKind::kLfo, 5},
                          {ModKind::kEnvelope, 0}, {ModKind::kEnvelope, 1}, {ModKind::kEnvelope, 2},
                          {ModKind::kArpegg, 0},   {ModKind::kEnvFollow, 0}, {ModKind::kEnvFollow, 1},
                          {ModKind::kGlide, 0},    {ModKind::kGlide, 1}};
    int i = 0;
    for (const Kind& k : kinds) {
        ModSlot& slot = group.modulators[i];
        slot.kind = k.kind;
        slot.LFO.type = k.kind == ModKind::kLfo ? k.type : 0;
        slot.Envelope.type = k.kind == ModKind::kEnvelope ? k.type : 0;
        slot.EnvFollow.type = k.kind == ModKind::kEnvFollow ? k.type : 0;
        slot.Glide.type = k.kind == ModKind::kGlide ? k.type : 0;
        slot.targets[0] = ModAssignment{i % 2 == 0 ? ModTarget::kVolume : ModTarget::kPitch, -1, 0.25f + 0.01f * i, -1};
        slot.frequency = 2.0f + static_cast<float>(i);
        ++i;
    }
}

// 32 routing entries over the eight sources, all with tables.
void FillRoutings(Group& group)
{
    for (int j = 0; j < Group::kRoutings; ++j) {
        RoutingEntry& entry = group.routings[j];
        entry.active = 1;
        entry.source = static_cast<uint8_t>(1 + j % 8);
        entry.ccNumber = static_cast<uint8_t>(j);
        entry.ccIndex = entry.source == RoutingSource::kMidiCC ? 2 : 255;
        entry.delay = 0.5f * static_cast<float>(j);
        entry.targets[0] = ModAssignment{j % 3 == 0 ? int16_t{2} : ModTarget::kVolume, -1, 0.5f, -1};
        entry.hasTable = 1;
        entry.tableBuilt = 1;
        for (int i = 0; i < RoutingEntry::kTableSize; ++i)
            entry.table[i] = static_cast<float>((i * (j + 3)) % 128) / 128.0f;
        // Every point given: interpolated points would be rewritten by the reader's line.
        for (uint32_t& word : entry.tableMask)
            word = 0xFFFFFFFFu;
        entry.version = 0x80;
    }
}

void FillInserts(InsertSettingsHead* const* inserts, int count, int firstOrder)
{
    for (int k = 0; k < count; ++k) {
        inserts[k]->executionOrder = firstOrder + k;
        inserts[k]->outLevel = 0.5f + 0.0625f * static_cast<float>(k);
    }
}

void BuildMulti(Engine& t)
{
    for (int slot = 0; slot < 2; ++slot) {
        Instrument* instrument = t.engine.multi.GetOrCreateInstrument(slot, &t.pool, true);
        instrument->name = slot == 0 ? "Everything" : "Everything else";
        instrument->delay.present = 1;
        instrument->delay.noteValue_time.enabled = 1;
        instrument->delay.noteValue_time.noteValue = 0.25f;
        instrument->chorus.present = 1;
        instrument->chorus.noteValue_speed.enabled = 1;
        instrument->chorus.noteValue_speed.noteValue = 0.5f;
        instrument->flanger.present = 1;
        instrument->flanger.noteValue_speed.enabled = 1;
        instrument->flanger.noteValue_speed.noteValue = 2.0f;
        instrument->phaser.present = 1;
        instrument->phaser.noteValue_speed.enabled = 1;
        instrument->phaser.noteValue_speed.noteValue = 4.0f;
        instrument->reverb.present = 1;
        InsertSettingsHead* inserts[] = {&instrument->compressor, &instrument->inverter, &instrument->lofi,
                                         &instrument->shaper,     &instrument->stereo,   &instrument->fxFilter,
                                         &instrument->distortion};
        FillInserts(inserts, 7, 1);
        instrument->inverter.phase = 1;
        instrument->fxFilter.filter.type = slot == 0 ? 3 : 18;
        instrument->distortion.type = 1;
        instrument->compressor.model = 1;

        // Instrument 0 has the filter types 1..9, instrument 1 the types 10..18.
        for (int g = 0; g < 9; ++g) {
            Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
            group->filter.type = slot * 9 + g + 1;
            static const int32_t kGrainTypes[] = {PlaybackMode::kSampler, PlaybackMode::kPitchGrain,
                                                  PlaybackMode::kTempoGrain, PlaybackMode::kSliceGrain,
                                                  PlaybackMode::kTempoGrain2};
            group->grain.type = kGrainTypes[g % 5];
            InsertSettingsHead* groupInserts[] = {&group->compressor, &group->inverter, &group->lofi,
                                                  &group->shaper,     &group->stereo,   &group->distortion};
            FillInserts(groupInserts, 6, 2);
            group->inverter.panorama = 1;
            FillModulators(*group);
            FillRoutings(*group);
            for (int c = 0; c < StartCriteria::kPerGroup; ++c) {
                group->startCriteria[c].mode = 1 + (g + c) % 5;
                group->startCriteria[c].nextCriteria = c % 3;
            }
            Zone* zone = instrument->AddZone(g);
            bool loaded = false;
            zone->sample =
                t.pool.Acquire(HostPath("C:/Samples/s" + std::to_string(slot) + "_" + std::to_string(g) + ".wav"),
                               false, 0, 0, &loaded, true);
        }
    }
}

std::string Chunk(SamplerEngine& engine, int32_t slot)
{
    uint8_t* bytes = nullptr;
    const int32_t size = engine.SaveStateChunk(slot, &bytes);
    return size > 0 && bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size))
                                        : std::string();
}

// The text of a patch: inflated from byte 36.
std::string Text(const std::string& patch)
{
    if (patch.size() <= 36)
        return {};
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(patch.data() + 36));
    stream.avail_in = static_cast<uInt>(patch.size() - 36);
    std::string text;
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

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream sa(a);
    std::istringstream sb(b);
    std::string la;
    std::string lb;
    for (int line = 1;; ++line) {
        const bool ga = static_cast<bool>(std::getline(sa, la));
        const bool gb = static_cast<bool>(std::getline(sb, lb));
        if (!ga && !gb)
            return {};
        if (ga != gb || la != lb)
            return "line " + std::to_string(line) + ":\n  " + (ga ? la : "(end)") + "\n  " + (gb ? lb : "(end)");
    }
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class WholePatchTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
    notara::test::ScriptedPresenter boxes;
    notara::test::TempDir temp;
};

TEST_F(WholePatchTest, OurOwnOutputIsAFixedPoint)
{
    const char* checkDir = std::getenv("NOTARA_PATCH_CHECK_DIR");
    const std::string folder = checkDir != nullptr && *checkDir != '\0' ? checkDir : temp.Path().string();

    Engine source;
    BuildMulti(source);
    const std::string multi = Chunk(source.engine, -1);
    ASSERT_GT(multi.size(), 36u);

    // Through the state chunk: the multi is read back and saved byte for byte the same.
    Engine chunkCopy;
    chunkCopy.engine.LoadStateChunk(multi.data(), static_cast<int32_t>(multi.size()));
    const std::string multiAgain = Chunk(chunkCopy.engine, -1);
    EXPECT_EQ(FirstDifference(Text(multi), Text(multiAgain)), "");
    EXPECT_EQ(FirstDifference(Text(Chunk(chunkCopy.engine, -1)), Text(multiAgain)), "");
    WriteFile(folder + "/multi.vpm", multiAgain);

    // Through patch files: each instrument as .vpi, loaded into a fresh engine and saved again.
    for (int slot = 0; slot < 2; ++slot) {
        // A file load sets the slot's MIDI channel: the fixed point is that of a loaded file.
        const std::string name = folder + "/" + (slot == 0 ? "Everything" : "Everything else");
        WriteFile(name + ".vpi", Chunk(chunkCopy.engine, slot));
        Engine firstLoad;
        ASSERT_EQ(firstLoad.engine.LoadPatch(slot, HostPath(name + ".vpi"), false, false, false, true), 0) << slot;
        const std::string first = Chunk(firstLoad.engine, slot);
        WriteFile(name + ".vpi", first);
        Engine fileCopy;
        ASSERT_EQ(fileCopy.engine.LoadPatch(slot, HostPath(name + ".vpi"), false, false, false, true), 0) << slot;
        const std::string second = Chunk(fileCopy.engine, slot);
        WriteFile(name + ".again.vpi", second);
        ASSERT_GT(second.size(), 36u);
        EXPECT_EQ(FirstDifference(Text(first), Text(second)), "") << slot;

        // Records survive: a few fields of each kind.
        const Instrument* loaded = fileCopy.engine.multi.GetInstrument(slot);
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->groupCount, 9);
        const Group& group = *loaded->groups[0];
        const Group& original = *source.engine.multi.GetInstrument(slot)->groups[0];
        for (int j = 0; j < Group::kRoutings; ++j) {
            EXPECT_EQ(group.routings[j].source, original.routings[j].source) << j;
            for (int i = 0; i < RoutingEntry::kTableSize; ++i)
                ASSERT_EQ(group.routings[j].table[i], original.routings[j].table[i]) << j << " " << i;
        }
        EXPECT_EQ(loaded->inverter.executionOrder, 2);
        EXPECT_EQ(group.inverter.executionOrder, original.inverter.executionOrder);
        EXPECT_EQ(group.startCriteria[3].mode, original.startCriteria[3].mode);
        EXPECT_EQ(group.filter.type, original.filter.type);
        EXPECT_EQ(group.modulators[7].Envelope.type, 1);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
