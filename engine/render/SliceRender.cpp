// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/SliceRender.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SliceCursor.h"
#include "engine/core/Voice.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/VoiceScratch.h"
#include "engine/render_int/VoiceRenderInt.h"

extern uint8_t sseEnabled;

namespace {

int32_t SaturateToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One read phase of the slice reader: a local one-based position p over a view on the phase's
// start frame. The integer part i of p picks the frame: Unity reads frame start + i - 1,
// the interpolating kinds the cubic through frames start + i - 2 .. start + i + 1.
template <class Buffer, SliceStep Kind>
struct Phase
{
    using F = FormatOfT<Buffer>;

    SampleView<Buffer> view;
    float p;
    int32_t readable; // i must stay below this for the reads to stay inside the buffer

    Phase(const Buffer& buffer, int32_t start, float fraction)
    {
        view = ForwardView(buffer, start);
        p = 1.0f + (Kind == SliceStep::Unity ? 0.0f : fraction);
        const int32_t frames = buffer.frameCount;
        // Unity: frame start + i - 1 <= F + 15 and start >= -16. Interpolated: frame
        // start + i + 1 <= F + 15 and start + i - 2 >= -16 with i >= 1.
        const int64_t lowest = Kind == SliceStep::Unity ? -16 : -15;
        const int64_t top = Kind == SliceStep::Unity ? int64_t(frames) + 17 - start
                                                     : int64_t(frames) + 15 - start;
        readable = start < lowest ? 0 : SaturateToInt32(top);
    }

    // A phase limit counted from the phase's start (local positions below limit), held inside
    // the buffer.
    int32_t Limit(int64_t limit) const { return std::min(SaturateToInt32(limit), readable); }

    int32_t Index() const { return static_cast<int32_t>(p); }

    float Read(int32_t i) const
    {
        if constexpr (Kind == SliceStep::Unity)
            return F::Fetch(view.at, i - 1);
        else
            return kernel_detail::CubicForward<Buffer>(view.at, i, p - float(i));
    }

    // The step of output frame k.
    static float StepAt(const float* pitch, float step, int32_t k)
    {
        if constexpr (Kind == SliceStep::Pitched)
            return step * pitch[k];
        else if constexpr (Kind == SliceStep::Unity)
            return 1.0f;
        else
            return step;
    }

    void Advance(float s)
    {
        if constexpr (Kind == SliceStep::Unity)
            p = p + 1.0f;
        else
            p = p + s;
    }

    // Moves the frame and fraction on by what the phase read.
    void Rebase(int32_t& frame, float& fraction) const
    {
        const int32_t i = Index();
        frame = SaturateToInt32(int64_t(frame) + int64_t(i) - 1);
        if constexpr (Kind != SliceStep::Unity)
            fraction = p - float(i);
    }
};

template <class Buffer, SliceStep Kind, KernelForm Form>
void RenderBody(Phase<Buffer, Kind>& phase, float* out, const float* pitch, float step, int32_t& left,
                int32_t limit)
{
    if constexpr (Kind == SliceStep::Unity) {
        int32_t position = phase.Index();
        if constexpr (Form == KernelForm::Vector)
            CopyForwardVector(phase.view, out, position, left, limit);
        else
            CopyForward(phase.view, out, position, left, limit);
        phase.p = float(position);
    } else if constexpr (Kind == SliceStep::Pitched) {
        InterpolateCubic<Form>(phase.view, out, pitch, phase.p, step, left, limit);
    } else {
        InterpolateCubicFixed<Form>(phase.view, out, phase.p, step, left, limit);
    }
}

} // namespace

