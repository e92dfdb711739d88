#include "aio/MidiClockTracker.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMinLockedTempo = 30.0;
constexpr double kMaxLockedTempo = 240.0;
constexpr int32_t kMaxOutliers = 10;
}

MidiClockTracker::MidiClockTracker()
{
    info_.sampleRate = 44100.0;
    info_.tempo = 120.0;
    info_.timeSignatureNumerator = 4;
    info_.timeSignatureDenominator = 4;
}

void MidiClockTracker::SetSampleRate(int32_t rate)
{
    sampleRate_ = double(rate);
    info_.sampleRate = double(rate);
}

bool MidiClockTracker::SetSongPosition(uint32_t, int32_t clocks)
{
    pendingSongPosition_ = clocks;
    if (playing_)
        clockCount_ = clocks;
    return playing_;
}

void MidiClockTracker::Clock(uint32_t samplePosition, int32_t, int32_t offset, uint32_t stampMs)
{
    clockInBlock_ = true;
    lastClockOffset_ = offset;
    if (samplePosition == 0)
        return;
    ++clockCount_;
    // A stamp older than the last one (two inputs, or an event stamped elsewhere) is treated
    // like an equal one: it would give a negative interval and a negative tempo.
    const int64_t stamp = int64_t(stampMs);
    if (stamp <= lastStamp_)
        return;
    const double interval = double(stamp - lastStamp_);
    lastStamp_ = stamp;
    const double instant = 60000.0 / (24.0 * interval);
    const double ratio = instant / tempo_;
    if (locked_) {
        if (ratio > 1.1 || ratio < 0.9)
            ++outliers_;
        else
            outliers_ = 0;
        if (outliers_ > kMaxOutliers) {
            tempo_ = 0.0;
            blockPpq_ = nextPpq_ = 0.0;
            outliers_ = 0;
            locked_ = false;
            return;
        }
        tempo_ = std::clamp(tempo_ * 0.99 + instant * 0.01, kMinLockedTempo, kMaxLockedTempo);
        return;
    }
    if (ratio >= 0.97 && ratio <= 1.03 && offset != 0) {
        blockPpq_ = nextPpq_ = 0.0;
        lockOffset_ = offset;
        locked_ = true;
        tempo_ = std::clamp(tempo_ * 0.99 + instant * 0.01, kMinLockedTempo, kMaxLockedTempo);
        return;
    }
    tempo_ = tempo_ == 0.0 ? instant : tempo_ * 0.7 + instant * 0.3;
}

void MidiClockTracker::Start(uint32_t)
{
    Continue();
}

void MidiClockTracker::Continue()
{
    clockCount_ = pendingSongPosition_;
    pendingSongPosition_ = 0;
    locked_ = false;
    playing_ = true;
    changed_ = true;
}

void MidiClockTracker::Stop()
{
    playing_ = false;
    changed_ = true;
}

void MidiClockTracker::BeginBlock(uint32_t firstSample, int32_t frames)
{
    blockStart_ = firstSample;
    blockFrames_ = frames;
    clockInBlock_ = false;
    computed_ = false;
}

const TimeInfo& MidiClockTracker::GetTimeInfo()
{
    // Computing advances the predicted position, so a block computes once.
    if (!computed_) {
        computed_ = true;
        Compute();
    }
    return info_;
}

void MidiClockTracker::Compute()
{
    info_.samplePosition = double(blockStart_);
    if (!locked_) {
        info_.flags = 0;
        return;
    }
    const double count = double(clockCount_);
    double m = nextPpq_;
    double tempo = tempo_;
    if (clockInBlock_) {
        const double t = (count - lastClockOffset_ * ClocksPerSample(tempo_)) / 24.0;
        if (m == 0.0)
            m = (count - lockOffset_ * ClocksPerSample(tempo_)) / 24.0;
        double u = t - m;
        if (u > 0.1 || u < -0.1) {
            m = t;
            u = 0.0;
        }
        if (std::fabs(u) >= 0.01 && lastClockOffset_ != 0)
            tempo = tempo_ + tempo_ * u * 11.11111111111111 * 0.02;
    } else if (m > count / 24.0 + 2.0) {
        info_.musicalPosition = m; // the clock is lost
        locked_ = false;
        info_.flags = 0;
        return;
    }
    blockPpq_ = m;
    info_.musicalPosition = m;
    nextPpq_ = m + blockFrames_ * ClocksPerSample(tempo) / 24.0;
    info_.tempo = tempo;
    int32_t flags = TimeInfo::kMusicalPositionValid | TimeInfo::kTempoValid;
    if (playing_)
        flags |= TimeInfo::kTransportPlaying;
    if (changed_) {
        flags |= TimeInfo::kTransportChanged;
        changed_ = false;
    }
    info_.flags = flags;
}
