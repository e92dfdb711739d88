// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The resample loop, one definition for the three sample formats. A pass runs segments; each
// segment sets up every channel from the same saved state (remaining frames, control index,
// control counter, crossfade gain, loop window and snap hints), picks the kernel of the channel's mode bits and renders up
// to the segment limit; the segment end then rebases the position and decides between block
// end, crossfade start and wrap. The plain modes without follower, crossfade or loop offsets go
// to the block kernels; every other mode runs the inline kernel below, which follows the same
// per-frame rules (Lagrange4, float position adds), so both give the same bits.
#include "engine/render/ResampleLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/Voice.h"
#include "engine/render/RenderFormat.h"
#include "engine/render/SampleKernels.h"
#include "engine/render/VoiceScratch.h"
#include "model/LoopRecord.h"
#include "modulation/core/EnvFollowModulator.h"

extern uint8_t sseEnabled;

namespace {

constexpr int32_t kMinLoopLength = 4;
constexpr uint32_t kControlMask = 31;  // one loop-window update per 32 output frames
constexpr float kUnityTolerance = 1e-6f;
// The lowest play position a segment reads from: the interpolator's first tap lies one frame
// before it, and 16 guard frames precede frame 0.
constexpr int32_t kLowestPosition = -15;
// Segments that render nothing (wraps of a position far past a moved loop end) end the pass
// after this many in a row, so a damaged window cannot hold the audio thread.
constexpr int kMaxEmptySegments = 64;

enum FollowerMode
{
    kNoFollower = 0,
    kFollowerMultiply = 1,
    kFollowerStore = 2
};

int32_t Saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool LoopApplies(const Voice& voice, const LoopRecord& loop)
{
    return loop.mode >= 3 && int64_t(voice.loopStart) + voice.loopLength >= voice.startBound;
}

// A record rewritten while the voice plays: its unmodulated side of the window is read again
// and fitted into the sample as a voice start fits it.
void RereadWindow(Voice& voice, const LoopRecord& loop, int32_t frames, bool keepStart, bool keepLength)
{
    const int64_t length = std::max(loop.length, kMinLoopLength);
    int64_t start = voice.direction > 0 ? int64_t(loop.start) : int64_t(frames) - loop.start - length;
    int64_t len = length;
    if (keepStart)
        start = voice.loopStart;
    if (keepLength)
        len = voice.loopLength;
    if (start >= frames)
        start = 0;
    if (start + len > frames)
        len = frames - start;
    start = std::clamp<int64_t>(start, 0, std::max(frames - 1, 0));
    const int64_t room = frames - start;
    len = std::clamp<int64_t>(len, std::min<int64_t>(kMinLoopLength, room), std::max<int64_t>(room, 0));
    if (!keepStart)
        voice.loopStart = int32_t(start);
    if (!keepLength)
        voice.loopLength = int32_t(len);
}

// Everything a channel's kernel reads and advances in one segment.
template <class Buffer>
struct ChannelSegment
{
    SampleView<Buffer> view;
    float* out = nullptr;          // output at the segment's first frame
    float* pitch = nullptr;        // pitch buffer at block frame 0 (indexed by t)
    int32_t firstFrame = 0;        // block index t of the segment's first frame
    int32_t remaining = 0;
    float p = 1.0f;
    int32_t i = 1;
    int32_t limit = 0;
    float step = 1.0f;             // the segment pitch
    float pitchBound = kMaxReadStep; // PitchFactorBound(step), for the factors a follower writes
    float gain = 0.0f;             // crossfade gain
    float gainStep = 0.0f;
    int32_t fadeDistance = 0;      // loopLength: the crossfade's second read lies this far back
    int32_t controlIndex = 0;
    const float* startOffsets = nullptr;
    const float* lengthOffsets = nullptr;
    EnvFollowModulator* follower = nullptr;
    float* followerCell = nullptr;
    Voice* voice = nullptr;
    int32_t frames = 0;            // sample frames, for the loop-window offsets
};

// The per-frame kernel of every mode; Offsets: 0 none, 1 start, 2 length, 3 both.
template <class Buffer, bool Interpolate, bool PitchBuffer, bool Reverse, int Follower, bool Crossfade,
          int Offsets>
void RunInline(ChannelSegment<Buffer>& s)
{
    using F = FormatOfT<Buffer>;
    const uint8_t* at = s.view.at;
    const auto tap = [at](int32_t k) { return Reverse ? F::Fetch(at, -k) : F::Fetch(at, k); };
    const auto read = [&tap](int32_t i, float f) {
        if constexpr (Interpolate)
            return Lagrange4(tap(i - 2), tap(i - 1), tap(i), tap(i + 1), f + 1.0f);
        else
            return tap(i - 1);
    };

    float p = s.p;
    int32_t i = s.i;
    float g = s.gain;
    int32_t k = 0;
    while (s.remaining >= 1 && i < s.limit) {
        const int32_t t = s.firstFrame + k;
        const float f = Interpolate ? p - float(i) : 0.0f;
        float value = read(i, f);
        if constexpr (Crossfade)
            value = (1.0f - g) * value + g * read(i - s.fadeDistance, f);
        s.out[k] = value;
        if constexpr (Follower != kNoFollower) {
            *s.followerCell = value;
            const float m = s.follower->FactorAt(t);
            s.pitch[t] = BoundPitchFactor(Follower == kFollowerMultiply ? m * s.pitch[t] : m, s.pitchBound);
        }
        if constexpr (Crossfade) {
            // The gain follows the distance travelled, so it reaches 1 at the loop end under any
            // pitch modulation.
            const float increment = PitchBuffer ? s.gainStep * s.step * s.pitch[t] : s.gainStep * s.step;
            g = std::clamp(g + increment, 0.0f, 1.0f);
        }
        if constexpr (Interpolate) {
            p = PitchBuffer ? p + s.step * s.pitch[t] : p + s.step;
            i = static_cast<int32_t>(p);
        } else {
            ++i;
        }
        if constexpr (Offsets != 0) {
            Voice& v = *s.voice;
            const uint32_t c = uint32_t(v.controlCounter);
            v.controlCounter = int32_t(c + 1);
            if ((c & kControlMask) == 0) {
                const int32_t index = s.controlIndex++;
                const int32_t so = (Offsets & 1) ? LoopWindowOffset(s.startOffsets[index], s.frames) : 0;
                const int32_t lo = (Offsets & 2) ? LoopWindowOffset(s.lengthOffsets[index], s.frames) : 0;
                if (v.xfadeActive == 0)
                    UpdateLoopWindow(v, LoopWindowKind(Offsets), so, lo);
            }
        }
        --s.remaining;
        ++k;
    }
    s.p = p;
    s.i = i;
    s.gain = g;
}

// The block kernels of the plain modes: unity copies and the four cubic readers.
template <class Buffer, bool Interpolate, bool PitchBuffer, bool Reverse>
void RunBlock(ChannelSegment<Buffer>& s, bool vector)
{
    if constexpr (!Interpolate) {
        int32_t i = s.i;
        if constexpr (Reverse)
            CopyReverse(s.view, s.out, i, s.remaining, s.limit);
        else if (vector)
            CopyForwardVector(s.view, s.out, i, s.remaining, s.limit);
        else
            CopyForward(s.view, s.out, i, s.remaining, s.limit);
        s.i = i;
    } else {
        // Without a pitch buffer s.pitch is null, and no offset may be applied to it.
        float* pitch = nullptr;
        if constexpr (PitchBuffer)
            pitch = s.pitch + s.firstFrame;
        if constexpr (Reverse) {
            if constexpr (PitchBuffer)
                InterpolateCubicReverse(s.view, s.out, pitch, s.p, s.step, s.remaining, s.limit);
            else
                InterpolateCubicReverseFixed(s.view, s.out, s.p, s.step, s.remaining, s.limit);
        } else if (vector) {
            if constexpr (PitchBuffer)
                InterpolateCubic<KernelForm::Vector>(s.view, s.out, pitch, s.p, s.step, s.remaining, s.limit);
            else
                InterpolateCubicFixed<KernelForm::Vector>(s.view, s.out, s.p, s.step, s.remaining, s.limit);
        } else {
            if constexpr (PitchBuffer)
                InterpolateCubic<KernelForm::Generic>(s.view, s.out, pitch, s.p, s.step, s.remaining, s.limit);
            else
                InterpolateCubicFixed<KernelForm::Generic>(s.view, s.out, s.p, s.step, s.remaining, s.limit);
        }
        s.i = static_cast<int32_t>(s.p);
    }
}

// Both channels of a stereo sample through the vector block kernel of the forward cubic
// readers, at the same positions: s is the first channel's segment, second/secondOut the second
// channel's view and output. Leaves s as the first channel's kernel alone would.
template <class Buffer>
void RunBlockPair(ChannelSegment<Buffer>& s, SampleView<Buffer> second, float* secondOut, bool pitchBuffer)
{
    const float* pitch = pitchBuffer ? s.pitch + s.firstFrame : nullptr;
    InterpolateCubicPair<KernelForm::Vector>(s.view, second, s.out, secondOut, pitch, s.p, s.step, s.remaining,
                                             s.limit);
    s.i = static_cast<int32_t>(s.p);
}

template <class Buffer, bool Interpolate, bool PitchBuffer, int Follower, bool Reverse, bool Crossfade>
void DispatchOffsets(ChannelSegment<Buffer>& s, int offsets, bool vector)
{
    switch (offsets) {
    case 0:
        if constexpr (Follower == kNoFollower && !Crossfade)
            RunBlock<Buffer, Interpolate, PitchBuffer, Reverse>(s, vector);
        else
            RunInline<Buffer, Interpolate, PitchBuffer, Reverse, Follower, Crossfade, 0>(s);
        break;
    case 1: RunInline<Buffer, Interpolate, PitchBuffer, Reverse, Follower, Crossfade, 1>(s); break;
    case 2: RunInline<Buffer, Interpolate, PitchBuffer, Reverse, Follower, Crossfade, 2>(s); break;
    default: RunInline<Buffer, Interpolate, PitchBuffer, Reverse, Follower, Crossfade, 3>(s); break;
    }
}

template <class Buffer, bool Reverse, bool Crossfade>
void DispatchPitch(ChannelSegment<Buffer>& s, bool interpolate, bool pitchBuffer, int follower, int offsets,
                   bool vector)
{
    if (!interpolate)
        DispatchOffsets<Buffer, false, false, kNoFollower, Reverse, Crossfade>(s, offsets, vector);
    else if (!pitchBuffer)
        DispatchOffsets<Buffer, true, false, kNoFollower, Reverse, Crossfade>(s, offsets, vector);
    else if (follower == kFollowerMultiply)
        DispatchOffsets<Buffer, true, true, kFollowerMultiply, Reverse, Crossfade>(s, offsets, vector);
    else if (follower == kFollowerStore)
        DispatchOffsets<Buffer, true, true, kFollowerStore, Reverse, Crossfade>(s, offsets, vector);
    else
        DispatchOffsets<Buffer, true, true, kNoFollower, Reverse, Crossfade>(s, offsets, vector);
}

} // namespace

