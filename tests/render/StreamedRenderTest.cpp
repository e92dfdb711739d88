// The streamed loop against the resample loop on the whole sample: a streamed voice whose ring a
// scripted stream side fills between calls renders the same bits, positions and fractions, over
// the three formats; data that is late ends the voice with the fade and the underrun flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/Voice.h"
#include "engine/render/RenderFormat.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/StreamedLoop.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"
#include "modulation/core/EnvFollowModulator.h"
#include "samples/StreamVoice.h"
#include "tests/common/AllocationAudit.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/render/MallocCount.h"
#include "tests/render/RenderTestSamples.h"

namespace notara::test {
namespace {

constexpr int32_t kSampleFrames = 60000;

// How one case plays.
struct StreamCase
{
    std::string name;
    int channels = 2;
    float pitch = 1.0f;
    bool pitchBuffer = false;  // a per-frame pitch sweep
    int32_t ringBytes = 98304;
    int32_t preloadBytes = 49152;
    int32_t preloadStart = 0;
    int32_t startOffset = 0;   // the voice starts this far after preloadStart
    int32_t loopStart = -1;    // -1: no loop
    int32_t loopLength = 0;
    int32_t loopCount = 0;
    int32_t blocks = 60;
    int32_t blockFrames = 512;
    bool serve = true;         // the stream side serves after every call
    bool lateExpected = false; // the voice must run out (and fade) at some block
    bool vector = false;
    bool follower = false;     // a follower on the pitch, storing into the pitch buffer
};

// A follower whose factor follows the last output value it was handed.
class EchoFollower : public EnvFollowModulator
{
public:
    float FactorAt(int) override { return 1.0f + 0.25f * (cell_ != nullptr ? *cell_ : 0.0f); }
    void SetInputSignal(const float* audio) override { cell_ = audio; }
    void SetIntensity(float, bool) override {}
    void Trigger() override {}
    void Release(uint32_t) override {}
    void SetControlStep(int) override {}
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void CopyStateFrom(const Modulator&) override {}
    void ModulateMono(float*, int) override {}
    void ModulateStereo(StereoBuffers*, int) override {}
    void CombineUnipolar(float*, int, int, bool) override {}
    void AddToControl(float*, int, int, bool) override {}
    void MultiplyControl(float*, int, bool) override {}
    float CurrentValue() const override { return 1.0f; }
    Modulator* CloneInto(void*) const override { return nullptr; }

private:
    const float* cell_ = nullptr;
};

template <class Buffer>
Buffer* Channels(SampleData& sample)
{
    return &FormatOfT<Buffer>::Channel(sample, 0);
}

// A streamed voice and the same voice on the whole sample, with the stream side scripted.
template <class Buffer>
class StreamedPair
{
public:
    using F = FormatOfT<Buffer>;

    explicit StreamedPair(const StreamCase& c) : c_(c)
    {
        std::vector<std::vector<int16_t>> values;
        for (int ch = 0; ch < c.channels; ++ch)
            values.push_back(TestSignal(kSampleFrames, 7, ch));
        EXPECT_TRUE(FillTestSample(whole_, F::kFormatCode, values));
        const int32_t frameBytes = F::kBytesPerSample * c.channels;
        std::vector<std::vector<int16_t>> head;
        for (auto& v : values)
            head.emplace_back(v.begin() + c.preloadStart, v.begin() + c.preloadStart + c.preloadBytes / frameBytes);
        EXPECT_TRUE(FillTestSample(streamed_, F::kFormatCode, head));
        streamed_.frames = kSampleFrames;
        streamed_.preloadStart = c.preloadStart;
        streamed_.streamed = 1;
        EXPECT_TRUE(record_.Allocate(c.ringBytes));
        // Frames the ring never held read as large values, so a stale read shows.
        std::memset(record_.buffer.GetData(), 0x7f, size_t(c.ringBytes) + 256);

        Start(a_, streamed_, loopsA_);
        Start(b_, whole_, loopsB_);
        record_.Attach(a_);
        quarter_ = (c.ringBytes >> 2) / frameBytes;
        for (int ch = 0; ch < 2; ++ch) {
            outA_[ch].assign(512, 0.0f);
            outB_[ch].assign(512, 0.0f);
        }
        pitchA_.assign(512, 1.0f);
        pitchB_.assign(512, 1.0f);
        signals_.request = &request_;
        signals_.underrun = &underrun_;
    }

