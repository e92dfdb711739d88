// A drum kit loads into an occupied slot while a thread standing in for the audio side walks the
// slot through the render gate, as the engine's render does: it only ever sees the old
// instrument or the finished kit.

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Model.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"

namespace {

TEST(KitLoadThreadTest, OccupiedSlotIsReplacedWhileAudioRuns)
{
    notara::test::PrivateHeapScope heap;
    notara::test::ScriptedPresenter boxes;
    notara::test::MappedTempDir dir;
    notara::test::FakeSampleProvider pool;
    pool.fromDisk = false;
    pool.frames = 64;

    constexpr int kSlot = 2;
    constexpr int kOldGroups = 3;
    constexpr int kKitSlots = 12;
    std::string kit = "<?xml version=\"1.0\"?>\n<TamboraPatch name=\"k\" version=\"3.3\">\n";
    for (int s = 0; s < kKitSlots; ++s) {
        kit += "<SampleSlot index=\"" + std::to_string(s) + "\" status=\"1312\" lowKey=\"" + std::to_string(36 + s) +
               "\">\n<Sample file=\"a.wav\" lowVelo=\"0\" highVelo=\"63\" layerVolume=\"1\"/>\n"
               "<Sample file=\"b.wav\" lowVelo=\"64\" highVelo=\"127\" layerVolume=\"1\"/>\n</SampleSlot>\n";
    }
    kit += "</TamboraPatch>\n";
    dir.Put("Kit.kit", kit);

    SamplerEngine engine;
    engine.samplePool = &pool;
    Instrument* old = engine.multi.GetOrCreateInstrument(kSlot, &pool, true);
    ASSERT_NE(old, nullptr);
    for (int g = 0; g < kOldGroups; ++g) {
        ASSERT_NE(old->AddGroup(-1, 44100.0f, 120.0f), nullptr);
        ASSERT_NE(old->AddZone(g), nullptr);
    }
    old->playable.store(1, std::memory_order_release);

    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::atomic<int> walks{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            AudioScope scope(engine.renderGate);
            if (!scope.Entered())
                continue;
            const Instrument* instrument = engine.multi.GetPublishedInstrument(kSlot);
            if (instrument == nullptr || instrument->playable.load(std::memory_order_acquire) == 0)
                continue;
            const int groups = instrument->groupCount;
            const int zones = instrument->zoneCount;
            const bool oldShape = groups == kOldGroups && zones == kOldGroups;
            const bool kitShape = groups == kKitSlots && zones == 2 * kKitSlots;
            if (!oldShape && !kitShape)
                inconsistent.fetch_add(1);
            for (int z = 0; z < zones; ++z) {
                const Zone* zone = instrument->zones[z];
                if (kitShape && (zone->sample == nullptr || zone->loops[0].mode == 0))
                    inconsistent.fetch_add(1);
            }
            walks.fetch_add(1);
        }
    });
    for (int round = 0; round < 8; ++round)
        EXPECT_EQ(engine.LoadPatch(kSlot, dir.ContentPathOf("Kit.kit"), false, false, true, true), 0);
    while (walks.load() == 0)
        std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(inconsistent.load(), 0);
    const Instrument* loaded = engine.multi.GetPublishedInstrument(kSlot);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->groupCount, kKitSlots);
}

} // namespace
