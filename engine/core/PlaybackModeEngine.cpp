// Runs on the audio thread (reads, state) and under the edit lock (settings).
#include "engine/core/PlaybackModeEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "model/SliceList.h"
#include "samples/SampleData.h"

namespace {

// The rising edge of a grain window, sin^2(pi/2 u) for u in 0..1, at 256 steps with one guard.
struct EdgeTable
{
    static constexpr int kSteps = 256;
    EdgeTable()
    {
        for (int i = 0; i <= kSteps + 1; ++i) {
            const double u = std::min(1.0, double(i) / kSteps);
            const double s = std::sin(1.5707963267948966 * u);
            values[i] = float(s * s);
        }
    }
    float At(float u) const
    {
        const float x = std::clamp(u, 0.0f, 1.0f) * float(kSteps);
        const int i = int(x);
        return values[i] + (values[i + 1] - values[i]) * (x - float(i));
    }
    float values[kSteps + 2];
};

// Built when the library loads, never on the audio thread.
const EdgeTable g_edge;

// Longest grain in output frames (about 1.5 s at 44.1 kHz), and the largest read step a frame
// may take from the driver's positions.
constexpr float kMaxGrainFrames = 65536.0f;
constexpr double kMaxReadStep = 64.0;
// The DC filter's pole: a corner of about 20 Hz at 44.1 kHz.
constexpr float kDcPole = 0.997f;

template <class Buffer>
float Tap(const Buffer& buffer, int64_t i)
{
    return i >= 0 && i < buffer.FrameCount() ? buffer.SampleAt(int32_t(i)) : 0.0f;
}

// The source at a fractional frame: cubic (Catmull-Rom) or linear; silence outside the frames.
template <class Buffer>
float SourceAt(const Buffer& buffer, double position, bool cubic)
{
    const double floor = std::floor(position);
    if (!(floor > -4.0 && floor < double(buffer.FrameCount()) + 4.0))
        return 0.0f;
    const int64_t i = int64_t(floor);
    const float t = float(position - floor);
    float a, b, c, d;
    if (i >= 1 && i + 2 < buffer.FrameCount()) {
        const int32_t k = int32_t(i);
        a = buffer.SampleAt(k - 1);
        b = buffer.SampleAt(k);
        c = buffer.SampleAt(k + 1);
        d = buffer.SampleAt(k + 2);
    } else {
        a = Tap(buffer, i - 1);
        b = Tap(buffer, i);
        c = Tap(buffer, i + 1);
        d = Tap(buffer, i + 2);
    }
    if (!cubic)
        return b + (c - b) * t;
    const float c1 = 0.5f * (c - a);
    const float c2 = a - 2.5f * b + 2.0f * c - 0.5f * d;
    const float c3 = 0.5f * (d - a) + 1.5f * (b - c);
    return ((c3 * t + c2) * t + c1) * t + b;
}

} // namespace

PlaybackModeEngine::PlaybackModeEngine(int32_t type)
{
    typeCode = type;
    SaveState();
}

void PlaybackModeEngine::UpdateSpeed()
{
    modulatedGrainSpeed = std::min(grainSpeed * std::pow(4.0, grainSpeedMod), 8.0);
}

void PlaybackModeEngine::SetSource(double periodFrames, double unityStep, double endFrame)
{
    sourcePeriod = std::isfinite(periodFrames) && periodFrames >= 2.0 ? periodFrames : 0.0;
    unitStep = std::isfinite(unityStep) && unityStep > 0.0 ? unityStep : 1.0;
    sourceEnd = std::isfinite(endFrame) && endFrame >= 0.0 ? endFrame : -1.0;
}

int32_t PlaybackModeEngine::FramesAvailable(int32_t)
{
    // The loop counts while the play position comes up to its end (and once it has passed it,
    // until the restart); a voice that starts behind the loop plays to the end of the source.
    const bool toLoop = grainLoopOn != 0 && grainLoopEnd > grainLoopStart &&
                        (playPosition < grainLoopEnd || state.loopBound != 0);
    state.loopBound = toLoop ? 1 : 0;
    const double left = (toLoop ? std::min(grainLoopEnd, sourceEnd) : sourceEnd) - playPosition;
    if (sourceEnd < 0.0 && !toLoop)
        return 1; // the end is learnt from the buffer at the first read
    if (!(left > 0.0))
        return 0;
    const double advance = modulatedGrainSpeed * unitStep;
    if (!(advance > 1e-9))
        return INT32_MAX;
    const double frames = std::ceil(left / advance);
    return frames >= 2147483647.0 ? INT32_MAX : std::max(1, int32_t(frames));
}

