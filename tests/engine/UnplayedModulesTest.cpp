// Module settings this build keeps but cannot play (filters, effects, modulator kinds other than
// the AHDSR envelope, routing entries that need a source object) must not change what is heard:
// an instrument carrying all of them renders bit for bit like the same instrument without them,
// pitch bend and controllers included, and the master levels stay with the voices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "patch/ContainerXml.h"
#include "patch/PatchTextReader.h"
#include "platform/text/ContentPath.h"
#include "tests/engine/EngineTestBench.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingSine{InMemorySamples::kSine, 0, 127, 1, 127, true};

void Assign(ModAssignmentList& list, std::initializer_list<int16_t> targets, float intensity = 0.75f)
{
    list.targetCount = 0;
    for (int16_t target : targets) {
        ModAssignment& a = list.targets[list.targetCount++];
        a.target = target;
        a.intensity = intensity;
    }
}

// Slot 0: an AHDSR on volume, the one modulator with an object in this build.
void AddVolumeEnvelope(Group& group)
{
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kEnvelope;
    slot.Envelope.type = 0;
    slot.Envelope.attack = 10.0f;
    slot.Envelope.decay = 40.0f;
    slot.Envelope.sustain = 0.4f;
    slot.Envelope.release = 30.0f;
    Assign(slot, {ModTarget::kVolume}, 1.0f);
}

// Every record this build keeps without an object, filled directly.
void AddUnplayableModules(Instrument& instrument)
{
    // Every group filter type and every effect plays, so the instrument keeps none here.
    Group& group = *instrument.groups[0];

    // The one modulator kind without an object: the type-B envelope follower.
    ModSlot& slot = group.modulators[1];
    slot.kind = ModKind::kEnvFollow;
    slot.EnvFollow.type = 1;
    Assign(slot, {ModTarget::kVolume, ModTarget::kPitch});
}

// What the completion of a loaded instrument runs, for an instrument built in code.
void Complete(SamplerEngine& engine, Instrument& instrument)
{
    for (int32_t g = 0; g < instrument.groupCount; ++g) {
        Group& group = *instrument.groups[g];
        group.RouteModulation(true, true, true, true, true);
        group.BuildAllModulators();
        group.BuildAllRoutingSources();
        bool changed = false;
        SetFilterType(group.filter, group.filterSlot, group.sampleRate, &changed);
        group.BuildInsertEffects();
    }
    EXPECT_EQ(engine.UpdateInstrumentSends(0, false), 0);
    engine.UpdateInstrumentInserts(0);
}

struct Variant
{
    bool envelope = true;
    bool unplayable = false;
    bool readBack = false; // through our writer and reader instead of built in code
};

// Slot 0's program, written and read back into slot 0 as a patch held in memory.
void ReadBack(SamplerEngine& engine)
{
    CapturingStream stream;
    WriteXmlDeclaration(&stream);
    WriteProgramXml(&stream, engine.multi, 0, 0, 0, ContentPath(), 120.0f, -1);
    std::vector<uint8_t> bytes(36, 0);
    const uint32_t header[2] = {PatchTextReader::kInstrumentMagic, 36};
    for (int i = 0; i < 8; ++i)
        bytes[size_t(i)] = uint8_t(header[i / 4] >> (8 * (i % 4)));
    uLongf size = compressBound(stream.text.size());
    std::vector<uint8_t> packed(size);
    ASSERT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(stream.text.data()), stream.text.size()),
              Z_OK);
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + long(size));
    PatchTextReader reader(&engine);
    ASSERT_EQ(reader.ReadFromMemory(bytes.data(), int64_t(bytes.size()), 0, true), 0);
}

// A note with pitch bend, a modulation-wheel move and aftertouch, held and released: both
// channels of every block, in order.
std::vector<float> Render(const Variant& variant)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(0, {kLoopingSine});
    EXPECT_NE(instrument, nullptr);
    if (instrument == nullptr)
        return {};
    instrument->masterPan = 0.2f;
    instrument->masterVolume = 0.7f;
    Group& group = *instrument->groups[0];
    if (variant.envelope)
        AddVolumeEnvelope(group);
    if (variant.unplayable)
        AddUnplayableModules(*instrument);
    if (variant.readBack) {
        ReadBack(*bench.engine);
        instrument = bench.engine->multi.GetInstrument(0);
        EXPECT_NE(instrument, nullptr);
        if (instrument == nullptr)
            return {};
        EXPECT_EQ(instrument->groups[0]->modulators[1].kind, ModKind::kEnvFollow);
    } else {
        Complete(*bench.engine, *instrument);
    }
    bench.engine->Init();

    std::vector<float> out;
    auto block = [&] {
        bench.Render();
        out.insert(out.end(), bench.channels[0].begin(), bench.channels[0].end());
        out.insert(out.end(), bench.channels[1].begin(), bench.channels[1].end());
    };
    EXPECT_GE(bench.Play(64, 90), 0);
    block();
    bench.engine->HandleMidiEvent(0xE0, 0, 100, 0, 1);
    bench.engine->HandleMidiEvent(0xB0, 1, 90, 100, 1);
    bench.engine->HandleMidiEvent(0xB0, 74, 20, 200, 1);
    bench.engine->HandleMidiEvent(0xD0, 70, 0, 300, 1);
    bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
    for (int b = 0; b < 6; ++b)
        block();
    bench.engine->NoteOff(1, 64, 64, 0, -1, -1, -1);
    for (int b = 0; b < 6; ++b)
        block();
    return out;
}

double Energy(const std::vector<float>& samples, size_t channel)
{
    // Blocks alternate left and right channels of kFrames each.
    double sum = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
        if ((i / EngineTestBench::kFrames) % 2 == channel)
            sum += double(samples[i]) * samples[i];
    return sum;
}

TEST(UnplayedModulesTest, RecordsWithoutObjectsLeaveTheOutputBitIdentical)
{
    const std::vector<float> plain = Render({true, false});
    const std::vector<float> loaded = Render({true, true});
    ASSERT_EQ(plain.size(), loaded.size());
    size_t firstDifference = plain.size();
    for (size_t i = 0; i < plain.size() && firstDifference == plain.size(); ++i)
        if (std::memcmp(&plain[i], &loaded[i], sizeof(float)) != 0)
            firstDifference = i;
    EXPECT_EQ(firstDifference, plain.size()) << "first difference at sample " << firstDifference;
    for (float v : loaded)
        ASSERT_TRUE(std::isfinite(v));

    // The same instrument saved and loaded again plays the same.
    const std::vector<float> reread = Render({true, true, true});
    ASSERT_EQ(reread.size(), plain.size());
    EXPECT_EQ(std::memcmp(reread.data(), plain.data(), plain.size() * sizeof(float)), 0);

    // The envelope is heard: without it the output differs.
    const std::vector<float> flat = Render({false, false});
    ASSERT_EQ(flat.size(), plain.size());
    EXPECT_NE(std::memcmp(flat.data(), plain.data(), flat.size() * sizeof(float)), 0);

    // Master pan 0.2 leans left in the instrument full of inserts without processors too.
    EXPECT_GT(Energy(loaded, 0), 1.5 * Energy(loaded, 1));
}

} // namespace
} // namespace notara::test
