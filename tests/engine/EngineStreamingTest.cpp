#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

// The streaming settings as stored, restored after each test.
class SavedStreamingSettings
{
public:
    ~SavedStreamingSettings()
    {
        enableQBS = enabled_;
        numVoicesQBS = voices_;
        bufferSizeQBS = size_;
        bufferSizeVoiceQBS = voiceSize_;
        inflateSamplesTo32Bit = inflate_;
        qbsUnavailable = 0;
    }

private:
    bool enabled_ = enableQBS;
    int32_t voices_ = numVoicesQBS;
    int32_t size_ = bufferSizeQBS;
    int32_t voiceSize_ = bufferSizeVoiceQBS;
    bool inflate_ = inflateSamplesTo32Bit;
};

TEST(StreamingSettings, GettersHideTheSizesWhileStreamingIsOff)
{
    SavedStreamingSettings saved;
    enableQBS = false;
    numVoicesQBS = 40;
    bufferSizeQBS = 196608;
    bufferSizeVoiceQBS = 393216;
    inflateSamplesTo32Bit = true;
    EXPECT_EQ(GetQbsBufferSize(), 0);
    EXPECT_EQ(GetQbsVoiceBufferSize(), 0);
    EXPECT_EQ(GetQbsVoiceCount(), 0);
    EXPECT_FALSE(GetQbsActivateOnLoad(0));
    EXPECT_EQ(GetQbsVoiceCountSetting(), 40);
    EXPECT_EQ(GetQbsBufferSizeIndex(), 7);
    EXPECT_EQ(GetQbsVoiceBufferSizeIndex(), 15);
    EXPECT_TRUE(GetInflateSamplesTo32Bit(true));

    enableQBS = true;
    EXPECT_EQ(GetQbsBufferSize(), 196608);
    EXPECT_EQ(GetQbsVoiceBufferSize(), 393216);
    EXPECT_EQ(GetQbsVoiceCount(), 40);
    EXPECT_FALSE(GetInflateSamplesTo32Bit(true));
    EXPECT_TRUE(GetInflateSamplesTo32Bit(false));
    const bool expected[8] = {true, false, true, false, false, false, true, false};
    for (int32_t format = 0; format < 8; ++format)
        EXPECT_EQ(GetQbsActivateOnLoad(format), expected[format]) << format;
    EXPECT_FALSE(GetQbsActivateOnLoad(8));
    EXPECT_FALSE(GetQbsActivateOnLoad(-1));
}

TEST(StreamingSettings, SettersKeepTheVoiceBufferAtLeastTheBufferAndTheCountIn8To248)
{
    SavedStreamingSettings saved;
    bufferSizeQBS = 196608;
    bufferSizeVoiceQBS = 196608;
    EXPECT_EQ(SetQbsBufferSizeIndex(15), 7);
    EXPECT_EQ(bufferSizeQBS, 393216);
    EXPECT_EQ(bufferSizeVoiceQBS, 393216);
    EXPECT_EQ(SetQbsVoiceBufferSizeIndex(3), 15);
    EXPECT_EQ(bufferSizeVoiceQBS, 393216);

    // A stored size that is no multiple of the unit: its index truncates.
    bufferSizeQBS = 200000;
    EXPECT_EQ(GetQbsBufferSizeIndex(), 7);
    SetQbsBufferSizeIndex(GetQbsBufferSizeIndex());
    EXPECT_EQ(bufferSizeQBS, 196608);
    bufferSizeQBS = 0;
    EXPECT_EQ(GetQbsBufferSizeIndex(), -1);
    SetQbsBufferSizeIndex(-1);
    EXPECT_EQ(bufferSizeQBS, 0);

    numVoicesQBS = 32;
    struct Case
    {
        int32_t asked;
        int32_t stored;
    };
    int32_t before = 32;
    for (const Case c : {Case{4, 8}, Case{1000, 248}, Case{100, 100}, Case{-5, 8}}) {
        EXPECT_EQ(SetQbsVoiceCount(c.asked), before);
        EXPECT_EQ(numVoicesQBS, c.stored);
        before = c.stored;
    }
}

// A streaming client that always registers; the settings restored afterwards.
class LoadedStreamingClient : public SavedStreamingSettings
{
public:
    LoadedStreamingClient()
    {
        hooks_.context = this;
        hooks_.initialize = [](void*) { return int32_t(1); };
        hooks_.setBufferSize = [](void* self, int32_t, int32_t bytes) {
            static_cast<LoadedStreamingClient*>(self)->lastBufferSize = bytes;
        };
        StreamingClient::SetHooks(&hooks_);
        enableQBS = true;
    }
    ~LoadedStreamingClient() { StreamingClient::SetHooks(nullptr); }