bool PlaybackModeEngine::Refill(float, uint8_t& wrapped)
{
    wrapped = 0;
    const double length = grainLoopEnd - grainLoopStart;
    if (state.loopBound == 0 || grainLoopOn == 0 || !(length > 0.0) || playPosition < grainLoopEnd - 1e-9)
        return false;
    const double back = length * std::floor((playPosition - grainLoopStart) / length);
    playPosition -= back;
    state.mark -= back;
    // The driver's read position starts again: the next frame takes the last step.
    state.haveLastRead = 0;
    wrapped = 1;
    return true;
}

void PlaybackModeEngine::StartGrain(double readStep)
{
    GrainState& s = state;
    const bool first = s.started == 0;
    s.started = 1;
    Grain grain;
    grain.fadeIn = first ? 0 : 1;
    double hop;
    if (PitchGrain()) {
        const double periodFrames = sourcePeriod > 0.0 ? sourcePeriod : double(period) * unitStep;
        // The mark a whole number of periods from the last one, nearest to the play position.
        double start = playPosition;
        if (!first)
            start = s.mark + std::nearbyint((playPosition - s.mark) / periodFrames) * periodFrames;
        s.mark = start;
        const double spacing = double(period) / std::max(modValue, 1e-3);
        double length = 2.0 * periodFrames / std::max(readStep, 1e-3);
        // At most kMaxGrains overlap; a high note gets shorter grains.
        length = std::min(length, double(kMaxGrains) * spacing);
        grain.length = float(std::clamp(length, 4.0, double(kMaxGrainFrames)));
        grain.edge = grain.length * 0.5f;
        // The Hann windows of correlated grains add up to length / (2 spacing) on average.
        grain.gain = float(std::min(1.0, 2.0 * spacing / double(grain.length)));
        grain.read = start;
        hop = double(period);
    } else {
        const double length = std::clamp(double(grainFrames) * modValue, 8.0, double(kMaxGrainFrames));
        const double share = std::clamp(double(smooth), 0.0, 1.0);
        const double edge = std::max(length * share * 0.5, std::min(length * 0.5, 32.0));
        double start = playPosition;
        if (!first && sourcePeriod > 0.0)
            start = s.mark + std::nearbyint((playPosition - s.mark) / sourcePeriod) * sourcePeriod;
        s.mark = start;
        grain.length = float(length);
        grain.edge = float(edge);
        grain.gain = 1.0f;
        grain.read = start;
        hop = length - edge;
        modulatedGrainFrames = float(length);
    }
    grain.inverseEdge = grain.edge > 0.0f ? 1.0f / grain.edge : 0.0f;
    // A free slot, else the grain nearest its end gives way.
    int slot = 0;
    float mostDone = -1.0f;
    for (int g = 0; g < kMaxGrains; ++g) {
        const Grain& other = s.grains[g];
        if (other.length <= 0.0f) {
            slot = g;
            break;
        }
        const float done = other.age / other.length;
        if (done > mostDone) {
            mostDone = done;
            slot = g;
        }
    }
    s.grains[slot] = grain;
    s.untilNextGrain += hop;
    if (s.untilNextGrain <= 0.0)
        s.untilNextGrain = hop;
}

void PlaybackModeEngine::Advance(double step)
{
    GrainState& s = state;
    const double readStep = step * unitStep;
    for (Grain& grain : s.grains) {
        if (grain.length <= 0.0f)
            continue;
        grain.read += readStep;
        grain.age += 1.0f;
        if (grain.age >= grain.length)
            grain.length = 0.0f;
    }
    // tempo_grain: the newest grain's continuation, where the next grain joins in phase.
    if (!PitchGrain())
        s.mark += readStep;
    playPosition += modulatedGrainSpeed * unitStep;
    s.untilNextGrain -= PitchGrain() ? std::clamp(modValue, 1e-3, 64.0) : 1.0;
    if (s.untilNextGrain <= 0.0)
        StartGrain(readStep);
}

template <class Buffer>
float PlaybackModeEngine::Mix(const Buffer& buffer) const
{
    const bool cubic = hiQuality != 0;
    float sum = 0.0f;
    for (const Grain& grain : state.grains) {
        if (grain.length <= 0.0f)
            continue;
        float window = 1.0f;
        if (grain.age < grain.edge && grain.fadeIn != 0)
            window = g_edge.At(grain.age * grain.inverseEdge);
        else if (grain.age > grain.length - grain.edge)
            window = g_edge.At((grain.length - grain.age) * grain.inverseEdge);
        sum += window * grain.gain * SourceAt(buffer, grain.read, cubic);
    }
    return sum;
}

