// The render tree with a scripted reader and fake modulators: start delay, latched shortcuts,
// routing to one or two outputs, per-voice sends, monitor values, and the guards against readers
// that make no progress and sub-blocks of 0 frames.
#include <gtest/gtest.h>

#include <array>
#include <new>
#include <cmath>
#include <vector>

#include "engine/core/PlaybackModeEngine.h"
#include "engine/core/PlaybackObject.h"
#include "engine/core/SliceCursor.h"
#include "engine/core/TSliceTable.h"
#include "engine/core/Voice.h"
#include "engine/render/RenderTree.h"
#include "engine/render/SampleRenderer.h"
#include "engine/render/VoiceScratch.h"
#include "model/Instrument.h"
#include "model/SliceList.h"
#include "model/VoiceMonitor.h"
#include "modulation/core/EnvFollowModulator.h"
#include "modulation/core/ModulatableModulator.h"
#include "samples/SampleData.h"
#include "tests/common/PrivateHeapScope.h"

namespace {

constexpr float kUntouched = -7.0f;

// What the render added to an output frame.
float Added(float frame)
{
    return frame - kUntouched;
}

// Records what the tree calls; renders constants.
template <class Base>
class FakeModulatorT : public Base
{
public:
    FakeModulatorT() { this->mode = 2; } // shared mode: BeginVoiceBlock keeps the start frame

    void SetIntensity(float amount, bool) override
    {
        this->intensity = amount;
        ++intensityCalls;
    }
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float* audio, int count) override
    {
        for (int i = 0; i < count; ++i)
            audio[i] *= gain;
        ++renders;
    }
    void ModulateStereo(StereoBuffers* pair, int count) override
    {
        for (int i = 0; i < count; ++i) {
            pair->left[i] *= gain;
            pair->right[i] *= gain;
        }
        ++renders;
    }
    void CombineUnipolar(float* control, int count, int step, bool) override
    {
        for (int k = 0; k * step < count; ++k)
            control[k] = controlValue;
        ++renders;
    }
    void AddToControl(float* control, int count, int step, bool first) override
    {
        for (int k = 0; k * step < count; ++k)
            control[k] = first ? controlValue : control[k] + controlValue;
        ++renders;
    }
    void MultiplyControl(float* control, int count, bool first) override
    {
        for (int i = 0; i < count; ++i)
            control[i] = first ? controlValue : control[i] * controlValue;
        ++renders;
    }
    float CurrentValue() const override { return gain; }
    Modulator* CloneInto(void*) const override { return nullptr; }

    float gain = 1.0f;
    float controlValue = 1.0f;
    int renders = 0;
    int intensityCalls = 0;
};
using FakeModulator = FakeModulatorT<Modulator>;
using FakeModulatable = FakeModulatorT<ModulatableModulator>;

class FakeFollower : public FakeModulatorT<EnvFollowModulator>
{
public:
    float FactorAt(int) override { return 1.0f; }
};

// The reader of the tests: writes channel c's frame i as (c + 1) x level, produces `produce`
// frames (or all) and ends the voice when asked; records what it saw.
struct ScriptedReader
{
    using Buffer = SampleBufferFloat;

    static void Resample(VoiceScratch& scratch, Voice& voice, const Buffer*, int32_t* frames,
                         const SourceRequest& request)
    {
        ++calls;
        seenTune = voice.tune;
        seenRequest = request;
        seenLoopStart = scratch.auxBuffer1[0];
        const int32_t n = produce >= 0 ? std::min(produce, *frames) : *frames;
        for (int32_t i = 0; i < n; ++i) {
            scratch.audio[0][i] = level;
            scratch.audio[1][i] = 2.0f * level;
        }
        *frames = n;
        if (endVoice)
            voice.releaseState = 2;
    }
    static void Streamed(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                         int32_t* frames, const SourceRequest& request)
    {
        ++streamedCalls;
        seenRequest = request;
        *frames = 0;
        (void)scratch;
        (void)voice;
        (void)sources;
    }

    static void Reset()
    {
        calls = 0;
        streamedCalls = 0;
        produce = -1;
        endVoice = false;
        level = 0.5f;
        seenTune = 0.0f;
        seenLoopStart = 0.0f;
        seenRequest = SourceRequest{};
    }

    static inline int calls = 0;
    static inline int streamedCalls = 0;
    static inline int32_t produce = -1;
    static inline bool endVoice = false;
    static inline float level = 0.5f;
    static inline float seenTune = 0.0f;
    static inline float seenLoopStart = 0.0f;
    static inline SourceRequest seenRequest;
};

class RenderTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Allocate());
        ScriptedReader::Reset();
        // Cases of a table run one after another on the same voice record: start afresh.
        voice.~Voice();
        new (&voice) Voice();
        sample.channels = 1;
        sample.frames = 100000;
        sample.formatCode = kSampleFormatFloat;
        voice.sample = &sample;
        voice.startGainLeft = voice.gainLeft = 1.0f;
        voice.startGainRight = voice.gainRight = 1.0f;
        left.fill(kUntouched);
        right.fill(kUntouched);
    }

    void AddTarget(Modulator& modulator, int16_t destination, float amount = 1.0f,
                   int16_t modulatorIndex = 0)
    {
        int slot = -1;
        for (int s = 0; s < voice.modulatorCount; ++s) {
            if (voice.modulators[s] == &modulator)
                slot = s;
        }
        if (slot < 0) {
            slot = voice.modulatorCount++;
            voice.modulators[slot] = &modulator;
        }
        ModulationTargetList& list = voice.modulatorTargets[slot];
        list.entries[list.count++] = ModulationTarget{destination, modulatorIndex, amount, 0};
    }

    void Render(int32_t frames = 512, bool twoOutputs = true)
    {
        float* out[2] = {left.data(), twoOutputs ? right.data() : nullptr};
        RenderTree::Render<ScriptedReader>(scratch, out, voice, sample.buffersFloat, frames);
    }

    notara::test::PrivateHeapScope heap; // first: the scratch and the buffers come from it
    VoiceScratch scratch;
    SampleData sample;
    Voice voice;
    std::array<float, 512> left{};
    std::array<float, 512> right{};
};

