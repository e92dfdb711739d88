// Runs on the audio thread: no allocation, no lock.
#include "engine/core/TSliceTable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "model/SliceList.h"

namespace {

int64_t TruncToInt64(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 9.2e18)
        return INT64_MAX;
    if (value <= -9.2e18)
        return INT64_MIN;
    return int64_t(std::trunc(value));
}

// Steps of the stretch position tried when measuring how long a grain may be stretched; a
// speed near 0 would otherwise take unbounded steps.
constexpr int32_t kMaxStretchSteps = 1 << 16;

} // namespace

TSliceTable::TSliceTable()
{
    typeCode = kGrainTable;
    SaveState();
}

bool TSliceTable::IsSourceReady() const
{
    return Count() >= 2;
}

void TSliceTable::Reset()
{
    playPosition = 0.0;
    sliceIndex = 0;
    wrapped = 0;
    mainOffset = fadeOffset = 0;
    mainFraction = fadeFraction = 0.0f;
    mainRemaining = fadeRemaining = 0.0f;
    crossfadeGain = crossfadeStep = 0.0f;
    ended = 0;
    transientGrain = 0;
    SaveState();
}

void TSliceTable::CopySettingsFrom(const PlaybackObject& other)
{
    if (other.typeCode != typeCode)
        return;
    const auto& table = static_cast<const TSliceTable&>(other);
    speed = table.speed;
    transientGrains = table.transientGrains;
    maxTransientGrain = table.maxTransientGrain;
    transientThreshold = table.transientThreshold;
}

PlaybackObject* TSliceTable::CloneInto(void* place) const
{
    return new (place) TSliceTable(*this);
}

void TSliceTable::SetupFromGroup(float groupSpeed)
{
    // Also a NaN speed becomes the floor.
    speed = groupSpeed >= 0.01f ? groupSpeed : 0.01f;
}

void TSliceTable::SetStartPosition(double position)
{
    playPosition = position;
    const int64_t frame = TruncToInt64(position);
    mainOffset = int32_t(std::clamp<int64_t>(frame, INT32_MIN, INT32_MAX));
    fadeOffset = mainOffset;
    mainFraction = 0.0f;
    fadeFraction = 0.0f;
    mainRemaining = 0.0f;
    fadeRemaining = 0.0f;
    crossfadeGain = 0.0f;
    crossfadeStep = 0.0f;
    ended = 0;
    wrapped = 0;
}

float TSliceTable::SpeedFactor()
{
    if (!(tune == cachedTune)) {
        cachedTune = tune;
        tunePower = std::pow(4.0f, tune == tune ? tune : 0.0f);
    }
    const float factor = speed * tunePower;
    // An infinite factor would leave the play position without a value.
    return factor <= FLT_MAX ? factor : (factor == factor ? FLT_MAX : 0.0f);
}

void TSliceTable::Advance(int32_t n)
{
    playPosition += double(SpeedFactor()) * double(n);
}

void TSliceTable::SaveState()
{
    wrapped = 0;
    saved = {playPosition,  sliceIndex,    mainOffset,    mainFraction,  fadeOffset, fadeFraction,
             mainRemaining, fadeRemaining, crossfadeGain, crossfadeStep, ended,      transientGrain};
}

void TSliceTable::RestoreState()
{
    playPosition = saved.playPosition;
    sliceIndex = saved.sliceIndex;
    mainOffset = saved.mainOffset;
    mainFraction = saved.mainFraction;
    fadeOffset = saved.fadeOffset;
    fadeFraction = saved.fadeFraction;
    mainRemaining = saved.mainRemaining;
    fadeRemaining = saved.fadeRemaining;
    crossfadeGain = saved.crossfadeGain;
    crossfadeStep = saved.crossfadeStep;
    ended = saved.ended;
    transientGrain = saved.transientGrain;
}

int32_t TSliceTable::Count() const
{
    return sliceSource != nullptr ? sliceSource->Count() : 0;
}

int32_t TSliceTable::Length() const
{
    return sliceSource != nullptr ? sliceSource->HeaderValue() : 0;
}

int32_t TSliceTable::Pos(int32_t index) const
{
    const int32_t count = Count();
    if (count == 0)
        return 0;
    return sliceSource->Position(std::clamp(index, 0, count - 1));
}

int32_t TSliceTable::Start(int32_t index) const
{
    return std::min(Pos(index), endPoint);
}