template <class Buffer>
float PlaybackModeEngine::Synthesize(const Buffer& buffer, double position)
{
    GrainState& s = state;
    if (sourceEnd < 0.0)
        sourceEnd = double(buffer.FrameCount());
    // Each read but a note's first moves the grains on by one output frame, at the step the
    // driver took since the last read (after a restart of the source: the last step).
    double step = s.lastStep;
    if (s.started == 0) {
        StartGrain(step * unitStep);
    } else {
        const double moved = position - s.lastRead;
        if (s.haveLastRead != 0 && moved >= 0.0 && moved <= kMaxReadStep)
            step = moved;
        Advance(step);
    }
    s.lastRead = position;
    s.lastStep = step;
    s.haveLastRead = 1;
    float out = Mix(buffer);
    if (typeCode == kPitchGrainDc) {
        const float y = out - dc[0].input + kDcPole * dc[0].output;
        dc[0].input = out;
        dc[0].output = y;
        out = y;
    }
    return out;
}

float PlaybackModeEngine::ReadFrame(const SampleBufferFloat& buffer, int32_t position)
{
    return Synthesize(buffer, double(position));
}

float PlaybackModeEngine::ReadFrame(const SampleBuffer24& buffer, int32_t position)
{
    return Synthesize(buffer, double(position));
}

float PlaybackModeEngine::ReadFrame(const SampleBuffer16& buffer, int32_t position)
{
    return Synthesize(buffer, double(position));
}

float PlaybackModeEngine::ReadFrameAt(const SampleBufferFloat& buffer, double position)
{
    return Synthesize(buffer, position);
}

float PlaybackModeEngine::ReadFrameAt(const SampleBuffer24& buffer, double position)
{
    return Synthesize(buffer, position);
}

float PlaybackModeEngine::ReadFrameAt(const SampleBuffer16& buffer, double position)
{
    return Synthesize(buffer, position);
}

void PlaybackModeEngine::NextChannel()
{
    std::swap(dc[0], dc[1]);
}

void PlaybackModeEngine::SetGrainLength(int32_t frames)
{
    grainFrames = frames;
}

void PlaybackModeEngine::SetPeriod(int32_t frames)
{
    period = frames < 1 ? 1 : frames;
}

void PlaybackModeEngine::Reset()
{
    playPosition = 0.0;
    modValue = 1.0;
    grainLoopStart = 0.0;
    grainLoopEnd = 0.0;
    grainLoopOn = 0;
    modulatedGrainSpeed = grainSpeed;
    grainSpeedMod = 0.0;
    grainFactor = formantFactor;
    modulatedGrainFrames = float(grainFrames);
    state = GrainState{};
    state.lastStep = PitchGrain() ? double(grainFactor) : 1.0;
    dc[0] = DcState{};
    dc[1] = DcState{};
    SaveState();
}

void PlaybackModeEngine::CopySettingsFrom(const PlaybackObject& other)
{
    if (other.typeCode != typeCode)
        return;
    const auto& engine = static_cast<const PlaybackModeEngine&>(other);
    grainSpeed = engine.grainSpeed;
    formantFactor = engine.formantFactor;
    grainFrames = engine.grainFrames;
    smooth = engine.smooth;
    hiQuality = engine.hiQuality;
    sliceSource = engine.sliceSource;
}

PlaybackObject* PlaybackModeEngine::CloneInto(void* place) const
{
    return new (place) PlaybackModeEngine(*this);
}

void PlaybackModeEngine::SaveState()
{
    saved = {playPosition, modValue, modulatedGrainSpeed, grainSpeedMod, modulatedGrainFrames, period, state};
}

void PlaybackModeEngine::RestoreState()
{
    playPosition = saved.playPosition;
    modValue = saved.modValue;
    modulatedGrainSpeed = saved.modulatedGrainSpeed;
    grainSpeedMod = saved.grainSpeedMod;
    modulatedGrainFrames = saved.modulatedGrainFrames;
    period = saved.period;
    state = saved.grain;
}

void PlaybackModeEngine::ApplySettings(float speed, float formantShift, float grainLengthMs,
                                       float sampleRate)
{
    grainSpeed = speed;
    modulatedGrainSpeed = speed;
    formantFactor = formantShift;
    grainFactor = formantShift;
    const double frames = std::trunc(double(grainLengthMs) * double(sampleRate) * 0.001);
    // Settings come from files: keep the length a usable frame count.
    grainFrames = !(frames >= 1.0) ? 1 : (frames > 2147483647.0 ? INT32_MAX : int32_t(frames));
    modulatedGrainFrames = float(grainFrames);
}

void PlaybackModeEngine::ApplyShape(float smoothness, bool cubic)
{
    smooth = std::isfinite(smoothness) ? std::clamp(smoothness, 0.0f, 1.0f) : 1.0f;
    hiQuality = cubic ? 1 : 0;
}
