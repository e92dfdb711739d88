#pragma once

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aio/AudioEvent.h"
#include "engine/core/SamplerEngine.h"
#include "filters/effects/Effects.h"
#include "model/Instrument.h"
#include "os/TimeGetTime.h"
#include "platform/pxl/FileType.h"
#include "platform/pxl/RegistryStore.h"
#include "player/Player.h"
#include "player/PlayerHost.h"
#include "player/Preferences.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempRegistry.h"

namespace notara::test {

// The clock of os::TimeGetTime while a test runs, in milliseconds.
inline std::atomic<uint64_t> g_fakeMilliseconds{1000};
inline uint64_t FakeMilliseconds()
{
    return g_fakeMilliseconds.load(std::memory_order_relaxed);
}

// A player host that watches the audio side: queued events are kept instead of reaching a ring,
// the CPU load is set by the test, chunks are counted, and the device's buffers map one to one
// to the host's channels unless a channel is marked unmapped.
class WatchedPlayerHost : public PlayerHost
{
public:
    explicit WatchedPlayerHost(Player* owner) : PlayerHost(owner)
    {
        chunks.reserve(4096);
        chunkChannels.reserve(4096);
    }

    int32_t GetCpuLoad() override { return cpuLoad.load(std::memory_order_relaxed); }
    float** MapOutputBuffers(float** buffers, int32_t count) override
    {
        for (int32_t k = 0; k < kMaxChannels; ++k)
            outputBufferMap[k] = buffers != nullptr && k < count && !unmapped[k] ? buffers[k] : nullptr;
        return outputBufferMap;
    }
    float** MapInputBuffers(float**, int32_t) override { return inputBufferMap; }
    void OnParameterAutomated(int32_t index, int32_t value, int32_t) override
    {
        if (onAutomated)
            onAutomated(index, value);
    }

    std::vector<AudioEvent> queued;
    std::vector<int32_t> chunks;
    // The first two channel pointers of each chunk (reserved ahead: the spy must not allocate).
    std::vector<std::array<float*, 2>> chunkChannels;
    std::atomic<int32_t> cpuLoad{0};
    bool unmapped[kMaxChannels] = {};
    // Each host automation value the engine sends (GUI-thread tests only).
    std::function<void(int32_t index, int32_t value)> onAutomated;

protected:
    void QueueEvent(const AudioEvent& event) override { queued.push_back(event); }
    void RenderChunk(float** channels, float** inputs, int32_t frames) override
    {
        chunks.push_back(frames);
        chunkChannels.push_back({channels[0], 2 * numOutStereo + numOutMono > 1 ? channels[1] : nullptr});
        EngineHost::RenderChunk(channels, inputs, frames);
    }
};

// A player whose host is watched, a store in temporary files, a content folder on drive T:
// ("T:\content") and instruments written there by the engine's own export, with in-memory
// samples. The clock of os::TimeGetTime is the fake above.
class PlayerFixture : public ::testing::Test
{
protected:
    static constexpr const char* kContentDir = "T:\\content";

    void SetUp() override
    {
        ASSERT_TRUE(VT::PXL::InitFileTypes());
        VT::PXL::CreateRegistryStore("NotaraLib", "????");
        VT::PXL::GetRegistryStore()->WriteString("ContentDir", kContentDir, VT::PXL::kScopeUser);
        g_fakeMilliseconds = 1000;
        previousClock = os::SetTimeGetTimeSource(&FakeMilliseconds);
        player = std::make_unique<Player>([](Player& owner) -> PlayerHost* { return new WatchedPlayerHost(&owner); });
        samples.InstallInto(Engine().voicePool);
        player->SelectSampleCollection("Demo");
    }

    void TearDown() override
    {
        player.reset();
        os::SetTimeGetTimeSource(previousClock);
        VT::PXL::DestroyRegistryStore();
        numOutStereo = 8;
        numOutMono = 0;
    }

    SamplerEngine& Engine() { return *player->GetEngine(); }
    WatchedPlayerHost& Host() { return static_cast<WatchedPlayerHost&>(*player->GetHost()); }

    // Writes instrument `number` of the collection: one looping DC zone over all keys, named.
    // The reverb return level of the patches WritePatch writes; below 0 they have no reverb.
    float patchReverbLevel = -1.0f;
    void WritePatch(const std::string& collection, int32_t number, const std::string& companion = "",
                    bool withCompanion = false)
    {
        const std::string folder = "content/instruments/" + collection;
        std::filesystem::create_directories(dir.Path() / folder);
        SamplerEngine writer;
        samples.InstallInto(writer.voicePool);
        ZoneSpec zone;
        zone.looping = true;
        Instrument* instrument = BuildInstrument(writer.multi, 0, writer.voicePool, {zone});
        ASSERT_NE(instrument, nullptr);
        if (patchReverbLevel >= 0.0f) {
            instrument->reverb.present = 1;
            instrument->reverb.returnLevel = patchReverbLevel;
        }
        ASSERT_EQ(writer.ImportedSampleExport(0, dir.ContentPathOf(folder + "/" + std::to_string(number) + ".vpi"),
                                              ContentPath(), 0),
                  0);
        writer.ReleaseStreamingClient();
        if (withCompanion)
            dir.Put(folder + "/" + std::to_string(number) + ".txt", companion);
    }

    // The engine's posted messages (controllers the player sends straight to the engine), taken
    // off its queue.
    struct Posted
    {
        uint8_t status, data1, data2, channel;
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> TakePosted()
    {
        std::vector<Posted> list;
        for (MidiInputRecord& record : Engine().midiInput.records) {
            if (record.inUse.load() == 0)
                continue;
            list.push_back({record.status, record.data1, record.data2, record.channel});
            record.inUse.store(0);
        }
        return list;
    }

    // Gives the slot's instrument a built send reverb (bypassed, as a load leaves it).
    void GiveReverb(int32_t slot)
    {
        Instrument* instrument = Engine().GetInstrument(slot);
        ASSERT_NE(instrument, nullptr);
        instrument->reverb.present = 1;
        instrument->reverb.bypass = 1;
        ASSERT_EQ(instrument->sendSlots[4].block.Create<ReverbEffect>(), 0);
        instrument->sendSlots[4].Publish();
        ASSERT_TRUE(Host().HasSendReverb(slot));
    }

    uint8_t ReverbBypass(int32_t slot)
    {
        return Engine().GetParameter(slot, 236, ParamMode::Raw, -1, -1, 0).bytes[0];
    }

    PrivateHeapScope heap; // first: the engines' blocks come from it
    TempRegistry registry;
    MappedTempDir dir;
    ScriptedPresenter presenter;
    InMemorySamples samples;
    os::TimeSource previousClock = nullptr;
    std::unique_ptr<Player> player;
};

} // namespace notara::test