    // The first frame of the ring's quarter k.
    uint8_t* RingFrame(int ch, int32_t index)
    {
        uint8_t* ring = ch == 0 ? record_.left : record_.right;
        return ring + std::ptrdiff_t(index) * F::kBytesPerSample;
    }

    void CopyFrames(int32_t ringIndex, int32_t frame, int32_t count)
    {
        for (int ch = 0; ch < c_.channels; ++ch) {
            const Buffer& source = F::Channel(whole_, ch);
            for (int32_t k = 0; k < count; ++k) {
                const int32_t f = std::clamp(frame + k, -16, kSampleFrames + 15);
                std::memcpy(RingFrame(ch, ringIndex + k), source.DataStart() + std::ptrdiff_t(f) * F::kBytesPerSample,
                            F::kBytesPerSample);
            }
        }
    }

    // What the stream thread does for a pending record: the first fill (the preload with its
    // guard, then the rest of the ring), or every quarter whose wanted differs from loaded.
    void Serve()
    {
        ++serves_;
        if (record_.requestPending.load() == 0)
            return;
        if (record_.started.load() == 0) {
            const int32_t head = streamed_.BufferFrames();
            for (int ch = 0; ch < c_.channels; ++ch)
                std::memcpy(RingFrame(ch, -16), F::Channel(streamed_, ch).blockStart,
                            size_t(16 + std::min(head, 4 * quarter_)) * F::kBytesPerSample);
            for (int k = 0; k < 4; ++k) {
                const int32_t frame = c_.preloadStart + k * quarter_;
                const int32_t from = std::max(0, std::min(head - k * quarter_, quarter_));
                CopyFrames(k * quarter_ + from, frame + from, quarter_ - from);
                record_.wanted[k] = frame;
                record_.loaded[k] = frame;
            }
            record_.started = 1;
        } else {
            for (int k = 0; k < 4; ++k) {
                const int32_t frame = record_.wanted[k];
                if (frame == record_.loaded[k])
                    continue;
                CopyFrames(k * quarter_, frame, quarter_);
                record_.loaded[k] = frame;
            }
        }
        record_.requestPending = 0;
        request_ = 0;
    }

    // One block of both voices; false once the streamed one ran out (its block is not compared).
    bool Block(int32_t block, bool checkEqual = true)
    {
        const int32_t n = c_.blockFrames;
        ResampleIo ioA;
        ResampleIo ioB;
        ioA.out[0] = outA_[0].data();
        ioA.out[1] = outA_[1].data();
        ioB.out[0] = outB_[0].data();
        ioB.out[1] = outB_[1].data();
        ioA.vector = ioB.vector = c_.vector;
        if (c_.pitchBuffer) {
            for (int32_t t = 0; t < n; ++t)
                pitchA_[size_t(t)] = pitchB_[size_t(t)] = 1.0f + 0.4f * std::sin(0.002f * float(block * n + t));
            ioA.pitch = pitchA_.data();
            ioB.pitch = pitchB_.data();
            if (c_.follower) {
                ioA.follower = &followerA_;
                ioB.follower = &followerB_;
                ioA.followerFirst = ioB.followerFirst = block % 2 == 0;
            }
        }
        int32_t made = n;
        StreamedLoop(a_, Channels<Buffer>(streamed_), ioA, made, signals_);
        int32_t reference = n;
        ResampleLoop(b_, Channels<Buffer>(whole_), ioB, reference);
        lastMade_ = made;
        if (underrun_.load() != 0)
            return false;
        if (checkEqual) {
            EXPECT_EQ(made, reference) << c_.name << " block " << block;
            for (int ch = 0; ch < c_.channels; ++ch)
                for (int32_t t = 0; t < made; ++t)
                    if (std::memcmp(&outA_[ch][size_t(t)], &outB_[ch][size_t(t)], sizeof(float)) != 0) {
                        ADD_FAILURE() << c_.name << " block " << block << " channel " << ch << " frame " << t << ": "
                                      << outA_[ch][size_t(t)] << " vs " << outB_[ch][size_t(t)];
                        return false;
                    }
            EXPECT_EQ(a_.position, b_.position) << c_.name << " block " << block;
            EXPECT_EQ(a_.fraction, b_.fraction) << c_.name << " block " << block;
            EXPECT_EQ(a_.releaseState, b_.releaseState) << c_.name << " block " << block;
        }
        if (c_.serve)
            Serve();
        return true;
    }

