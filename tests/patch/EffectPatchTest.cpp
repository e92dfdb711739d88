// Patches with effects through a save and a load: every send and insert gets its processor, the
// patch plays and saves again unchanged, and a send that cannot be made is dropped with one notice.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "filters/effects/Effects.h"
#include "model/Model.h"
#include "samples/SampleData.h"
#include "platform/text/ContentPath.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/patch/ElementRoundTrip.h"
#include "tests/patch/KeptLinesCapture.h"

namespace notara::test {
namespace {

using Engine = RoundTripEngine;

// An instrument with one group and one zone over the keys.
Instrument& MakeInstrument(Engine& t)
{
    Instrument& instrument = *t.engine.multi.GetOrCreateInstrument(0, &t.pool, true);
    instrument.AddGroup(-1, 44100.0f, 120.0f);
    Zone* zone = instrument.AddZone(0);
    ContentPath location;
    location.SetFromText(HeapString("C:/Samples/effects.wav"), kSlashSyntax);
    bool loaded = false;
    zone->sample = t.pool.Acquire(location, false, 0, 0, &loaded, true);
    zone->lowKey = 0;
    zone->highKey = 127;
    zone->lowVelocity = 1;
    zone->highVelocity = 127;
    zone->rootKey = 60;
    zone->playable = 1;
    return instrument;
}

std::string Save(Engine& t)
{
    // A fixed clock: the chunk header carries the time of saving.
    t.engine.patchClock = [] { return uint32_t(0x5F000000); };
    uint8_t* bytes = nullptr;
    const int32_t size = t.engine.SaveStateChunk(-1, &bytes);
    EXPECT_GT(size, 36);
    return size > 0 ? std::string(reinterpret_cast<const char*>(bytes), size_t(size)) : std::string();
}

class EffectPatchTest : public ::testing::Test
{
protected:
    PrivateHeapScope heap;
    ScriptedPresenter boxes;
};

TEST_F(EffectPatchTest, EveryEffectLoadsPlaysAndSavesUnchanged)
{
    Engine source;
    Instrument& instrument = MakeInstrument(source);
    for (uint8_t* present : {&instrument.delay.present, &instrument.chorus.present, &instrument.flanger.present,
                             &instrument.phaser.present, &instrument.reverb.present})
        *present = 1;
    instrument.delay.time = 120.0f;
    int32_t order = 1;
    for (InsertSettingsHead* head :
         {static_cast<InsertSettingsHead*>(&instrument.compressor), static_cast<InsertSettingsHead*>(&instrument.inverter),
          static_cast<InsertSettingsHead*>(&instrument.lofi), static_cast<InsertSettingsHead*>(&instrument.shaper),
          static_cast<InsertSettingsHead*>(&instrument.stereo), static_cast<InsertSettingsHead*>(&instrument.fxFilter),
          static_cast<InsertSettingsHead*>(&instrument.distortion)})
        head->executionOrder = order++;
    instrument.fxFilter.filter.type = 6;
    instrument.lofi.bits = 6.0f;
    Group& group = *instrument.groups[0];
    order = 1;
    for (InsertSettingsHead* head :
         {static_cast<InsertSettingsHead*>(&group.compressor), static_cast<InsertSettingsHead*>(&group.inverter),
          static_cast<InsertSettingsHead*>(&group.lofi), static_cast<InsertSettingsHead*>(&group.shaper),
          static_cast<InsertSettingsHead*>(&group.stereo), static_cast<InsertSettingsHead*>(&group.distortion)})
        head->executionOrder = order++;
    group.shaper.shape = 0.25f;
    const std::string first = Save(source);

    Engine target;
    // The loaded zone's sample holds a 0.5 DC, so that the note is heard.
    target.pool.frames = 44100;
    target.pool.prepare = [](SampleData& sample) {
        InMemorySamples::Fill(sample, sample.frames, 44100, 60, [](int32_t, int32_t) { return 0.5f; });
    };
    target.engine.Init(); // a running engine, as a host loads into
    const std::vector<std::string> kept =
        CaptureKeptLines([&] { target.engine.LoadStateChunk(first.data(), int32_t(first.size())); });
    for (const std::string& line : kept)
        EXPECT_EQ(line.find("FX"), std::string::npos) << line;
    Instrument* loaded = target.engine.multi.GetInstrument(0);
    ASSERT_NE(loaded, nullptr);
    for (int send = 0; send < Instrument::kSends; ++send) {
        ASSERT_NE(loaded->sendSlots[send].Published<SendEffect>(), nullptr) << send;
        EXPECT_TRUE(loaded->sendSlots[send].Published<SendEffect>()->IsEnabled()) << send;
    }
    for (int k = 0; k < Instrument::kInserts; ++k)
        EXPECT_NE(loaded->insertSlots[k].Published<InsertEffect>(), nullptr) << k;
    for (int slot : {GroupInsertSlot::kCompressor, GroupInsertSlot::kInverter, GroupInsertSlot::kLoFi,
                     GroupInsertSlot::kShaper, GroupInsertSlot::kStereo, GroupInsertSlot::kDistortion})
        EXPECT_NE(loaded->groups[0]->insertSlots[slot].GetObject(), nullptr) << slot;
    EXPECT_TRUE(boxes.shown.empty());

    // It plays: a note through the sends and both insert chains gives finite, audible output.
    std::vector<float> channels[16];
    float* outputs[16];
    for (int c = 0; c < 16; ++c) {
        channels[c].assign(512, 0.0f);
        outputs[c] = channels[c].data();
    }
    ASSERT_GE(target.engine.NoteOn(1, 60, 100, 0, 0, -1, 0), 0);
    double energy = 0.0;
    for (int block = 0; block < 8; ++block) {
        for (auto& channel : channels)
            std::fill(channel.begin(), channel.end(), 0.0f);
        target.engine.Render(outputs, nullptr, 512, true);
        for (int c = 0; c < 2; ++c)
            for (float v : channels[c]) {
                ASSERT_TRUE(std::isfinite(v));
                energy += double(v) * v;
            }
    }
    EXPECT_GT(energy, 0.0);

    // Compared as a flag: a failure would print both compressed chunks.
    EXPECT_TRUE(Save(target) == first);
}

// A delay that cannot be made (the allocation of its processor fails) is dropped from the
// instrument with one notice; the reverb of the same patch is made.
TEST_F(EffectPatchTest, ASendThatCannotBeMadeIsDroppedWithOneNotice)
{
    Engine source;
    Instrument& instrument = MakeInstrument(source);
    instrument.delay.present = 1;
    instrument.reverb.present = 1;
    const std::string chunk = Save(source);

    Engine target;
    // The module block asks for the object's size plus its alignment slack.
    heap.failRequestSize = sizeof(DelayEffect) + ModuleBlock().GetAlignment();
    target.engine.LoadStateChunk(chunk.data(), int32_t(chunk.size()));
    heap.failRequestSize = 0;
    const Instrument* loaded = target.engine.multi.GetInstrument(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->delay.present, 0);
    EXPECT_EQ(loaded->sendSlots[0].Published<SendEffect>(), nullptr);
    EXPECT_EQ(loaded->reverb.present, 1);
    EXPECT_NE(loaded->sendSlots[4].Published<SendEffect>(), nullptr);
    int notices = 0;
    for (const auto& shown : boxes.shown)
        notices += shown.text == "Could not create effects processor(s): too short on memory!" ? 1 : 0;
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

} // namespace
} // namespace notara::test