template <class Buffer, SliceStep Kind, KernelForm Form>
void RenderSliceChannel(SliceCursor& c, const Buffer& buffer, float* out, const float* pitch,
                        float step, int32_t& count)
{
    using P = Phase<Buffer, Kind>;
    if (count < 0)
        count = 0;
    const int32_t entryCount = count;
    float* const first = out;
    if (c.ended) {
        std::fill_n(out, count, 0.0f);
        count = 0;
        return;
    }
    c.AdoptRateIfUnset();
    const int32_t slotEnd = c.ScaledSliceEnd();
    const int32_t length = c.SliceLength();
    const int32_t fadeInSpan = std::min(c.fadeInLength, length);
    const int32_t fadeOutSpan = std::min(c.fadeOutLength, length);
    const float fadeInStep = 1.0f / float(fadeInSpan);
    const float fadeOutStep = 1.0f / float(fadeOutSpan);
    // Limits count frames from the phase's start; local positions start at 1 (+ fraction).
    constexpr int64_t plusOne = 1;
    int32_t written = 0; // frames of the current slice in this call

    // The current slice's own frames, at most to its slot end.
    if (!c.IsPastLastSlice()) {
        const int32_t allot =
            std::max<int32_t>(0, SaturateToInt32(std::min<int64_t>(count, int64_t(slotEnd) - c.timePos)));
        int32_t left = allot;
        auto finishPhase = [&](P& phase, int32_t before) {
            const int32_t made = before - left;
            c.timePos = SaturateToInt32(int64_t(c.timePos) + made);
            written += made;
            phase.Rebase(c.readFrame, c.readFraction);
        };
        {   // Fade-in.
            P phase(buffer, c.readFrame, c.readFraction);
            const int32_t limit = phase.Limit(
                std::max<int64_t>(0, int64_t(c.NextSliceStart()) - fadeOutSpan - c.readFrame) + plusOne);
            const int32_t before = left;
            while (left > 0 && c.fadeInGain < 1.0f) {
                const int32_t i = phase.Index();
                if (i >= limit)
                    break;
                const float s = P::StepAt(pitch, step, written + before - left);
                out[before - left] = c.fadeInGain * phase.Read(i);
                c.fadeInGain += s * fadeInStep;
                phase.Advance(s);
                --left;
            }
            out += before - left;
            finishPhase(phase, before);
        }
        {   // Body at full gain.
            P phase(buffer, c.readFrame, c.readFraction);
            int64_t limit = int64_t(c.NextSliceStart()) - fadeOutSpan - c.readFrame;
            if (c.sliceIndex >= c.LastSliceIndex() - 1) {
                // The table's last slice fades out within its scaled slot.
                const int32_t scaled = TruncToInt32Saturated(double(c.SliceStart()) - double(fadeOutSpan) +
                                                      double(length) * c.rate - double(c.readFrame));
                limit = std::min<int64_t>(limit, scaled);
            }
            const int32_t before = left;
            RenderBody<Buffer, Kind, Form>(phase, out, pitch != nullptr ? pitch + written : nullptr,
                                           step, left, phase.Limit(std::max<int64_t>(0, limit) + plusOne));
            out += before - left;
            finishPhase(phase, before);
        }
        {   // Fade-out.
            P phase(buffer, c.readFrame, c.readFraction);
            const int32_t limit =
                phase.Limit(std::max<int64_t>(0, int64_t(c.NextSliceStart()) - c.readFrame) + plusOne);
            const int32_t before = left;
            while (left > 0 && c.fadeOutGain > 0.0f) {
                const int32_t i = phase.Index();
                if (i >= limit)
                    break;
                const float s = P::StepAt(pitch, step, written + before - left);
                out[before - left] = c.fadeOutGain * phase.Read(i);
                c.fadeOutGain -= s * fadeOutStep;
                phase.Advance(s);
                --left;
            }
            out += before - left;
            finishPhase(phase, before);
        }
        if (c.IsLastSlice() && !c.HasActiveLoop() && (left > 0 || c.fadeOutGain <= 0.0f))
            c.ended = 1;
        count -= allot - left;
    }

    // The previous slice's tail under the current slice's first frames.
    if (c.sliceIndex > 0 && c.tailGain > 0.0f && c.fadeOutGain == 1.0f) {
        int32_t m = entryCount;
        if (!c.IsPastLastSlice())
            m = SaturateToInt32(std::min<int64_t>(m, int64_t(slotEnd) - c.timePos));
        P phase(buffer, c.tailFrame, c.tailFraction);
        const int32_t limit =
            phase.Limit(std::max<int64_t>(0, int64_t(c.SliceStart()) - c.tailFrame) + plusOne);
        for (int32_t k = 0; k < m; ++k) {
            const int32_t i = phase.Index();
            if (i >= limit || c.tailGain < 0.0f)
                break;
            const float s = P::StepAt(pitch, step, k);
            first[k] += c.tailGain * phase.Read(i);
            c.tailGain -= s * fadeOutStep;
            phase.Advance(s);
        }
        const bool stopped = phase.Index() >= limit || c.tailGain < 0.0f;
        if (c.IsPastLastSlice() && !c.HasActiveLoop() && stopped)
            c.ended = 1;
        phase.Rebase(c.tailFrame, c.tailFraction);
    }

    // The silent gap up to the slot end.
    while (c.timePos < slotEnd && count > 0) {
        *out++ = 0.0f;
        ++c.timePos;
        --count;
    }

    if (c.timePos < slotEnd)
        return;
    if (c.IsPastLastSlice() && !c.IsPastLoopEnd())
        return;
    c.NextSlice();
}