    // The streamed voice alone, without pitch modulation; the frames it made.
    int32_t RenderStreamed(int32_t frames)
    {
        ResampleIo io;
        io.out[0] = outA_[0].data();
        io.out[1] = outA_[1].data();
        StreamedLoop(a_, Channels<Buffer>(streamed_), io, frames, signals_);
        return frames;
    }

    // The streamed voice alone under the given per-frame pitch factors; the frames it made.
    int32_t RenderStreamedPitched(int32_t frames, float* pitch)
    {
        ResampleIo io;
        io.out[0] = outA_[0].data();
        io.out[1] = outA_[1].data();
        io.pitch = pitch;
        StreamedLoop(a_, Channels<Buffer>(streamed_), io, frames, signals_);
        return frames;
    }

    // Runs the case; answers the block at which the voice ran out, or -1.
    int32_t Run()
    {
        for (int32_t block = 0; block < c_.blocks; ++block) {
            if (!Block(block))
                return underrun_.load() != 0 ? block : -2;
            if (b_.releaseState == 2)
                break;
        }
        return -1;
    }

    Voice a_;
    Voice b_;
    StreamVoice record_;
    std::atomic<uint8_t> request_{0};
    std::atomic<uint8_t> underrun_{0};
    StreamSignals signals_;
    std::vector<float> outA_[2];
    std::vector<float> outB_[2];
    int32_t lastMade_ = 0;
    int32_t quarter_ = 0;
    int serves_ = 0;

private:
    void Start(Voice& voice, SampleData& sample, LoopRecord (&loops)[kLoopTableSize])
    {
        TestVoiceSetup setup;
        setup.pitch = c_.pitch;
        StartTestVoice(voice, sample, loops, setup);
        voice.position = c_.preloadStart + c_.startOffset;
        if (c_.loopStart >= 0) {
            loops[0] = LoopRecord{};
            loops[0].start = c_.loopStart;
            loops[0].length = c_.loopLength;
            loops[0].count = c_.loopCount;
            loops[0].mode = 3;
            // After a counted loop a second one plays on.
            loops[1] = LoopRecord{};
            loops[1].start = c_.loopStart + 9000;
            loops[1].length = 4000;
            loops[1].mode = 3;
            voice.loopSlot = 0;
            voice.loopStart = c_.loopStart;
            voice.loopLength = std::max(c_.loopLength, 4);
            voice.loopCount = c_.loopCount;
        }
    }

