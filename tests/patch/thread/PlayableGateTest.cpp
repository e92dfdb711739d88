// Instruments are built in their live slots while audio runs. A thread standing in for the
// audio side walks the multi the way the engine does, through the published slot pointers and
// only into instruments that are playable, while patches load into empty slots.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Model.h"
#include "patch/ContainerXml.h"
#include "patch/PatchTextReader.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/ElementTestSupport.h"

#include <zlib.h>

namespace {

std::vector<uint8_t> MakeInstrumentPatch(const std::string& text)
{
    std::vector<uint8_t> bytes(36, 0);
    const uint32_t magic = PatchTextReader::kInstrumentMagic;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(magic >> (8 * i));
    bytes[4] = 36;
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> packed(size);
    compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    return bytes;
}

TEST(PlayableGateTest, AudioSideSeesOnlyCompleteInstruments)
{
    notara::test::PrivateHeapScope heap;
    notara::test::ScriptedPresenter boxes;
    notara::test::FakeSampleProvider pool;
    pool.fromDisk = false;

    // The patch: 24 groups of one zone each.
    SamplerEngine source;
    source.samplePool = &pool;
    Instrument* built = source.multi.GetOrCreateInstrument(0, &pool, true);
    constexpr int kGroups = 24;
    for (int g = 0; g < kGroups; ++g) {
        built->AddGroup(-1, 44100.0f, 120.0f);
        Zone* zone = built->AddZone(g);
        ContentPath location;
        location.ParseNative(HeapString(("C:\\s\\" + std::to_string(g) + ".wav").c_str()), kWindowsSyntax);
        bool loaded = false;
        zone->sample = pool.Acquire(location, false, 0, 0, &loaded, true);
    }
    notara::test::CapturingStream text;
    WriteXmlDeclaration(&text);
    WriteProgramXml(&text, source.multi, 0, 0, 0, ContentPath(), 120.0f, -1);
    const std::vector<uint8_t> patch = MakeInstrumentPatch(text.text);

    SamplerEngine engine;
    engine.samplePool = &pool;
    std::atomic<bool> stop{false};
    std::atomic<int> incomplete{0};
    std::atomic<int> walks{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            for (int slot = 0; slot < Multi::kSlots; ++slot) {
                const Instrument* instrument = engine.multi.GetPublishedInstrument(slot);
                if (instrument == nullptr || instrument->playable.load(std::memory_order_acquire) == 0)
                    continue;
                int zones = 0;
                for (int g = 0; g < instrument->groupCount; ++g)
                    zones += instrument->groups[g]->zoneCount;
                if (instrument->groupCount != kGroups || zones != kGroups || instrument->zoneCount != kGroups)
                    incomplete.fetch_add(1);
                walks.fetch_add(1);
            }
        }
    });
    for (int slot = 0; slot < Multi::kSlots; ++slot) {
        PatchTextReader reader(&engine);
        EXPECT_EQ(reader.ReadFromMemory(patch.data(), static_cast<int64_t>(patch.size()), slot, true), 0);
    }
    // Let the walker see the finished multi at least once.
    while (walks.load() == 0)
        std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(incomplete.load(), 0);
    for (int slot = 0; slot < Multi::kSlots; ++slot)
        ASSERT_NE(engine.multi.GetPublishedInstrument(slot), nullptr);
}

} // namespace
