// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The streamed loop. A call reads `started` once: before the stream thread's first fill the
// reads go to the sample's preload buffers (the ring view's R is the frames they hold),
// afterwards to the record's rings. Segments end at the block end, the loop end or the play end
// like those of the resample loop, so a streamed voice steps and renders exactly as the same
// voice on the whole sample while its data is in time.
#include "engine/render/StreamedLoop.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Voice.h"
#include "engine/render/RenderFormat.h"
#include "engine/render/SampleKernels.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"
#include "modulation/core/EnvFollowModulator.h"
#include "samples/StreamVoice.h"

namespace {

constexpr float kUnityTolerance = 1e-6f;
constexpr int32_t kGuardFrames = 16;
// A segment ending this few frames into its quarter changes no request.
constexpr int64_t kQuarterMargin = 4;
// Frames a segment must advance before the reads may wrap around the ring's start.
constexpr int32_t kFreshStartFrames = 8;
constexpr int kMaxEmptySegments = 64;

int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int64_t Modulo(int64_t v, int64_t m)
{
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

bool LoopApplies(const Voice& voice, const LoopRecord& loop)
{
    return loop.mode >= 3 && int64_t(voice.loopStart) + voice.loopLength >= voice.startBound;
}

// Where the frames of a streamed voice are, and which of them may be read.
struct RingMap
{
    StreamVoice* record = nullptr;
    bool started = false;     // reads go to the ring, else to the preload
    bool atStart = false;     // indexes before 0 read the guard frames
    int64_t quarter = 0;      // Q; R = 4Q
    int64_t ring = 0;         // R
    int64_t preloadStart = 0;
    int64_t preloadFrames = 0;
    int64_t shift = 0;        // Q x quarterBase, plus R when negative

    void Rebase()
    {
        const int64_t base = record != nullptr ? record->quarterBase.load(std::memory_order_relaxed) : 0;
        shift = quarter * base;
        if (shift < 0)
            shift += ring;
    }

    int64_t Index(int64_t frame) const { return (started ? shift : 0) - preloadStart + frame; }

    // The frames the view of a segment holds: R, or the preload's.
    int64_t ViewFrames() const { return started ? ring : preloadFrames; }

    // The frame may be read: the preload holds it, or its ring quarter holds what the mapping
    // names (the guard before index 0 while the reads do not wrap there).
    bool Valid(int64_t frame) const
    {
        const int64_t index = Index(frame);
        if (index < 0 && atStart)
            return index >= -kGuardFrames;
        if (!started)
            return index >= 0 && index < preloadFrames;
        if (quarter <= 0)
            return false;
        const int64_t r = Modulo(index, ring);
        const int64_t holds = record->loaded[r / quarter].load(std::memory_order_acquire);
        return holds >= 0 && holds == frame - r % quarter;
    }

    // The first frame from `frame` to `last` that may not be read, or last + 1. Validity is
    // constant over a quarter, and the fifth quarter along is the first one again holding
    // other frames, so a few steps decide.
    int64_t FirstInvalid(int64_t frame, int64_t last) const
    {
        for (int step = 0; step < 7; ++step) {
            if (frame > last)
                return last + 1;
            if (!Valid(frame))
                return frame;
            const int64_t index = Index(frame);
            if (index < 0)
                frame -= index;  // past the guard to index 0
            else if (!started)
                frame += preloadFrames - index;
            else
                frame += quarter - Modulo(index, ring) % quarter;
        }
        return std::min(frame, last + 1);
    }
};

void Raise(StreamVoice& record, const StreamSignals& signals)
{
    record.requestPending.store(1, std::memory_order_release);
    if (signals.request != nullptr)
        signals.request->store(1, std::memory_order_release);
}

// The quarter requests after a segment: the other half of the ring for what follows, the loop
// start's quarters ahead of a wrap, and the next quarter of the current half when it does not
// hold what the voice reads next.
void UpdateRequests(const Voice& voice, RingMap& map, bool loopApplies, const StreamSignals& signals)
{
    StreamVoice* record = map.record;
    if (record == nullptr)
        return;
    if (!map.started) {
        Raise(*record, signals);
        return;
    }
    const int64_t q = map.quarter;
    const int64_t r = map.ring;
    const int64_t h = 2 * q;
    if (q <= 0)
        return;
    const int64_t pre = map.preloadStart;
    const int64_t quarterBase = record->quarterBase.load(std::memory_order_relaxed);
    const int64_t base = q * quarterBase;
    const int64_t ls = int64_t(voice.loopStart) - pre;
    const int64_t le = int64_t(voice.loopStart) + voice.loopLength - pre;
    const int64_t p = int64_t(voice.position) - pre;
    const int64_t pS = p - (p + base) % h;
    const int64_t leS = le - (le + base) % h;
    const int64_t lsS = ls - (ls + base) % h;
    const int64_t lsQ = ls - ls % q;
    const int64_t qp = (p % r) / q;
    const int64_t qle = (le % r) / q;
    int64_t qls = (ls % r) / q;
    const int64_t into = (p % r) - q * qp;
    if (into < kQuarterMargin)
        return;
    const int64_t a = Modulo(qp + quarterBase, 4);
    const int64_t b = Modulo(qle + quarterBase, 4);
    if (qls < 0)
        qls += 4;
    const int64_t half = a / 2;
    auto want = [record](int64_t k, int64_t frame) { record->wanted[k].store(Saturate(frame), std::memory_order_relaxed); };
    auto nextBase = [record](int64_t v) { record->nextQuarterBase.store(Saturate(v), std::memory_order_relaxed); };
    auto otherHalf = [&] {
        want(2 - 2 * half, pS + h + pre);
        want(3 - 2 * half, pS + h + q + pre);
    };

    if (!loopApplies || leS - pS > h) {
        otherHalf();
    } else {
        const int64_t d = Modulo(b - a, 4);
        if (lsS == pS) {
            if (leS == pS + h)
                otherHalf();
        } else if (!(leS == pS && lsS == pS - h)) {
            if (b % 2 == 1) {
                if (d < 2) {
                    want(2 - 2 * half, lsQ + pre);
                    want(3 - 2 * half, lsQ + q + pre);
                    nextBase(2 - 2 * half - qls);
                } else {
                    otherHalf();
                }
            } else if (d >= 2) {
                want(2 - 2 * half, pS + h + pre);
            } else if (d == 1) {
                want(2 * half, lsQ + pre);
                nextBase(2 * half - qls);
            } else {
                want(3 - 2 * half, lsQ + q + pre);
            }
        }
    }

    // The next quarter of the current half, read before any wrap: a wrap the rule above did
    // not foresee leaves it holding frames the mapping does not name there.
    if (a % 2 == 0 && into <= q - kQuarterMargin) {
        const int64_t quarterStart = int64_t(voice.position) - Modulo(map.Index(voice.position), r) % q;
        const int64_t next = quarterStart + q;
        const bool readFirst = !loopApplies || int64_t(voice.loopStart) + voice.loopLength > next;
        if (readFirst && record->loaded[a + 1].load(std::memory_order_relaxed) != next)
            want(a + 1, next);
    }

    for (int k = 0; k < 4; ++k) {
        if (record->wanted[k].load(std::memory_order_relaxed) != record->loaded[k].load(std::memory_order_relaxed)) {
            Raise(*record, signals);
            return;
        }
    }
}

// The per-frame reader with a follower on the pitch (channel 0): every output feeds the
// follower before the next frame's step is taken.
template <class Buffer>
void RingFollower(const RingView<Buffer>& ring, float* out, float* pitch, int32_t firstFrame, float& p, float step,
                  int32_t& count, int32_t limit, EnvFollowModulator& follower, float& cell, bool store)
{
    const float bound = PitchFactorBound(step);
    using F = FormatOfT<Buffer>;
    const int64_t r = ring.frameCount;
    const auto tap = [&ring, r](int64_t k) {
        const int64_t index = int64_t(ring.ringOffset) + k;
        if (index < 0 && ring.noWrapAtStart)
            return F::Fetch(ring.frame0, int32_t(std::max<int64_t>(index, -kGuardFrames)));
        return F::Fetch(ring.frame0, int32_t(Modulo(index, r)));
    };
    int32_t i = static_cast<int32_t>(p);
    int32_t k = 0;
    while (count >= 1 && i < limit) {
        const int32_t t = firstFrame + k;
        const float f = p - float(i);
        const float value = Lagrange4(tap(i - 2), tap(i - 1), tap(i), tap(i + 1), f + 1.0f);
        out[k] = value;
        cell = value;
        const float m = follower.FactorAt(t);
        pitch[t] = BoundPitchFactor(store ? m : m * pitch[t], bound);
        p = p + step * pitch[t];
        i = static_cast<int32_t>(p);
        --count;
        ++k;
    }
}

template <class Buffer>
const uint8_t* ChannelFrames(const RingMap& map, const Buffer* channels, int c)
{
    if (map.started)
        return c == 0 ? map.record->left : map.record->right;
    return channels[c].DataStart();
}

} // namespace

template <class Buffer>
void StreamedLoop(Voice& voice, const Buffer* channels, const ResampleIo& io, int32_t& frames,
                  const StreamSignals& signals)
{
    const int32_t wanted = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    frames = 0;
    if (voice.sample == nullptr || channels == nullptr || wanted == 0)
        return;
    const SampleData& sample = *voice.sample;
    const int32_t sampleFrames = sample.frames;
    const int channelCount = std::min(sample.channels, 2);
    const int32_t bytesPerSample = FormatOfT<Buffer>::kBytesPerSample;
    if (channelCount < 1 || sampleFrames < 1 || io.out[0] == nullptr ||
        (channelCount == 2 && io.out[1] == nullptr) || channels[0].DataStart() == nullptr ||
        (channelCount == 2 && channels[1].DataStart() == nullptr))
        return;

    RingMap map;
    StreamVoice* record = voice.streamVoice;
    if (record != nullptr && record->IsUsable() && (channelCount == 1 || record->right != nullptr))
        map.record = record;
    map.preloadStart = sample.preloadStart;
    map.preloadFrames = channels[0].FrameCount();
    if (map.record != nullptr) {
        map.quarter = (int64_t(map.record->ringBytes) >> 2) / (int64_t(bytesPerSample) * std::max(sample.channels, 1));
        map.ring = 4 * map.quarter;
        map.started = map.record->started.load(std::memory_order_acquire) != 0 && map.quarter > 0;
    }

    const bool pitchModulated = io.pitch != nullptr;
    if (io.follower != nullptr)
        io.follower->BindBlockBuffers();
    float followerCell = 0.0f;

    int32_t remaining = wanted;
    int32_t outputOffset = 0;
    int emptySegments = 0;
    bool stopped = false;  // a segment stopped before frames that are not in memory
    bool bounded = false;  // the pitch factors are held for boundedStep
    float boundedStep = 0.0f;
    for (;;) {
        const LoopRecord* loop = &voice.LoopAt(voice.loopSlot);
        if (loop->changed != 0)
            RereadLoopWindow(voice, *loop, sampleFrames);
        voice.position = std::max<int32_t>(voice.position, Saturate(map.preloadStart - (kGuardFrames - 1)));
        map.Rebase();
        map.atStart = map.record == nullptr || map.record->atRingStart.load(std::memory_order_relaxed) != 0;

        const float step = SegmentStep(voice, *loop);
        const bool interpolate = pitchModulated || std::fabs(step - 1.0f) > kUnityTolerance;
        // Held once per pass, and again when a loop's tuning changes the step.
        if (pitchModulated && (!bounded || step != boundedStep)) {
            BoundPitchFactors(io.pitch + outputOffset, remaining, step);
            bounded = true;
            boundedStep = step;
        }
        const bool active = LoopApplies(voice, *loop);
        const int64_t end = active ? int64_t(voice.loopStart) + voice.loopLength : int64_t(sampleFrames) + voice.endBound;
        const int64_t loopLimit = end - voice.position + 1;
        // Outputs i < limit read frames up to position + i + 1 (interpolating) or position + i - 1.
        const int64_t firstRead = interpolate ? int64_t(voice.position) - 1 : int64_t(voice.position);
        const int64_t bad = map.FirstInvalid(firstRead, int64_t(voice.position) + std::max<int64_t>(loopLimit, 0));
        const int64_t readLimit = interpolate ? bad - voice.position - 1 : bad - voice.position + 1;
        const int32_t limit = Saturate(std::min(loopLimit, readLimit));
        const bool cut = readLimit < loopLimit;

        const int64_t index = std::max<int64_t>(map.Index(voice.position), -kGuardFrames);
        const int64_t viewFrames = std::max<int64_t>(map.ViewFrames(), 1);
        const int32_t ringOffset = int32_t(index % viewFrames);

        const int32_t savedRemaining = remaining;
        int32_t count = remaining;
        int32_t i = 1;
        float x = 1.0f;
        for (int c = 0; c < channelCount; ++c) {
            const RingView<Buffer> ring{ChannelFrames(map, channels, c), int32_t(viewFrames), ringOffset, map.atStart};
            float* out = io.out[c] + outputOffset;
            count = savedRemaining;
            if (!interpolate) {
                i = 1;
                CopyRing(ring, out, i, count, limit, io.vector);
                continue;
            }
            x = 1.0f + voice.fraction;
            if (pitchModulated && io.follower != nullptr && c == 0) {
                io.follower->SetInputSignal(&followerCell);
                RingFollower(ring, out, io.pitch, outputOffset, x, step, count, limit, *io.follower, followerCell,
                             io.followerFirst);
            } else if (pitchModulated) {
                InterpolateCubicRing(ring, out, io.pitch + outputOffset, x, step, count, limit, io.vector);
            } else {
                InterpolateCubicRingFixed(ring, out, x, step, count, limit, io.vector);
            }
            i = static_cast<int32_t>(x);
        }

        // Segment end, with the last channel's values.
        if (i > kFreshStartFrames && map.record != nullptr)
            map.record->atRingStart.store(0, std::memory_order_relaxed);
        voice.position = Saturate(int64_t(voice.position) + i - 1);
        voice.fraction = interpolate ? x - float(i) : 0.0f;
        emptySegments = count == remaining ? emptySegments + 1 : 0;
        remaining = count;
        UpdateRequests(voice, map, active, signals);
        if (remaining < 1 || emptySegments >= kMaxEmptySegments)
            break;
        outputOffset = wanted - remaining;
        if (cut && i >= readLimit) {
            stopped = true;
            break;
        }
        loop = &voice.LoopAt(voice.loopSlot);
        if (!LoopApplies(voice, *loop) || voice.position < voice.loopStart)
            break;
        // A released key lets the voice leave an until_release loop at its end.
        if (loop->mode == 4 && voice.loopExit == 1) {
            voice.loopExit = 0;
            voice.preWrapPosition = voice.position;
            voice.AdvanceLoop();
            continue;
        }
        voice.inLoop = 1;
        bool advance = false;
        if (voice.loopCount > 0) {
            --voice.loopCount;
            advance = voice.loopCount == 0;
        }
        voice.preWrapPosition = voice.position;
        voice.position = Saturate(int64_t(voice.position) - voice.loopLength);
        if (map.record != nullptr)
            map.record->quarterBase.store(map.record->nextQuarterBase.load(std::memory_order_relaxed),
                                          std::memory_order_relaxed);
        if (advance)
            voice.AdvanceLoop();
    }

    const bool playedOut = !LoopApplies(voice, voice.LoopAt(voice.loopSlot)) &&
                           int64_t(voice.position) >= int64_t(sampleFrames) + voice.endBound;
    map.Rebase();
    if (!playedOut && (stopped || !map.Valid(voice.position))) {
        // Out of data: the call fades to silence and the voice ends.
        for (int c = 0; c < channelCount; ++c) {
            float* out = io.out[c];
            for (int32_t k = 0; k < wanted; ++k)
                out[k] *= 1.0f - float(k) / float(wanted);
        }
        voice.releaseState = 2;
        if (signals.underrun != nullptr)
            signals.underrun->store(1, std::memory_order_relaxed);
    }
    if (playedOut)
        voice.releaseState = 2;
    frames = wanted - remaining;
}

template void StreamedLoop<SampleBufferFloat>(Voice&, const SampleBufferFloat*, const ResampleIo&, int32_t&,
                                              const StreamSignals&);
template void StreamedLoop<SampleBuffer24>(Voice&, const SampleBuffer24*, const ResampleIo&, int32_t&,
                                           const StreamSignals&);
template void StreamedLoop<SampleBuffer16>(Voice&, const SampleBuffer16*, const ResampleIo&, int32_t&,
                                           const StreamSignals&);

void VoiceScratch::RenderStreamedFloat(Voice& voice, const SampleBufferFloat* channels, int32_t& frames,
                                       bool pitchModulated, EnvFollowModulator* follower, bool followerFirst)
{
    const ResampleIo io = ScratchResampleIo(*this, pitchModulated, false, false, follower, followerFirst);
    StreamedLoop(voice, channels, io, frames, streamSignals);
}