TEST_F(RenderTreeTest, StartDelayDefersOrOffsetsTheVoice)
{
    struct Case
    {
        int32_t delay;
        int32_t leftAfter;    // startOffset after the block
        int32_t firstWritten; // first output frame written, 512 = none
        int readerCalls;
        int beginOffset;      // what BeginVoiceBlock saw; -1 = not called
    };
    const Case cases[] = {{600, 88, 512, 0, -1}, {512, 0, 512, 0, 512}, {100, 0, 100, 1, 100},
                          {0, 0, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        SetUp();
        FakeModulator volume;
        volume.voiceOffset = -1;
        AddTarget(volume, RenderTree::kDestVolume);
        voice.startGainLeft = 0.0f; // a ramp: 0 frames would divide by 0
        voice.startOffset = c.delay;
        Render();
        EXPECT_EQ(voice.startOffset, c.leftAfter);
        EXPECT_EQ(ScriptedReader::calls, c.readerCalls);
        EXPECT_EQ(volume.voiceOffset, c.beginOffset);
        for (int32_t i = 0; i < 512; ++i) {
            if (i < c.firstWritten)
                ASSERT_EQ(left[i], kUntouched) << i;
            else
                ASSERT_NE(left[i], kUntouched) << i;
        }
        EXPECT_TRUE(std::isfinite(voice.startGainLeft));
        EXPECT_TRUE(std::isfinite(voice.startGainRight));
    }
}

TEST_F(RenderTreeTest, LatchedPitchScalesTuneForTheReaderOnly)
{
    struct Case
    {
        float value;
        float factor; // expected multiplier of tune seen by the reader
        bool exact;
    };
    // x = value x ln 2: the six-term series at ln 2 gives 1.9999833, not 2; below 1e-5 exactly 1.
    const Case cases[] = {{1.0f, 1.9999833f, false}, {1e-5f, 1.0f, true}, {-1e-5f, 1.0f, true},
                          {-1.0f, 0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        FakeModulator pitch;
        pitch.latched = 1;
        pitch.value = c.value;
        AddTarget(pitch, RenderTree::kDestPitch);
        voice.tune = 1.25f;
        Render();
        if (c.exact)
            EXPECT_EQ(ScriptedReader::seenTune, 1.25f);
        else
            EXPECT_NEAR(ScriptedReader::seenTune, 1.25f * c.factor, 5e-5f);
        EXPECT_EQ(voice.tune, 1.25f);
        EXPECT_FALSE(ScriptedReader::seenRequest.perSamplePitch);
        EXPECT_EQ(pitch.renders, 0);
    }
}

TEST_F(RenderTreeTest, LatchedPanMovesOneBlockGain)
{
    struct Case
    {
        float sum;
        float leftGain;
        float rightGain;
    };
    const Case cases[] = {{0.3f, 0.7f, 1.0f}, {-0.3f, 1.0f, 0.7f}, {1.5f, 0.0f, 1.0f},
                          {0.5f, 0.5f, 1.0f}, {-1.5f, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        SetUp();
        FakeModulator pan;
        pan.latched = 1;
        pan.value = c.sum / 2.0f;
        pan.intensity = 2.0f;
        AddTarget(pan, RenderTree::kDestPan, 2.0f);
        Render();
        EXPECT_FLOAT_EQ(voice.blockGain[0], c.leftGain);
        EXPECT_FLOAT_EQ(voice.blockGain[1], c.rightGain);
        EXPECT_FLOAT_EQ(Added(left[10]), 0.5f * c.leftGain);
        EXPECT_FLOAT_EQ(Added(right[10]), 0.5f * c.rightGain);
        EXPECT_EQ(pan.renders, 0);
    }
}

TEST_F(RenderTreeTest, RoutesChannelsToOneOrTwoOutputs)
{
    // Mono sample, two outputs: buffer 0 into both, each with its own gain.
    voice.gainRight = voice.startGainRight = 0.25f;
    Render();
    EXPECT_FLOAT_EQ(Added(left[0]), 0.5f);
    EXPECT_FLOAT_EQ(Added(right[0]), 0.125f);
    EXPECT_EQ(voice.monoCopied, 0);

    // Stereo sample, one output: both channels into it with the left gains.
    SetUp();
    sample.channels = 2;
    Render(512, false);
    EXPECT_FLOAT_EQ(Added(left[0]), 0.5f + 1.0f);
    EXPECT_EQ(right[0], kUntouched);

    // Volume rendered per frame on a stereo sample scales both channels.
    SetUp();
    sample.channels = 2;
    FakeModulator volume;
    volume.gain = 0.5f;
    AddTarget(volume, RenderTree::kDestVolume);
    Render();
    EXPECT_FLOAT_EQ(Added(left[0]), 0.25f);
    EXPECT_FLOAT_EQ(Added(right[0]), 0.5f);
    EXPECT_EQ(volume.renders, 1);
}

TEST_F(RenderTreeTest, PerVoiceSendsLeaveTheOutputSumUnchanged)
{
    for (int channels : {1, 2}) {
        for (bool twoOutputs : {true, false}) {
            SCOPED_TRACE(channels * 10 + twoOutputs);
            SetUp();
            sample.channels = channels;
            voice.gainRight = voice.startGainRight = 0.25f;
            Render(512, twoOutputs);
            const std::array<float, 512> plainLeft = left;
            const std::array<float, 512> plainRight = right;

            SetUp();
            sample.channels = channels;
            voice.gainRight = voice.startGainRight = 0.25f;
            Instrument instrument;
            instrument.sendMode[4] = 2;
            voice.instrument = &instrument;
            Render(512, twoOutputs);
            EXPECT_EQ(left, plainLeft);
            EXPECT_EQ(right, plainRight);
            // The work buffers hold the voice's scaled signal afterwards.
            EXPECT_FLOAT_EQ(scratch.audio[0][0], 0.5f);
            if (twoOutputs && channels == 1) {
                EXPECT_EQ(voice.monoCopied, 1);
            }
        }
    }
}

TEST_F(RenderTreeTest, FollowerOnPitchGoesToTheReader)
{
    FakeFollower follower;
    AddTarget(follower, RenderTree::kDestPitch, 0.5f);
    AddTarget(follower, RenderTree::kDestVolume, 1.0f);
    Render();
    const SourceRequest& seen = ScriptedReader::seenRequest;
    EXPECT_EQ(seen.hook, &follower);
    EXPECT_TRUE(seen.perSamplePitch);
    EXPECT_TRUE(seen.firstPitchWriter);
    // The pitch target set its amount before the hand-over; only the volume target rendered.
    EXPECT_EQ(follower.intensityCalls, 2);
    EXPECT_EQ(follower.renders, 1);
}

// A pitch modulator whose intensity is modulated routes that modulation through a scratch
// buffer; the loop-start values gathered before it must survive for the reader.
TEST_F(RenderTreeTest, PitchRoutingKeepsLoopStartValues)
{
    FakeModulator loopStart;
    loopStart.controlValue = 0.125f;
    FakeModulatable pitch;
    pitch.controlValue = 1.5f;
    FakeModulator driver;
    driver.controlValue = 999.0f;
    AddTarget(loopStart, RenderTree::kDestLoopStart);
    AddTarget(pitch, RenderTree::kDestPitch);
    AddTarget(driver, 11, 1.0f, 1); // intensity of slot 1
    Render();
    EXPECT_TRUE(ScriptedReader::seenRequest.loopStartModulated);
    EXPECT_FALSE(ScriptedReader::seenRequest.firstPitchWriter);
    EXPECT_EQ(ScriptedReader::seenLoopStart, 0.125f);
    EXPECT_EQ(driver.renders, 1);
    EXPECT_EQ(scratch.pitchBuffer[0], 1.5f);
}

TEST_F(RenderTreeTest, EndOfSampleStopsTheBlock)
{
    ScriptedReader::produce = 100;
    ScriptedReader::endVoice = true;
    Render();
    EXPECT_EQ(ScriptedReader::calls, 1);
    EXPECT_EQ(voice.releaseState, 2);
    EXPECT_FLOAT_EQ(Added(left[99]), 0.5f);
    EXPECT_EQ(left[100], kUntouched);
    EXPECT_EQ(right[511], kUntouched);
}

TEST_F(RenderTreeTest, ShortReadsContinueInFurtherSubBlocks)
{
    ScriptedReader::produce = 200;
    Render();
    EXPECT_EQ(ScriptedReader::calls, 3);
    EXPECT_EQ(voice.releaseState, 0);
    EXPECT_FLOAT_EQ(Added(left[511]), 0.5f);
}

TEST_F(RenderTreeTest, ReaderWithoutProgressEndsTheVoice)
{
    ScriptedReader::produce = 0;
    voice.startOffset = 10;
    Render();
    EXPECT_EQ(ScriptedReader::calls, 1);
    EXPECT_EQ(voice.releaseState, 2);
    for (float v : left)
        ASSERT_EQ(v, kUntouched);
}

TEST_F(RenderTreeTest, StreamedSampleGoesToTheStreamedReader)
{
    // The streamed reader gets the sampler path's modulation request; one that makes no
    // progress ends the voice instead of repeating the sub-block.
    sample.streamed = 1;
    Render();
    EXPECT_EQ(ScriptedReader::streamedCalls, 1);
    EXPECT_EQ(ScriptedReader::calls, 0);
    EXPECT_EQ(voice.releaseState, 2);
    EXPECT_EQ(left[0], kUntouched);
}

TEST_F(RenderTreeTest, MonitorFollowsOnlyItsVoice)
{
    VoiceMonitor monitor;
    monitor.pitchNormaliser = 2.0f;
    voice.monitor = &monitor;
    voice.tuneFactor = 1.5f;
    voice.gainLeft = voice.startGainLeft = 0.75f;
    Voice other;
    monitor.monitoredVoice = &other;
    Render();
    for (const ValueTracker& tracker : monitor.trackers)
        EXPECT_EQ(tracker.state, 255);

    monitor.monitoredVoice = &voice;
    Render();
    EXPECT_FLOAT_EQ(monitor.trackers[MonitorTracker::kAmplitude].value, 1.0f);
    EXPECT_FLOAT_EQ(monitor.trackers[MonitorTracker::kPan].value, 0.5f);
    EXPECT_FLOAT_EQ(monitor.trackers[MonitorTracker::kPitch].value, 3.0f);
}

class ReadyCursor : public PlaybackObject
{
public:
    bool IsSourceReady() const override { return ready; }
    PlaybackObject* CloneInto(void*) const override { return nullptr; }
    bool ready = true;
};

TEST_F(RenderTreeTest, CursorCodesWithoutReaderPlayInSamplerMode)
{
    struct Case
    {
        int32_t code;
        bool ready;
        int readerCalls;
    };
    // A code without a playback mode is silence when ready; an object without data plays
    // through the sampler path.
    const Case cases[] = {{0x30, true, 0}, {0x30, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetUp();
        ReadyCursor cursor;
        cursor.typeCode = c.code;
        cursor.ready = c.ready;
        voice.playbackObject = &cursor;
        Render();
        EXPECT_EQ(ScriptedReader::calls, c.readerCalls);
        EXPECT_EQ(left[0], c.readerCalls == 1 ? 0.5f + kUntouched : kUntouched);
        voice.playbackObject = nullptr;
    }

    // The grain engines take the grain path: they, not the sampler reader, make the frames.
    for (int32_t code : {PlaybackObject::kPitchGrain, PlaybackObject::kPitchGrainDc,
                         PlaybackObject::kTempoGrain}) {
        SetUp();
        PlaybackModeEngine engine(code);
        voice.playbackObject = &engine;
        Render();
        EXPECT_EQ(ScriptedReader::calls, 0) << code;
        voice.playbackObject = nullptr;
    }

    // 0x23 takes the slice path: the cursor, not the sampler reader, makes the frames.
    SetUp();
    ASSERT_TRUE(sample.buffersFloat[0].Allocate(1000));
    SliceList slices;
    ASSERT_TRUE(slices.Resize(3, 1000)); // header: the sample length, read by the table
    slices.SetPosition(1, 500);
    slices.SetPosition(2, 1000);
    SliceCursor cursor;
    cursor.SetSource(&slices);
    cursor.SetStartPosition(0.0);
    voice.playbackObject = &cursor;
    Render();
    EXPECT_EQ(ScriptedReader::calls, 0);
    EXPECT_EQ(cursor.timePos, 512);
    EXPECT_EQ(cursor.sliceIndex, 1);
    EXPECT_NE(voice.releaseState, 2);
    voice.playbackObject = nullptr;

    // 0x24 takes the beat-slice path: the table's windows make the frames.
    SetUp();
    TSliceTable table;
    table.SetSliceSource(&slices);
    table.SetStartPosition(0.0);
    voice.playbackObject = &table;
    Render();
    EXPECT_EQ(ScriptedReader::calls, 0);
    EXPECT_GT(table.playPosition, 0.0);
    EXPECT_EQ(voice.position, int32_t(table.playPosition));
    voice.playbackObject = nullptr;
    sample.buffersFloat[0].Release();
}

// A grain engine that synthesises nothing but is ready: its frames are constant.
class ReadyGrainEngine : public PlaybackModeEngine
{
public:
    bool IsSourceReady() const override { return true; }
    int32_t FramesAvailable(int32_t) override { return 1 << 20; }
    float ReadFrame(const SampleBufferFloat&, int32_t) override { return 0.25f; }
    float ReadFrameAt(const SampleBufferFloat&, double) override { return 0.25f; }
    using PlaybackModeEngine::ReadFrame;
    using PlaybackModeEngine::ReadFrameAt;
};

// The grain path renders every pitch modulator (no latched shortcut), formantShift and
// grainSize into auxBuffer1 under one first-writer flag, grainSpeed into auxBuffer2 per frame.
TEST_F(RenderTreeTest, GrainPathGathersItsModulation)
{
    ReadyGrainEngine engine;
    voice.playbackObject = &engine;
    FakeModulator pitch;
    pitch.latched = 1;
    pitch.controlValue = 2.0f;
    FakeModulator formant;
    formant.controlValue = 1.5f;
    FakeModulator size;
    size.controlValue = 0.25f;
    FakeModulator speed;
    speed.controlValue = 0.5f;
    AddTarget(pitch, RenderTree::kDestPitch);
    AddTarget(formant, RenderTree::kDestFormantShift);
    AddTarget(size, RenderTree::kDestGrainSize);
    AddTarget(speed, RenderTree::kDestGrainSpeed);
    Render();
    EXPECT_EQ(ScriptedReader::calls, 0);
    EXPECT_EQ(pitch.renders, 1);
    EXPECT_EQ(scratch.pitchBuffer[0], 2.0f);
    EXPECT_EQ(scratch.auxBuffer1[0], 1.75f);
    EXPECT_EQ(scratch.auxBuffer2[511], 0.5f);
    EXPECT_EQ(engine.grainSpeedMod, 0.5);
    EXPECT_EQ(engine.modValue, 2.0);
    EXPECT_EQ(Added(left[100]), 0.25f);
    voice.playbackObject = nullptr;
}

TEST_F(RenderTreeTest, UnknownFormatRendersNothing)
{
    for (int32_t code : {0, 4, 99}) {
        SetUp();
        sample.formatCode = code;
        sample.channels = 1;
        ASSERT_TRUE(sample.buffersFloat[0].Allocate(1000));
        voice.startOffset = 3;
        float* out[2] = {left.data(), right.data()};
        SampleRenderer(scratch, out, voice, 512);
        EXPECT_EQ(left[0], kUntouched);
        EXPECT_EQ(left[511], kUntouched);
        EXPECT_EQ(voice.startOffset, 3);
        sample.buffersFloat[0].Release();
    }
}

} // namespace