    StreamCase c_;
    SampleData whole_;
    SampleData streamed_;
    LoopRecord loopsA_[kLoopTableSize];
    LoopRecord loopsB_[kLoopTableSize];
    std::vector<float> pitchA_;
    std::vector<float> pitchB_;
    EchoFollower followerA_;
    EchoFollower followerB_;
};

template <class Buffer>
class StreamedRender : public ::testing::Test
{
protected:
    PrivateHeapScope heap_;
};

using BufferTypes = ::testing::Types<SampleBuffer16, SampleBuffer24, SampleBufferFloat>;
TYPED_TEST_SUITE(StreamedRender, BufferTypes);

// The cases that play in time: every output frame, position and fraction equals the whole
// sample's, in both kernel forms.
TYPED_TEST(StreamedRender, PlaysBitForBitWhileDataIsInTime)
{
    std::vector<StreamCase> cases;
    auto add = [&cases](StreamCase c) {
        cases.push_back(c);
        c.vector = true;
        c.name += " (vector)";
        cases.push_back(c);
    };
    {
        StreamCase c;
        c.name = "unity step across the ring's end, stereo";
        add(c);
    }
    {
        StreamCase c;
        c.name = "mono at pitch 1.4983";
        c.channels = 1;
        c.pitch = 1.4983f;
        add(c);
    }
    {
        StreamCase c;
        c.name = "pitch 0.7937 from a preload that holds a quarter";
        c.pitch = 0.7937f;
        c.preloadBytes = 24576;
        add(c);
    }
    {
        StreamCase c;
        c.name = "pitch buffer sweep";
        c.pitchBuffer = true;
        add(c);
    }
    {
        StreamCase c;
        c.name = "a follower on the pitch (channel 1 steps by what channel 0 left)";
        c.pitchBuffer = true;
        c.follower = true;
        add(c);
    }
    {
        StreamCase c;
        c.name = "endless loop over several quarters";
        c.pitch = 2.0f;
        c.loopStart = 7000;
        c.loopLength = 20000;
        c.blocks = 200;
        add(c);
    }
    {
        StreamCase c;
        c.name = "counted loop, then the next slot";
        c.pitch = 2.9966f;
        c.loopStart = 5000;
        c.loopLength = 9000;
        c.loopCount = 2;
        c.blocks = 200;
        add(c);
    }
    {
        StreamCase c;
        c.name = "a preload from frame 3000, started a frame after it";
        c.pitch = 0.5f;
        c.preloadStart = 3000;
        c.startOffset = 1;
        add(c);
    }
    {
        StreamCase c;
        c.name = "to the sample's end";
        c.pitch = 2.0f;
        c.blocks = 100;
        add(c);
    }
    for (const StreamCase& c : cases) {
        StreamedPair<TypeParam> pair(c);
        EXPECT_EQ(pair.Run(), -1) << c.name;
        EXPECT_EQ(pair.underrun_.load(), 0) << c.name;
    }
}

// Data that is late: the voice plays what it has bit for bit, then fades over one call from 1.0
// and ends with the underrun flag. Among them the cases the end-of-call check alone misses: a
// call that crosses more than a quarter (pitch 8 on a 24576-byte ring), a loop shorter than a
// quarter and a loop end in the first frames of a quarter.
TYPED_TEST(StreamedRender, LateDataFadesWithoutPlayingStaleFrames)
{
    std::vector<StreamCase> cases;
    {
        StreamCase c;
        c.name = "never served: the preload runs out";
        c.serve = false;
        c.pitch = 1.4983f;
        c.blocks = 200;
        c.lateExpected = true;
        cases.push_back(c);
    }
    {
        StreamCase c;
        c.name = "pitch 8 on a 24576-byte ring";
        c.pitch = 8.0f;
        c.ringBytes = 24576;
        c.preloadBytes = 24576;
        c.blocks = 100;
        c.lateExpected = true;
        cases.push_back(c);
    }
    for (int32_t quarterShare : {3, 0}) {
        StreamCase c;
        const int32_t quarter = (24576 / 4) / (FormatOfT<TypeParam>::kBytesPerSample * 2);
        c.ringBytes = 24576;
        c.preloadBytes = 24576;
        c.pitch = 1.4983f;
        c.blocks = 120;
        if (quarterShare == 3) {
            c.name = "a loop shorter than a quarter";
            c.loopStart = 3 * quarter + 100;
            c.loopLength = quarter / 2;
        } else {
            c.name = "a loop end in the first frames of a quarter";
            c.loopStart = 2 * quarter + 300;
            c.loopLength = 5 * quarter + 2 - c.loopStart;
        }
        cases.push_back(c);
    }
    for (const StreamCase& c : cases) {
        StreamedPair<TypeParam> pair(c);
        const int32_t late = pair.Run();
        if (c.lateExpected) {
            ASSERT_GE(late, 0) << c.name;
        }
        if (late < 0) {
            EXPECT_EQ(late, -1) << c.name;
            continue;
        }
        // Run() compared every block before this one; the late block itself is a fade of what
        // was made from frames in memory.
        EXPECT_EQ(pair.a_.releaseState, 2) << c.name;
        EXPECT_EQ(pair.underrun_.load(), 1) << c.name;
        for (int32_t t = 0; t < pair.lastMade_; ++t) {
            const float g = 1.0f - float(t) / 512.0f;
            ASSERT_EQ(pair.outA_[0][size_t(t)], pair.outB_[0][size_t(t)] * g) << c.name << " frame " << t;
        }
    }
}

// The request rules of a segment end: before the ring has started every call asks; a call that
// ends 0 to 3 frames into a quarter asks for nothing; fresh starts read the guard until a
// segment advances 8 frames.
TYPED_TEST(StreamedRender, RequestsAndTheFreshStart)
{
    StreamCase c;
    c.name = "requests";
    c.serve = false;
    {
        StreamedPair<TypeParam> pair(c);
        pair.Block(0);
        EXPECT_EQ(pair.record_.requestPending.load(), 1);
        EXPECT_EQ(pair.request_.load(), 1);
        EXPECT_EQ(pair.record_.atRingStart.load(), 0);
    }
    {
        c.blockFrames = 7;
        StreamedPair<TypeParam> seven(c);
        seven.Block(0);
        EXPECT_EQ(seven.record_.atRingStart.load(), 1) << "7 frames";
        c.blockFrames = 8;
        StreamedPair<TypeParam> eight(c);
        eight.Block(0);
        EXPECT_EQ(eight.record_.atRingStart.load(), 0) << "8 frames";
    }
    {
        // Served once, then positioned 0..3 frames into quarter 2 and 4 frames in.
        c.blockFrames = 512;
        StreamedPair<TypeParam> pair(c);
        pair.Block(0);
        pair.Serve();
        for (int32_t into : {0, 3, 4}) {
            pair.record_.requestPending = 0;
            pair.a_.position = 2 * pair.quarter_ + into - 1;
            pair.a_.fraction = 0.0f;
            pair.RenderStreamed(1);
            EXPECT_EQ(pair.record_.requestPending.load(), into >= 4 ? 1 : 0) << into;
        }
        // Four frames into quarter 2: the first half is wanted for what follows.
        EXPECT_EQ(pair.record_.wanted[0].load(), 4 * pair.quarter_);
        EXPECT_EQ(pair.record_.wanted[1].load(), 5 * pair.quarter_);
    }
}

// Per-frame pitch factors far beyond any tuning (a strong envelope, an overflowed product, not a
// number) hold each step to the most a read moves per frame: the streamed reads stay inside the
// ring and its guard (the sanitizers check them) and every output is a finite sample value.
TYPED_TEST(StreamedRender, HugePitchFactorsReadInsideTheRing)
{
    StreamCase c;
    c.name = "huge pitch";
    c.loopStart = 7000;
    c.loopLength = 20000;
    for (float factor : {6600.0f, 1.0e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(factor);
        StreamedPair<TypeParam> pair(c);
        pair.Block(0, false);
        pair.Serve();
        std::vector<float> pitch(512);
        for (int32_t block = 1; block < 12; ++block) {
            std::fill(pitch.begin(), pitch.end(), factor);
            const int32_t made = pair.RenderStreamedPitched(512, pitch.data());
            for (int ch = 0; ch < c.channels; ++ch)
                for (int32_t t = 0; t < made; ++t)
                    ASSERT_TRUE(std::fabs(pair.outA_[ch][size_t(t)]) <= 4.0f)
                        << "block " << block << " channel " << ch << " frame " << t << ": " << pair.outA_[ch][size_t(t)];
            pair.Serve();
        }
    }
}

// A loop record shorter than 4 frames plays a loop of 4.
TYPED_TEST(StreamedRender, ShortLoopRecordPlaysFourFrames)
{
    StreamCase c;
    c.name = "short loop";
    c.loopStart = 1000;
    c.loopLength = 2;
    c.pitch = 1.4983f;
    StreamedPair<TypeParam> pair(c);
    LoopRecord* loops = const_cast<LoopRecord*>(pair.a_.loopTable);
    loops[0].changed = 1;
    const_cast<LoopRecord*>(pair.b_.loopTable)[0].changed = 1;
    for (int32_t block = 0; block < 8; ++block)
        ASSERT_TRUE(pair.Block(block));
    EXPECT_EQ(pair.a_.loopLength, 4);
    EXPECT_GE(pair.a_.position, 1000);
    EXPECT_LE(pair.a_.position, 1004 + 1);  // the last step may pass the loop end
}

// No allocation on either door in the streamed loop, over formats and modes.
TYPED_TEST(StreamedRender, AllocatesNothing)
{
    StreamCase c;
    c.name = "allocation";
    c.loopStart = 7000;
    c.loopLength = 20000;
    for (bool pitchBuffer : {false, true}) {
        c.pitchBuffer = pitchBuffer;
        c.pitch = pitchBuffer ? 1.2f : 1.0f;
        StreamedPair<TypeParam> pair(c);
        pair.Block(0, false);
        pair.Serve();
        int64_t news = 0;
        int64_t mallocs = 0;
        for (int32_t block = 1; block < 40; ++block) {
            AllocationAudit::Arm();
            MallocCount::Arm();
            pair.RenderStreamed(512);
            mallocs += MallocCount::Disarm();
            news += AllocationAudit::Disarm();
            // The stream side is not the audio thread: served outside the count.
            pair.Serve();
        }
        EXPECT_EQ(pair.underrun_.load(), 0);
        EXPECT_EQ(news, 0);
        EXPECT_EQ(mallocs, 0);
    }
}

} // namespace
} // namespace notara::test