namespace {

template <class Buffer>
void RenderSliceForm(SliceCursor& cursor, const Buffer& buffer, float* out, const float* pitch,
                     float step, int32_t& count, SliceStep kind)
{
    const bool vector = sseEnabled != 0;
    switch (kind) {
    case SliceStep::Unity:
        if (vector)
            RenderSliceChannel<Buffer, SliceStep::Unity, KernelForm::Vector>(cursor, buffer, out, pitch,
                                                                              step, count);
        else
            RenderSliceChannel<Buffer, SliceStep::Unity, KernelForm::Generic>(cursor, buffer, out, pitch,
                                                                               step, count);
        break;
    case SliceStep::Fixed:
        if (vector)
            RenderSliceChannel<Buffer, SliceStep::Fixed, KernelForm::Vector>(cursor, buffer, out, pitch,
                                                                              step, count);
        else
            RenderSliceChannel<Buffer, SliceStep::Fixed, KernelForm::Generic>(cursor, buffer, out, pitch,
                                                                               step, count);
        break;
    case SliceStep::Pitched:
        if (vector)
            RenderSliceChannel<Buffer, SliceStep::Pitched, KernelForm::Vector>(cursor, buffer, out, pitch,
                                                                                step, count);
        else
            RenderSliceChannel<Buffer, SliceStep::Pitched, KernelForm::Generic>(cursor, buffer, out,
                                                                                 pitch, step, count);
        break;
    }
}

constexpr float kUnityTolerance = 1e-6f;

} // namespace

float PlaybackModeStep(const Voice& voice)
{
    float tuning = 1.0f;
    if (voice.inLoop != 0 && voice.loopTable != nullptr && voice.loopSlot >= 0 &&
        voice.loopSlot < kLoopTableSize)
        tuning = voice.loopTable[voice.loopSlot].tuning;
    const float step = tuning * voice.pitchRatio * voice.tuneFactor * voice.tune;
    return float(BoundReadStep(step));
}

const LoopRecord* PlaybackModeLoop(const Voice& voice)
{
    if (voice.loopTable == nullptr || voice.loopSlot < 0 || voice.loopSlot >= kLoopTableSize)
        return nullptr;
    const LoopRecord& loop = voice.loopTable[voice.loopSlot];
    if (loop.mode <= 2 || int64_t(voice.loopStart) + voice.loopLength < voice.startBound)
        return nullptr;
    return &loop;
}

template <class Buffer>
int32_t RenderSlicePath(VoiceScratch& scratch, Voice& voice, const Buffer* sources, int32_t n,
                        bool pitchModulated)
{
    auto& cursor = static_cast<SliceCursor&>(*voice.playbackObject);
    if (cursor.ended) {
        voice.releaseState = 2;
        return 0;
    }
    const float step = PlaybackModeStep(voice);
    const SliceStep kind = pitchModulated                                 ? SliceStep::Pitched
                           : std::fabs(step - 1.0f) <= kUnityTolerance ? SliceStep::Unity
                                                                          : SliceStep::Fixed;
    if (pitchModulated)
        BoundPitchFactors(scratch.pitchBuffer, n, step);
    const float* pitch = pitchModulated ? scratch.pitchBuffer : nullptr;
    const int channels = std::clamp(voice.sample->channels, 1, 2);
    int32_t left = n;
    for (int c = 0; c < channels; ++c) {
        // Both channels render the same span from the same cursor state; a 1-channel voice takes
        // no saved state, so a requested rate reaches it at slice boundaries.
        if (channels == 2) {
            if (c == 0)
                cursor.SaveState();
            else
                cursor.RestoreState();
        }
        left = n;
        RenderSliceForm(cursor, sources[c], scratch.audio[c], pitch, step, left, kind);
    }
    voice.position = cursor.readFrame;
    return n - left;
}