float SegmentStep(const Voice& voice, const LoopRecord& loop)
{
    double pitch = double(voice.pitchRatio);
    pitch *= double(voice.tuneFactor);
    pitch *= double(voice.tune);
    pitch *= voice.inLoop != 0 ? double(loop.tuning) : 1.0;
    pitch *= voice.sample != nullptr ? voice.sample->pitchRatio : 1.0;
    return float(BoundReadStep(pitch));
}

float PitchFactorBound(float step)
{
    // A tiny step would allow an infinite factor, and 0 x infinity is not a number.
    return step > 0.0f ? std::min(kMaxReadStep / step, std::numeric_limits<float>::max()) : kMaxReadStep;
}

bool AllOnes(const float* values, int32_t count)
{
    int32_t k = 0;
    bool ones = true;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f);
    for (; k + 16 <= count && ones; k += 16) {
        const __m128 e0 = _mm_cmpeq_ps(_mm_loadu_ps(values + k), one);
        const __m128 e1 = _mm_cmpeq_ps(_mm_loadu_ps(values + k + 4), one);
        const __m128 e2 = _mm_cmpeq_ps(_mm_loadu_ps(values + k + 8), one);
        const __m128 e3 = _mm_cmpeq_ps(_mm_loadu_ps(values + k + 12), one);
        ones = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(e0, e1), _mm_and_ps(e2, e3))) == 15;
    }
