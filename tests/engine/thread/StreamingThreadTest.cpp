// Engines served by the running stream thread through the extension's own code: streaming
// switched on after start-up, engines destroyed while their voices stream, and two engines
// streaming from one file.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "samples/StreamVoice.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/engine/StreamingPatchFixture.h"

namespace notara::test {
namespace {

constexpr int32_t kLongFrames = 60000;
constexpr int32_t kBlock = 512;

// Waits until the stream thread has served the engine's requests. The limit only turns a hang
// into a failure; nothing about timing is asserted.
bool Served(const SamplerEngine& engine)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (engine.HasSegmentRequests()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Readies record `index` for its first service, playing `sample`, as a starting voice does; the
// engine's request is raised apart, once every record it names is ready.
StreamVoice& Prepare(SamplerEngine& engine, uint32_t index, SampleData* sample)
{
    StreamVoice& record = *engine.voicePool.streamBuffers.At(index);
    record.sample = sample;
    record.started.store(0);
    record.idle.store(0);
    record.requestPending.store(1, std::memory_order_release);
    return record;
}

void Raise(SamplerEngine& engine)
{
    engine.streamingRequest.store(1, std::memory_order_release);
    qbsStreamThread.Signal();
}

// Ring frame f of a 16-bit stereo record holds sample frame `frame`.
bool Holds(const StreamVoice& record, int32_t f, int32_t frame)
{
    const auto* left = reinterpret_cast<const int16_t*>(record.left);
    const auto* right = reinterpret_cast<const int16_t*>(record.right);
    return left[f] == StreamLeft(frame) && right[f] == StreamRight(frame);
}

class StreamingThread : public ::testing::Test
{
protected:
    StreamingThread()
    {
        dir.Put("long.wav", StreamWavBytes(kLongFrames));
        WriteStreamPatch(dir, "long.vpi", "long.wav", {});
    }

    ~StreamingThread() override
    {
        qbsStreamThread.Stop();
        ResetStreamFileRecords();
    }

    int32_t Load(SamplerEngine& engine, int32_t slot)
    {
        return engine.LoadPatch(slot, StreamHostPath(dir.File("long.vpi")), false, false, true, true);
    }

    PrivateHeapScope heap;
    StreamingOn streaming;
    ScriptedPresenter presenter;
    TempDir dir;
};

TEST_F(StreamingThread, SwitchedOnAfterStartUpStartsTheThreadAndTheNextPatchStreams)
{
    // Start-up with streaming switched off: the extension is there, the thread is not started.
    enableQBS = false;
    SamplerEngine engine;
    engine.Init();
    EXPECT_EQ(qbsUnavailable, 0);
    EXPECT_EQ(engine.voicePool.streamBuffers.GetCount(), 0u);
    EXPECT_FALSE(qbsStreamThread.IsStarted());
    ASSERT_EQ(Load(engine, 0), 0);
    EXPECT_EQ(engine.multi.GetInstrument(0)->groups[0]->grain.type, PlaybackMode::kSampler);

    enableQBS = true;
    EXPECT_EQ(engine.ConfigureStreaming(-1, -1, -1), 1);
    EXPECT_TRUE(qbsStreamThread.IsStarted());
    ASSERT_EQ(engine.voicePool.streamBuffers.GetCount(), 8u);
    // What was loaded before stays as it is: a sampler group, its sample whole.
    EXPECT_EQ(engine.multi.GetInstrument(0)->zones[0]->sample->streamed, 0);

    ASSERT_EQ(Load(engine, 1), 0);
    const Instrument& streamed = *engine.multi.GetInstrument(1);
    EXPECT_EQ(streamed.groups[0]->grain.type, PlaybackMode::kStreaming);
    SampleData* sample = streamed.zones[0]->sample;
    ASSERT_EQ(sample->streamed, 1);

    // The engine is among the thread's clients: a request is served without a segment pass of
    // the test's own.
    StreamVoice& record = Prepare(engine, 3, sample);
    Raise(engine);
    ASSERT_TRUE(Served(engine));
    EXPECT_EQ(record.started.load(std::memory_order_acquire), 1);
    EXPECT_EQ(record.requestPending.load(std::memory_order_acquire), 0);
    const int32_t quarter = record.ringBytes / 16;
    for (int32_t f = 0; f < 4 * quarter; f += 97)
        ASSERT_TRUE(Holds(record, f, f)) << f;

    record.idle.store(1);

    // Configured once more (the records are made anew), the thread keeps running.
    EXPECT_EQ(engine.ConfigureStreaming(-1, -1, -1), 1);
    EXPECT_TRUE(qbsStreamThread.IsStarted());
}

// Engines go while the thread serves their voices; another engine streaming from the same file
// keeps the shared file record and goes on being served from it.
TEST_F(StreamingThread, EnginesDestroyedWhileTheirVoicesStreamLeaveTheSharedFileToTheOthers)
{
    ASSERT_TRUE(qbsStreamThread.Start());
    auto first = std::make_unique<SamplerEngine>();
    auto second = std::make_unique<SamplerEngine>();
    for (SamplerEngine* engine : {first.get(), second.get()}) {
        engine->Init();
        ASSERT_EQ(engine->voicePool.streamBuffers.GetCount(), 8u);
        ASSERT_EQ(Load(*engine, 0), 0);
    }
    SampleData* firstSample = first->multi.GetInstrument(0)->zones[0]->sample;
    SampleData* secondSample = second->multi.GetInstrument(0)->zones[0]->sample;
    ASSERT_EQ(firstSample->streamed, 1);
    ASSERT_EQ(secondSample->streamed, 1);
    ASSERT_NE(firstSample, secondSample) << "each engine has its own pool";
    const int32_t shared = firstSample->fileRecord;
    ASSERT_GE(shared, 0);
    EXPECT_EQ(secondSample->fileRecord, shared);
    EXPECT_EQ(StreamFileRecords()[shared].boundSamples, 2);

    // Four records of the first engine, held by no voice, keep asking for data while the thread
    // serves them; notes on both engines take other records meanwhile (on the first while a
    // pass runs), and the first engine is destroyed in the middle of that.
    float left[kBlock];
    float right[kBlock];
    float* outputs[16] = {left, right};
    for (int i = 2; i < 16; ++i)
        outputs[i] = i % 2 == 0 ? left : right;
    for (uint32_t i = 0; i < 4; ++i)
        Prepare(*first, i, firstSample);
    Raise(*first);
    for (uint8_t key = 60; key < 64; ++key)
        second->NoteOn(1, key, 100, 0, 0, -1, 0);
    second->Render(outputs, nullptr, kBlock, true);
    for (int round = 0; round < 50; ++round) {
        for (uint32_t i = 0; i < 4; ++i) {
            StreamVoice& record = *first->voicePool.streamBuffers.At(i);
            record.wanted[i].store(int32_t(4 + round) * (record.ringBytes / 16));
            record.requestPending.store(1, std::memory_order_release);
        }
        Raise(*first);
        first->NoteOn(1, uint8_t(64 + round % 8), 100, 0, 0, -1, 0);
        first->Render(outputs, nullptr, kBlock, true);
    }
    first.reset();
    EXPECT_TRUE(StreamFileRecords()[shared].file.IsOpen());
    EXPECT_EQ(StreamFileRecords()[shared].boundSamples, 1);

    // The second engine still streams from the record.
    StreamVoice& record = Prepare(*second, 5, secondSample);
    Raise(*second);
    ASSERT_TRUE(Served(*second));
    EXPECT_EQ(record.started.load(std::memory_order_acquire), 1);
    const int32_t quarter = record.ringBytes / 16;
    record.wanted[0].store(4 * quarter);
    record.wanted[1].store(5 * quarter);
    record.requestPending.store(1, std::memory_order_release);
    Raise(*second);
    ASSERT_TRUE(Served(*second));
    EXPECT_EQ(record.loaded[0].load(std::memory_order_acquire), 4 * quarter);
    for (int32_t f = 0; f < 2 * quarter; f += 61)
        ASSERT_TRUE(Holds(record, f, 4 * quarter + f)) << f;
    record.idle.store(1);

    second.reset();
    EXPECT_FALSE(StreamFileRecords()[shared].file.IsOpen());
    EXPECT_TRUE(StreamFileRecords()[shared].path.IsEmpty());
}

} // namespace
} // namespace notara::test