    int32_t lastBufferSize = -1;

private:
    StreamingClientHooks hooks_;
};

TEST(EngineStreaming, ConfigureStreamingBuildsTheVoiceBuffersAndReloadsOnlyOnASizeChange)
{
    LoadedStreamingClient client;
    bufferSizeQBS = 0x6000;
    bufferSizeVoiceQBS = 0x6000;
    numVoicesQBS = 8;
    EngineTestBench bench;
    // Slot 0 streams, so its preload follows the engine buffer size; slot 1 plays from memory,
    // its sample loaded whole whatever the size, and a reload keeps the sample it holds.
    bench.Build(0, {kLoopingDc})->groups[0]->grain.type = PlaybackMode::kStreaming;
    bench.Build(1, {{InMemorySamples::kSine}});
    const SampleData* const wholeSample = bench.engine->GetInstrument(1)->zones[0]->sample;
    const int loadsBefore = bench.samples.loads;
    std::vector<std::string> lines;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::string(dialog.heading.GetText()) +
                                                                       "|" + dialog.text.GetText());
        },
        &lines);
    struct HookReset
    {
        ~HookReset() { ProgressDialog::SetUpdateHook(nullptr, nullptr); }
    } hookReset;
    bench.engine->Init();
    // Init starts streaming: 8 buffers, and the samples reloaded for the new size, silently:
    // the streamed one read again with its preload, the other kept.
    EXPECT_EQ(bench.engine->voicePool.streamBuffers.GetCount(), 8u);
    EXPECT_EQ(bench.samples.loads, loadsBefore + 1);
    EXPECT_EQ(bench.engine->GetInstrument(0)->zones[0]->sample->preloadBytes, 0x6000);
    EXPECT_TRUE(lines.empty());

    EXPECT_EQ(bench.engine->ConfigureStreaming(0, 1, 10), 1);
    const VirtualArray<StreamVoice>& buffers = bench.engine->voicePool.streamBuffers;
    ASSERT_EQ(buffers.GetCount(), 10u);
    for (uint32_t j = 0; j < buffers.GetCount(); ++j) {
        const StreamVoice& record = *buffers.At(j);
        const auto* base = static_cast<const uint8_t*>(record.buffer.GetView());
        EXPECT_EQ(record.buffer.GetSize(), 0xC100u);
        EXPECT_EQ(record.left - base, 64);
        EXPECT_EQ(record.right - base, 24768);
    }
    EXPECT_EQ(bench.engine->streamVoiceBufferSize, 0xC000);
    EXPECT_EQ(bench.engine->streamVoiceCount, 10);
    EXPECT_EQ(client.lastBufferSize, 0xC000);
    // The engine buffer stayed 0x6000: no reload.
    EXPECT_EQ(bench.samples.loads, loadsBefore + 1);

    EXPECT_EQ(bench.engine->ConfigureStreaming(-1, -1, -1), 1);
    EXPECT_EQ(buffers.GetCount(), 10u);
    EXPECT_EQ(bench.samples.loads, loadsBefore + 1);

    EXPECT_TRUE(lines.empty());

    // A new engine buffer size from the options: the reload shows each file and reads the
    // streamed one again.
    EXPECT_EQ(bench.engine->ConfigureStreaming(1, -1, -1), 1);
    EXPECT_EQ(bench.samples.loads, loadsBefore + 2);
    EXPECT_EQ(bench.engine->GetInstrument(0)->zones[0]->sample->preloadBytes, 0xC000);
    EXPECT_EQ(lines, (std::vector<std::string>{"reloading samples|loading: dc.wav",
                                               "reloading samples|loading: sine440.wav"}));

    // Off: every buffer freed, 0, and a reload since the size became 0.
    enableQBS = false;
    EXPECT_EQ(bench.engine->ConfigureStreaming(-1, -1, -1), 0);
    EXPECT_EQ(buffers.GetCount(), 0u);
    EXPECT_EQ(bench.engine->streamBufferSize, 0);
    EXPECT_EQ(bench.engine->streamVoiceCount, 0);
    EXPECT_EQ(client.lastBufferSize, 0);
    EXPECT_EQ(bench.samples.loads, loadsBefore + 3);
    EXPECT_EQ(bench.engine->GetInstrument(0)->zones[0]->sample->preloadBytes, 0);
    EXPECT_EQ(bench.engine->editLockDepth, 0);
    EXPECT_EQ(bench.engine->loadingPatch.load(), 0);
    EXPECT_EQ(bench.engine->GetInstrument(1)->zones[0]->sample, wholeSample);
}