#endif
    for (; k < count && ones; ++k)
        ones = values[k] == 1.0f;
    return ones;
}

void BoundPitchFactors(float* pitch, int32_t count, float step)
{
    const float bound = PitchFactorBound(step);
    int32_t k = 0;
#if defined(__SSE2__)
    // minps answers its second operand when either is not a number: the bound, as below.
    const __m128 top = _mm_set1_ps(bound);
    const __m128 zero = _mm_setzero_ps();
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps(pitch + k, _mm_max_ps(_mm_min_ps(_mm_loadu_ps(pitch + k), top), zero));
#endif
    for (; k < count; ++k)
        pitch[k] = BoundPitchFactor(pitch[k], bound);
}

void RereadLoopWindow(Voice& voice, const LoopRecord& loop, int32_t frames)
{
    RereadWindow(voice, loop, frames, false, false);
}

int32_t LoopWindowOffset(float value, int32_t frames)
{
    const double offset = std::trunc(double(value) * double(frames));
    if (!(offset == offset))
        return 0;
    return int32_t(std::clamp(offset, double(INT32_MIN), double(INT32_MAX)));
}

template <class Buffer>
void ResampleLoop(Voice& voice, const Buffer* channels, const ResampleIo& io, int32_t& frames)
{
    const int32_t wanted = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    frames = 0;
    if (voice.sample == nullptr || channels == nullptr)
        return;
    const SampleData& sample = *voice.sample;
    const int32_t sampleFrames = sample.frames;
    const int channelCount = std::min(sample.channels, 2);
    if (channelCount < 1 || sampleFrames < 1 || io.out[0] == nullptr ||
        (channelCount == 2 && io.out[1] == nullptr))
        return;

    const bool pitchModulated = io.pitch != nullptr;
    // Factors that are all exactly 1 (a vibrato at depth 0) step as the fixed step does, bit for
    // bit (step x 1 is the step, and the bound leaves 1 as it is): the fixed-step kernels read
    // them. The voice still interpolates as a modulated one does.
    const bool pitchVaries = pitchModulated && (io.follower != nullptr || !AllOnes(io.pitch, wanted));
    const bool startModulated = io.loopStartOffsets != nullptr;
    const bool lengthModulated = io.loopLengthOffsets != nullptr;
    // Two channels that may go through the pair kernel: no follower and no loop-window
    // modulation, whose per-frame work the block kernels leave out.
    const bool pairable =
        channelCount == 2 && io.vector && io.follower == nullptr && !startModulated && !lengthModulated;
    if (io.follower != nullptr)
        io.follower->BindBlockBuffers();
    float followerCell = 0.0f;

    int32_t remaining = wanted;
    int32_t outputOffset = 0;
    int emptySegments = 0;
    bool bounded = false;   // the pitch factors are held for boundedStep
    float boundedStep = 0.0f;
    for (;;) {
        // Segment head.
        const LoopRecord* loop = &voice.LoopAt(voice.loopSlot);
        if (voice.xfadeActive == 0 && loop->changed != 0)
            RereadWindow(voice, *loop, sampleFrames, startModulated, lengthModulated);
        if (voice.xfadeActive == 0 && voice.inLoop != 0 && voice.position < voice.loopStart)
            voice.position = voice.loopStart;
        if (voice.xfadeActive != 0) {
            const int64_t d = int64_t(voice.loopStart) + voice.loopLength - voice.position;
            if (d < 1)
                voice.xfadeActive = 0;
            else
                voice.xfadeStep = (1.0f - voice.xfadeGain) / float(d);
        }
        voice.position = std::max(voice.position, kLowestPosition);

        const int32_t savedRemaining = remaining;
        const int32_t savedCounter = voice.controlCounter;
        const float savedGain = voice.xfadeGain;
        // Ticks of one channel move the window; every channel starts the segment from the same
        // window and snap hints, so all of them render the same span.
        const int32_t savedLoopStart = voice.loopStart;
        const int32_t savedLoopLength = voice.loopLength;
        const int32_t savedHintStart = voice.snapHintStart;
        const int32_t savedHintEnd = voice.snapHintEnd;
        bool interpolate = false;
        // The pitch factors of the rest of the pass are held once, and again only when a loop's
        // tuning changes the step: a block of many short loops runs many segments.
        const float step = SegmentStep(voice, *loop);
        const float pitchBound = PitchFactorBound(step);
        if (pitchVaries && (!bounded || step != boundedStep)) {
            BoundPitchFactors(io.pitch + outputOffset, remaining, step);
            bounded = true;
            boundedStep = step;
        }
        ChannelSegment<Buffer> s;
        for (int c = 0; c < channelCount; ++c) {
            const Buffer& buffer = channels[c];
            s = ChannelSegment<Buffer>{};
            s.view = voice.direction < 0 ? ReverseView(buffer, voice.position)
                                         : ForwardView(buffer, voice.position);
            s.step = step;
            s.pitchBound = pitchBound;
            s.remaining = savedRemaining;
            s.controlIndex = 0;
            voice.controlCounter = savedCounter;
            voice.xfadeGain = savedGain;
            voice.loopStart = savedLoopStart;
            voice.loopLength = savedLoopLength;
            voice.snapHintStart = savedHintStart;
            voice.snapHintEnd = savedHintEnd;

            const bool reverse = voice.direction < 0;
            interpolate = pitchModulated || std::fabs(s.step - 1.0f) > kUnityTolerance;
            int follower = kNoFollower;
            if (pitchModulated && io.follower != nullptr && c == 0) {
                follower = io.followerFirst ? kFollowerStore : kFollowerMultiply;
                io.follower->SetInputSignal(&followerCell);
            }

            int offsets = 0;
            bool active = LoopApplies(voice, *loop);
            if (active && (startModulated || lengthModulated)) {
                offsets = (startModulated ? 1 : 0) | (lengthModulated ? 2 : 0);
                if (voice.xfadeActive == 0) {
                    const int32_t so = startModulated ? LoopWindowOffset(io.loopStartOffsets[0], sampleFrames) : 0;
                    const int32_t lo = lengthModulated ? LoopWindowOffset(io.loopLengthOffsets[0], sampleFrames) : 0;
                    UpdateLoopWindow(voice, LoopWindowKind(offsets), so, lo);
                    active = LoopApplies(voice, *loop);
                    if (!active)
                        offsets = 0;
                }
            }
            const bool crossfade = active && voice.xfadeActive != 0;

            const int64_t windowEnd = int64_t(voice.loopStart) + voice.loopLength;
            int64_t limit = (active ? windowEnd : int64_t(sampleFrames) + voice.endBound) - voice.position + 1;
            if (voice.xfadeActive == 0 && active && loop->alternating == 0) {
                const int64_t x = std::min({int64_t(loop->crossfade), int64_t(voice.loopLength),
                                            int64_t(voice.loopStart)});
                limit -= std::max<int64_t>(x, 0);
            }
            s.limit = int32_t(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX));
            s.p = interpolate ? 1.0f + voice.fraction : 1.0f;
            s.i = static_cast<int32_t>(s.p);
            s.out = io.out[c] + outputOffset;
            s.pitch = io.pitch;
            s.firstFrame = outputOffset;
            s.gain = voice.xfadeGain;
            s.gainStep = voice.xfadeStep;
            s.fadeDistance = voice.loopLength;
            s.startOffsets = io.loopStartOffsets;
            s.lengthOffsets = io.loopLengthOffsets;
            s.follower = io.follower;
            s.followerCell = &followerCell;
            s.voice = &voice;
            s.frames = sampleFrames;

            if (crossfade) {
                // No kernel reads backwards while crossfading: the segment renders nothing.
                if (!reverse)
                    DispatchPitch<Buffer, false, true>(s, interpolate, pitchVaries, follower, offsets, io.vector);
            } else if (reverse) {
                DispatchPitch<Buffer, true, false>(s, interpolate, pitchVaries, follower, offsets, io.vector);
            } else if (pairable && interpolate && offsets == 0) {
                // The block kernel for both channels: the second channel's segment would start
                // from the same state and window and step through the same positions.
                RunBlockPair(s, ForwardView(channels[1], voice.position), io.out[1] + outputOffset, pitchVaries);
                voice.xfadeGain = s.gain;
                break;
            } else {
                DispatchPitch<Buffer, false, false>(s, interpolate, pitchVaries, follower, offsets, io.vector);
            }
            voice.xfadeGain = s.gain;
        }

        // Segment end, with the last channel's values.
        voice.position = Saturate(int64_t(voice.position) + s.i - 1);
        voice.fraction = interpolate ? s.p - float(s.i) : 0.0f;
        emptySegments = s.remaining == remaining ? emptySegments + 1 : 0;
        remaining = s.remaining;
        if (remaining < 1 || emptySegments >= kMaxEmptySegments)
            break;
        outputOffset = wanted - remaining;
        loop = &voice.LoopAt(voice.loopSlot);
        if (!LoopApplies(voice, *loop) || voice.position < voice.loopStart)
            break;
        const int64_t windowEnd = int64_t(voice.loopStart) + voice.loopLength;
        // A released key lets the voice leave an until_release loop at its end: no crossfade
        // into the loop start, no wrap, and the next slot (or none) plays on from here.
        const bool leaving = loop->mode == 4 && voice.loopExit == 1;
        // A crossfade reads loopLength frames back: it starts only where that read lies inside
        // the sample, otherwise the loop wraps at once.
        if (!leaving && loop->alternating == 0 && loop->crossfade > 0 && voice.position > 0 && voice.xfadeActive == 0 &&
            windowEnd - voice.position > 0 && int64_t(voice.position) - voice.loopLength >= 0) {
            voice.xfadeActive = 1;
            voice.xfadeGain = 0.0f;
            continue;
        }
        voice.xfadeActive = 0;
        if (leaving) {
            voice.loopExit = 0;
            voice.preWrapPosition = voice.position;
            voice.AdvanceLoop();
            continue;
        }
        // Travelling backwards through an alternating loop: turn once more, leave at the end.
        if (loop->mode == 4 && voice.loopExit == 2)
            voice.loopExit = 1;
        voice.inLoop = 1;
        bool advance = false;
        if (voice.loopCount > 0) {
            --voice.loopCount;
            advance = voice.loopCount == 0;
        }
        voice.preWrapPosition = voice.position;
        if (loop->alternating != 0) {
            voice.direction = -voice.direction;
            voice.loopStart = Saturate(int64_t(sampleFrames) - windowEnd);
            const int32_t oldStart = voice.startBound;
            voice.startBound = Saturate(-int64_t(voice.endBound));
            voice.endBound = Saturate(-int64_t(oldStart));
            voice.position = Saturate(int64_t(sampleFrames) - voice.position + 1);
        } else {
            voice.position = Saturate(int64_t(voice.position) - voice.loopLength);
        }
        if (advance)
            voice.AdvanceLoop();
    }

    if (!LoopApplies(voice, voice.LoopAt(voice.loopSlot)) &&
        int64_t(voice.position) >= int64_t(sampleFrames) + voice.endBound)
        voice.releaseState = 2;
    frames = wanted - remaining;
}