int32_t TSliceTable::Len(int32_t index) const
{
    const int32_t here = Pos(index);
    int32_t next = Pos(index + 1);
    if (here <= endPoint && endPoint < next)
        next = endPoint;
    return int32_t(uint32_t(next) - uint32_t(here));
}

bool TSliceTable::IsTransient(int32_t index) const
{
    if (!transientGrains || index < 0 || index >= Count())
        return false;
    return sliceSource->Value(index) >= transientThreshold;
}

int32_t TSliceTable::TransientLen(int32_t index) const
{
    if (!IsTransient(index))
        return Len(index);
    const int32_t count = Count();
    const int64_t limit = std::min<int64_t>(Length(), int64_t(Start(index)) + maxTransientGrain);
    int32_t e = count - 1;
    for (int32_t j = index + 1; j < count; ++j) {
        if (IsTransient(j) || Pos(j) >= limit) {
            e = j;
            break;
        }
    }
    return int32_t(uint32_t(Pos(e)) - uint32_t(Pos(index)));
}

int32_t TSliceTable::Nearest(int64_t p, int32_t hint) const
{
    const int32_t count = Count();
    if (count == 0)
        return 0;
    if (p >= Length())
        return count - 1;
    if (p > Pos(count - 1))
        return 0;
    // j: the highest boundary at or below p (0 when p lies before the first).
    int32_t j = std::clamp(hint, 0, count - 1);
    while (j > 0 && Pos(j) > p)
        --j;
    while (j + 1 < count && Pos(j + 1) <= p)
        ++j;
    int32_t k = j;
    if (j + 1 < count && int64_t(Pos(j + 1)) - p < p - int64_t(Pos(j)))
        k = j + 1;
    return std::min(k, count - 2 < 0 ? 0 : count - 2);
}

bool TSliceTable::FindSlice()
{
    // (1) The fading reader goes on where the main reader stopped.
    fadeOffset = mainOffset;
    fadeFraction = mainFraction;
    // (2) Loop wrap.
    int64_t p = TruncToInt64(playPosition);
    if (loopStart >= 0 && loopEnd >= 0 && p >= loopEnd) {
        playPosition = loopStart;
        wrapped = 1;
        p = loopStart;
    }
    // (3), (4)
    const int32_t count = Count();
    const int32_t k = Nearest(p, sliceIndex);
    sliceIndex = k;
    if (double(endPoint) <= playPosition || k >= count - 1)
        return false;
    // (5)
    mainOffset = Start(k);
    mainFraction = 0.0f;
    if (k + 2 < count - 1 && IsTransient(k + 2)) {
        fadeOffset = Start(k);
        fadeFraction = 0.0f;
    }
    // (6)
    const int32_t length = Length();
    if (IsTransient(k)) {
        mainRemaining = float(TransientLen(k));
        fadeRemaining = float(Len(k) >> 4);
        transientGrain = 1;
    } else {
        const int32_t len = Len(k);
        mainRemaining = fadeRemaining = float(len);
        if (k + 1 < count - 1 && IsTransient(k + 1)) {
            // Stretch the grain up to the transient that follows, so the transient itself is
            // read whole at its own time.
            const double step = double(SpeedFactor()) * double(len);
            int64_t a = 0;
            if (step > 0.0) {
                double x = playPosition;
                while (a < kMaxStretchSteps && x < double(length)) {
                    x += step;
                    if (Nearest(TruncToInt64(x), k) > k)
                        break;
                    ++a;
                }
            }
            int64_t d = std::min<int64_t>(int64_t(Start(k)) + len, a * int64_t(len));
            const int32_t from = Nearest(int64_t(Start(k)) + len - d, k);
            for (int32_t m = k - 1; m >= from && m >= 0; --m) {
                if (IsTransient(m)) {
                    d = std::min<int64_t>(d, (int64_t(Start(k)) - Start(m)) >> 1);
                    break;
                }
            }
            mainOffset = int32_t(int64_t(Start(k)) + len - d);
            mainRemaining = float(d + TransientLen(k + 1));
        }
        transientGrain = 0;
    }
    // (7) Both windows stay inside the sample.
    if (double(mainOffset) + double(mainRemaining) > double(length))
        mainRemaining = float(int64_t(length) - mainOffset);
    if (double(fadeOffset) + double(fadeRemaining) > double(length))
        fadeRemaining = float(int64_t(length) - fadeOffset);
    crossfadeGain = 0.0f;
    // An empty fade switches at once.
    crossfadeStep = fadeRemaining > 0.0f ? 1.0f / fadeRemaining : 1.0f;
    return true;
}