// A record whose buffer cannot be allocated is dropped; with none left streaming is off.
TEST(EngineStreaming, FailedBufferAllocationTurnsStreamingOff)
{
    LoadedStreamingClient client;
    bufferSizeQBS = 0x6000;
    bufferSizeVoiceQBS = 0x6000;
    numVoicesQBS = 8;
    EngineTestBench bench;
    bench.Build(0, {kLoopingDc})->groups[0]->grain.type = PlaybackMode::kStreaming;
    bench.engine->Init();
    ASSERT_EQ(bench.engine->voicePool.streamBuffers.GetCount(), 8u);
    ASSERT_EQ(bench.engine->GetInstrument(0)->zones[0]->sample->preloadBytes, 0x6000);
    const int loads = bench.samples.loads;

    bench.heap.failRequestSize = 0xC000 + 256;
    EXPECT_EQ(bench.engine->ConfigureStreaming(0, 1, 10), 0);
    bench.heap.failRequestSize = 0;
    EXPECT_EQ(bench.engine->voicePool.streamBuffers.GetCount(), 0u);
    EXPECT_FALSE(enableQBS);
    EXPECT_EQ(bench.engine->streamVoiceCount, 0);
    EXPECT_EQ(bench.engine->streamVoiceBufferSize, 0);
    EXPECT_EQ(bench.engine->streamBufferSize, 0);
    EXPECT_EQ(client.lastBufferSize, 0);
    // The buffer size did not change, but streaming ended: the samples are loaded whole again.
    EXPECT_EQ(bench.samples.loads, loads + 1);
    EXPECT_EQ(bench.engine->GetInstrument(0)->zones[0]->sample->preloadBytes, 0);
}

// Inside an outer SuspendAudio the reconfiguration nests: the outer lock stays held.
TEST(EngineStreaming, ConfigureStreamingNestsInsideAnOuterLock)
{
    LoadedStreamingClient client;
    bufferSizeQBS = 0x6000;
    bufferSizeVoiceQBS = 0x6000;
    EngineTestBench bench;
    bench.engine->Init();
    SuspendAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->ConfigureStreaming(0, 0, 9), 1);
    EXPECT_EQ(bench.engine->editLockDepth, 1);
    EXPECT_EQ(bench.engine->editLocked.load(), 1);
    ResumeAudio(bench.engine.get());
    EXPECT_EQ(bench.engine->editLocked.load(), 0);
    EXPECT_EQ(bench.engine->voicePool.streamBuffers.GetCount(), 9u);
}

struct DialogLog
{
    std::vector<std::string> texts;
};

// Reloads keep the load guard as they found it and show one line per sample unless silent.
TEST(EngineStreaming, ReloadsRestoreTheLoadGuardAndShowEachSample)
{
    EngineTestBench bench;
    Instrument* instrument = bench.Build(2, {kLoopingDc, {InMemorySamples::kSine}});
    instrument->AddGroup(-1, 44100.0f, 120.0f);
    Zone* zone = instrument->AddZone(1);
    zone->sample = bench.engine->voicePool.Acquire(InMemorySamples::Location(InMemorySamples::kSine),
                                                   true, 0, 0, nullptr, true);
    DialogLog log;
    ProgressDialog::SetUpdateHook(
        [](ProgressDialog& dialog, void* context) {
            static_cast<DialogLog*>(context)->texts.push_back(std::string(dialog.heading.GetText()) +
                                                              "|" + dialog.text.GetText());
        },
        &log);
    for (uint8_t guard : {0, 1}) {
        bench.engine->loadingPatch.store(guard);
        EXPECT_EQ(bench.engine->ReloadAllSamples(true), 0);
        EXPECT_EQ(bench.engine->loadingPatch.load(), guard);
        EXPECT_EQ(bench.engine->ReloadSamples(2, 1, true), 0);
        EXPECT_EQ(bench.engine->loadingPatch.load(), guard);
    }
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(bench.engine->ReloadAllSamples(false), 0);
    ASSERT_EQ(log.texts.size(), 3u);
    EXPECT_EQ(log.texts[0], "reloading samples|loading: dc.wav");
    EXPECT_EQ(log.texts[2], "reloading samples|loading: sine440.wav");
    log.texts.clear();
    EXPECT_EQ(bench.engine->ReloadSamples(2, 1, false), 0);
    EXPECT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(bench.engine->ReloadSamples(9, 0, false), 0);
    EXPECT_EQ(bench.engine->ReloadSamples(2, 5, false), 0);
    EXPECT_EQ(log.texts.size(), 1u);
    ProgressDialog::SetUpdateHook(nullptr, nullptr);
    EXPECT_EQ(bench.engine->editLockDepth, 0);
    for (int32_t z = 0; z < instrument->zoneCount; ++z)
        EXPECT_NE(instrument->zones[z]->sample, nullptr);
}

} // namespace
} // namespace notara::test