template void ResampleLoop<SampleBufferFloat>(Voice&, const SampleBufferFloat*, const ResampleIo&, int32_t&);
template void ResampleLoop<SampleBuffer24>(Voice&, const SampleBuffer24*, const ResampleIo&, int32_t&);
template void ResampleLoop<SampleBuffer16>(Voice&, const SampleBuffer16*, const ResampleIo&, int32_t&);

ResampleIo ScratchResampleIo(const VoiceScratch& scratch, bool pitchModulated, bool loopStartModulated,
                             bool loopLengthModulated, EnvFollowModulator* follower, bool followerFirst)
{
    ResampleIo io;
    io.out[0] = scratch.audio[0];
    io.out[1] = scratch.audio[1];
    io.pitch = pitchModulated ? scratch.pitchBuffer : nullptr;
    io.loopStartOffsets = loopStartModulated ? scratch.auxBuffer1 : nullptr;
    io.loopLengthOffsets = loopLengthModulated ? scratch.auxBuffer2 : nullptr;
    io.follower = follower;
    io.followerFirst = followerFirst;
    io.vector = sseEnabled != 0;
    return io;
}

void VoiceScratch::ResampleFloat(Voice& voice, const SampleBufferFloat* channels, int32_t& frames,
                                 bool pitchModulated, bool loopStartModulated, bool loopLengthModulated,
                                 EnvFollowModulator* follower, bool followerFirst)
{
    const ResampleIo io = ScratchResampleIo(*this, pitchModulated, loopStartModulated, loopLengthModulated,
                                            follower, followerFirst);
    ResampleLoop(voice, channels, io, frames);
}