template int32_t RenderSlicePath<SampleBufferFloat>(VoiceScratch&, Voice&, const SampleBufferFloat*,
                                                    int32_t, bool);
template int32_t RenderSlicePath<SampleBuffer24>(VoiceScratch&, Voice&, const SampleBuffer24*, int32_t,
                                                 bool);
template int32_t RenderSlicePath<SampleBuffer16>(VoiceScratch&, Voice&, const SampleBuffer16*, int32_t,
                                                 bool);

// The named entries of the cursor.
void SliceCursor::CopyFloat(const SampleBufferFloat& buffer, float* out, int32_t& count)
{
    RenderSliceForm(*this, buffer, out, nullptr, 1.0f, count, SliceStep::Unity);
}
void SliceCursor::RenderFloat(const SampleBufferFloat& buffer, float* out, float step, int32_t& count)
{
    RenderSliceForm(*this, buffer, out, nullptr, step, count, SliceStep::Fixed);
}
void SliceCursor::RenderFloatModulated(const SampleBufferFloat& buffer, float* out, const float* pitch,
                                       float step, int32_t& count)
{
    RenderSliceForm(*this, buffer, out, pitch, step, count, SliceStep::Pitched);
}
void SliceCursor::Render24(const SampleBuffer24& buffer, float* out, float step, int32_t& count)
{
    RenderSliceForm(*this, buffer, out, nullptr, step, count, SliceStep::Fixed);
}
void SliceCursor::Render24Modulated(const SampleBuffer24& buffer, float* out, const float* pitch,
                                    float step, int32_t& count)
{
    RenderSliceForm(*this, buffer, out, pitch, step, count, SliceStep::Pitched);
}
void SliceCursor::Render16(const SampleBuffer16& buffer, float* out, float step, int32_t& count)
{
    RenderSliceForm(*this, buffer, out, nullptr, step, count, SliceStep::Fixed);
}
void SliceCursor::Render16Modulated(const SampleBuffer16& buffer, float* out, const float* pitch,
                                    float step, int32_t& count)
{
    RenderSliceForm(*this, buffer, out, pitch, step, count, SliceStep::Pitched);
}

template <class SampleBuffer>
void VoiceRenderInt<SampleBuffer>::CopySlices(SliceCursor& cursor, const Buffer& buffer, float* out,
                                              int32_t* remaining)
{
    if (remaining != nullptr)
        RenderSliceForm(cursor, buffer, out, nullptr, 1.0f, *remaining, SliceStep::Unity);
}

template void VoiceRenderInt<SampleBuffer24>::CopySlices(SliceCursor&, const SampleBuffer24&, float*,
                                                         int32_t*);
template void VoiceRenderInt<SampleBuffer16>::CopySlices(SliceCursor&, const SampleBuffer16&, float*,
                                                         int32_t*);

// The explicit kinds the tests and the benchmark call directly.
#define NOTARA_SLICE_CHANNEL(B, K, F)                                                              \
    template void RenderSliceChannel<B, SliceStep::K, KernelForm::F>(SliceCursor&, const B&, float*, \
                                                                     const float*, float, int32_t&);
#define NOTARA_SLICE_CHANNELS(B)                                                                   \
    NOTARA_SLICE_CHANNEL(B, Unity, Generic)                                                        \
    NOTARA_SLICE_CHANNEL(B, Unity, Vector)                                                         \
    NOTARA_SLICE_CHANNEL(B, Fixed, Generic)                                                        \
    NOTARA_SLICE_CHANNEL(B, Fixed, Vector)                                                         \
    NOTARA_SLICE_CHANNEL(B, Pitched, Generic)                                                      \
    NOTARA_SLICE_CHANNEL(B, Pitched, Vector)
NOTARA_SLICE_CHANNELS(SampleBufferFloat)
NOTARA_SLICE_CHANNELS(SampleBuffer24)
NOTARA_SLICE_CHANNELS(SampleBuffer16)
#undef NOTARA_SLICE_CHANNELS
#undef NOTARA_SLICE_CHANNEL
