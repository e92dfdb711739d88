// Runs on the audio thread.
#include "engine/core/VoiceStart.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/PlaybackObject.h"
#include "engine/core/Voice.h"
#include "model/GainLimits.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/RoutingEntry.h"
#include "model/SliceList.h"
#include "model/Zone.h"
#include "modulation/core/RoutingSourceModulator.h"
#include "samples/SampleData.h"

namespace {

float Clamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

int32_t ClampInt(int32_t x, int32_t lo, int32_t hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// double → int32 toward zero, saturating (file data can make any offset).
int32_t TruncSaturate(double x)
{
    if (!(x == x))
        return 0;
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return int32_t(x);
}

// Destination codes of the start-time rules.
constexpr int32_t kDestVolume = 1;
constexpr int32_t kDestPan = 2;
constexpr int32_t kDestPitch = 3;
constexpr int32_t kDestFormant = 6;
constexpr int32_t kDestLoopStart = 9;
constexpr int32_t kDestLoopLength = 10;
constexpr int32_t kDestSendDelay = 27;
constexpr int32_t kDestSendPhaser = 31;
constexpr int32_t kDestPlayPos = 39;

// Send destinations 27..31 (delay, chorus, reverb, flanger, phaser) → voice send order
// (delay, chorus, flanger, phaser, reverb).
constexpr int kSendIndexOfDestination[5] = {0, 1, 4, 2, 3};

bool NoteTimeSource(uint8_t source)
{
    return source == RoutingSource::kKeyPos || source == RoutingSource::kVelocity ||
           source == RoutingSource::kReleaseVelocity || source == RoutingSource::kRlsTrigCounter;
}

// The range a note-time source's value is meant to run in: -1..1 for the key position (a table's
// default line, and keys 48..72 without one), 0..1 for the others.
bool InSourceRange(uint8_t source, float value)
{
    const float low = source == RoutingSource::kKeyPos ? -1.0f : 0.0f;
    return value >= low && value <= 1.0f;
}

// A sample's slice boundaries: those of a REX file, else its transients.
const SliceList& SampleSlices(const SampleData& sample)
{
    return sample.rexSlices.Count() > 0 ? sample.rexSlices : sample.transientSlices;
}

// The boundary nearest to `position`, or `position` when the list has none.
int32_t SnapToSlice(const SliceList& slices, int32_t position)
{
    const int32_t index = slices.FindByTime(position, 0);
    if (index < 0 || index >= slices.Count())
        return position;
    return slices.Position(index);
}

bool InKeyRange(int32_t key, const StartCriteria& record)
{
    return record.key_min <= key && key <= record.key_max;
}

} // namespace

float NoteRandom::Draw()
{
    state = state * 196314165u + 907633515u;
    const uint32_t bits = (state & 0x7FFFFFu) | 0x40000000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 3.0f;
}

float StartLevelFactor(float a, float v, int32_t m)
{
    // A level factor is never negative: a key position without a table runs from -5 to 5.6, and
    // 1 - a(1 - v) would otherwise turn the lowest keys loud and inverted.
    const float l = (m != 0 || a < 0.0f) ? 1.0f + a * v : 1.0f - a * (1.0f - v);
    return l > 0.0f ? l : 0.0f;
}

float StartPanRule(float x, float a, float v, int32_t m)
{
    if (m == 0)
        return a >= 0.0f ? x + a * v * (1.0f - x) : x + a * v * x;
    if (a * v < 0.0f)
        return Clamp(x + a * v * x, -1.0f, 1.0f);
    return Clamp(x + a * v * (1.0f - x), -1.0f, 1.0f);
}

float StartPitchFactor(float a, float v, int32_t m)
{
    if (m != 0)
        return std::exp2(a * v);
    const double y = double(a) * double(v) * 0.69314718055994530942;
    if (std::fabs(y) < 1e-5)
        return 1.0f;
    const double y2 = y * y;
    const double y3 = y2 * y;
    return float(1.0 + y + y2 / 2.0 + y3 / 6.0 + y2 * y2 / 24.0 + y2 * y3 / 120.0 +
                 y3 * y3 / 720.0);
}

float BalanceLeft(float p)
{
    return 1.0f - Clamp(2.0f * p - 1.0f, 0.0f, 1.0f);
}

float BalanceRight(float p)
{
    return Clamp(2.0f * p, 0.0f, 1.0f);
}

float ZoneCrossfade(const Zone& zone, uint8_t key, uint8_t velocity)
{
    // Velocities compare as signed bytes, keys as unsigned.
    const int32_t v = int8_t(velocity);
    const int32_t distances[4] = {int32_t(key) - zone.lowKey, int32_t(zone.highKey) - key,
                                  v - int8_t(zone.lowVelocity), int8_t(zone.highVelocity) - v};
    const int32_t widths[4] = {zone.fadeLowKey, zone.fadeHighKey, zone.fadeLowVelo,
                               zone.fadeHighVelo};
    float f = 1.0f;
    for (int i = 0; i < 4; ++i) {
        const int32_t w = widths[i];
        const int32_t d = distances[i];
        if (w > 0 && d < w)
            f = f * float(d + 1) / float(w + 1);
    }
    return f;
}

void ComputeStartValues(const Group& group, StartValues& values, PlaybackObject* playback)
{
    values.volumeFactor = group.volume;
    values.panOffset = group.pan;
    values.tune = group.tune;
    values.sendLevels[0] = group.sendLevels.delay;
    values.sendLevels[1] = group.sendLevels.chorus;
    values.sendLevels[2] = group.sendLevels.flanger;
    values.sendLevels[3] = group.sendLevels.phaser;
    values.sendLevels[4] = group.sendLevels.reverb;
    values.playPosOffset = group.playPosOffset.offset;
    values.loopStartOffset = group.loopOffset.offsetLoopStart;
    values.loopLengthOffset = group.loopOffset.offsetLoopLength;

    // What the routings whose source value lies outside its range multiply into each level
    // (volume, then the five sends in voice order).
    float outside[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (const RoutingTable& record : group.routingTable) {
        const int32_t destination = record.destination;
        if (destination == 0 || (destination != kDestPlayPos && !NoteTimeSource(record.source)))
            continue;
        const float a = record.intensity;
        const float v = record.value;
        const int32_t m = record.curveMode;
        auto scaleLevel = [&](float& level, float& outsideFactor) {
            const float l = StartLevelFactor(a, v, m);
            if (InSourceRange(record.source, v))
                level *= l * l * l;
            else
                outsideFactor *= l * l * l;
        };
        auto offset = [&](float o) { return 2.0f * StartPanRule(0.5f * o + 0.5f, a, v, m) - 1.0f; };
        switch (destination) {
        case kDestVolume: scaleLevel(values.volumeFactor, outside[0]); break;
        case kDestPan: values.panOffset = StartPanRule(values.panOffset, a, v, m); break;
        case kDestPitch: values.tune *= StartPitchFactor(a, v, m); break;
        case kDestFormant:
            if (playback != nullptr && (playback->typeCode == PlaybackObject::kPitchGrain ||
                                        playback->typeCode == PlaybackObject::kPitchGrainDc))
                playback->formantFactor *= StartPitchFactor(a, v, m);
            break;
        case kDestLoopStart: values.loopStartOffset = offset(values.loopStartOffset); break;
        case kDestLoopLength: values.loopLengthOffset = offset(values.loopLengthOffset); break;
        case kDestPlayPos: values.playPosOffset = offset(values.playPosOffset); break;
        default:
            if (destination >= kDestSendDelay && destination <= kDestSendPhaser) {
                const int send = kSendIndexOfDestination[destination - kDestSendDelay];
                scaleLevel(values.sendLevels[send], outside[1 + send]);
            }
            break;
        }
    }

    // A source value outside its range (a key position without a table runs from -5 to 5.6)
    // raises a level by at most +12 dB, the top of the volume range, so that no key plays a note
    // at many times full scale; routings within their range keep the factors the rule gives.
    const float top = float(kMaxStoredGain);
    values.volumeFactor *= std::min(outside[0], top);
    for (int send = 0; send < 5; ++send)
        values.sendLevels[send] *= std::min(outside[1 + send], top);
}

bool SetPlayBounds(Voice& voice, const Zone& zone, const Group& group, const SampleData& sample,
                   float playPosOffset)
{
    const int32_t frames = sample.frames;
    if (frames < 1)
        return false;
    int32_t position;
    int32_t endBound;
    int32_t startBound;
    if (group.reverse && group.grain.type == PlaybackMode::kSampler) {
        voice.direction = -1;
        position = -zone.sampleEnd;
        endBound = -zone.sampleStart;
        startBound = -zone.sampleEnd;
    } else {
        voice.direction = 1;
        position = zone.sampleStart;
        endBound = zone.sampleEnd;
        startBound = zone.sampleStart;
    }
    voice.endBound = ClampInt(endBound < 0 ? endBound : 0, -frames, 0);
    voice.startBound = ClampInt(startBound > 0 ? startBound : 0, 0, frames);
    position = TruncSaturate(double(position) + double(playPosOffset) * double(frames));
    position = ClampInt(position, 0, frames - 1);
    if (group.snapStartToSlice) {
        const SliceList& slices = SampleSlices(sample);
        if (slices.Count() > 0)
            position = ClampInt(SnapToSlice(slices, position), 0, frames - 1);
    }
    // A streamed sample holds nothing before its preload in memory, and its ring follows from
    // there: a voice never starts before it.
    if (sample.streamed != 0 && position < sample.preloadStart)
        position = ClampInt(sample.preloadStart, 0, frames - 1);
    voice.position = position;
    return true;
}

void ChooseLoop(Voice& voice, Zone& zone, const Group& group, const SampleData& sample,
                float loopStartOffset, float loopLengthOffset)
{
    const int32_t frames = sample.frames;
    const bool reverse = voice.direction < 0;
    // A loop's start in direction coordinates.
    auto startOf = [&](const LoopRecord& loop) {
        if (!reverse)
            return loop.start;
        return frames - (loop.start + (loop.length > 4 ? loop.length - 4 : 0)) - 4;
    };
    auto usable = [&](int slot) {
        const LoopRecord& loop = zone.loops[slot];
        return loop.mode != 0 && startOf(loop) < frames + voice.endBound;
    };

    int slot = 8;
    for (int i = 0; i < kLoopSlots; ++i) {
        if (usable(i)) {
            slot = i;
            break;
        }
    }
    // A streamed voice cannot jump back into a loop that begins before its start.
    if (sample.streamed) {
        while (slot < kLoopSlots && zone.loops[slot].mode > 2 &&
               voice.position > startOf(zone.loops[slot])) {
            int next = 8;
            for (int i = slot + 1; i < kLoopSlots; ++i) {
                if (usable(i)) {
                    next = i;
                    break;
                }
            }
            slot = next;
        }
    }
    voice.loopSlot = slot;
    if (slot >= kLoopSlots || zone.loops[slot].mode <= 2)
        return;

    const LoopRecord& loop = zone.loops[slot];
    voice.loopCount = loop.count;
    voice.loopSnap = group.snapLoopToSlices;
    int32_t start = TruncSaturate(double(startOf(loop)) + double(loopStartOffset) * frames);
    int32_t length = TruncSaturate(double(loopLengthOffset) * frames + 4.0 +
                                   (loop.length > 4 ? double(loop.length) - 4.0 : 0.0));
    if (group.snapLoopToSlices) {
        const SliceList& slices = SampleSlices(sample);
        if (slices.Count() > 0) {
            const int32_t end = SnapToSlice(slices, TruncSaturate(double(start) + length));
            start = SnapToSlice(slices, start);
            length = end - start;
        }
    }
    if (start >= frames)
        start = 0;
    if (int64_t(start) + length > frames)
        length = frames - start;
    // Offsets and file data can still put the window before the sample or make it empty.
    start = ClampInt(start, 0, frames - 1);
    const int32_t room = frames - start;
    length = ClampInt(length, room < 4 ? room : 4, room);
    voice.loopStart = start;
    voice.loopLength = length;
    for (int i = 0; i < kLoopSlots; ++i)
        zone.loops[i].changed = 0;
}

void PrepareStartConditions(Instrument& instrument, uint8_t key, uint8_t trigger,
                            int32_t sequenceZone, int32_t sliceIndex, NoteRandom& random)
{
    int32_t lowestSwitch = 128;
    bool switchHit = false;
    int32_t highestClass = -1;
    int32_t randomRecords = 0;
    for (int32_t g = 0; g < instrument.groupCount; ++g) {
        Group* group = instrument.groups[g];
        if (group == nullptr)
            continue;
        group->criteriaCached = 0;
        for (StartCriteria& record : group->startCriteria) {
            switch (record.mode) {
            case StartCriteria::kOnKey:
                if (!record.keySwitchSeen) {
                    record.keySwitchSeen = 1;
                    if (record.key_min < lowestSwitch)
                        lowestSwitch = record.key_min;
                }
                if (InKeyRange(key, record))
                    switchHit = true;
                break;
            case StartCriteria::kCycleRoundRobin:
                if (record.cycleClass > highestClass)
                    highestClass = record.cycleClass;
                break;
            case StartCriteria::kCycleRandom: ++randomRecords; break;
            default: break;
            }
        }
    }
    // Below 128 only on the first note after the key switches were loaded: it stands for the
    // lowest key switch until one is played.
    const int32_t switchKey = switchHit ? 128 : lowestSwitch;
    if (highestClass >= 0 && trigger == 0) {
        const int32_t next = instrument.roundRobinCounter + 1;
        instrument.roundRobinCounter = next > highestClass ? 0 : next;
    }
    int32_t randomIndex = int32_t(float(randomRecords) * std::fabs(random.Draw()));
    if (randomIndex > randomRecords - 1)
        randomIndex = randomRecords - 1;

    const bool plain = sequenceZone < 0;
    int32_t randomNumber = 0;
    for (int32_t g = 0; g < instrument.groupCount; ++g) {
        Group* group = instrument.groups[g];
        if (group == nullptr)
            continue;
        if (!plain) {
            bool hasSliceTrigger = false;
            for (const StartCriteria& record : group->startCriteria)
                hasSliceTrigger = hasSliceTrigger || record.mode == StartCriteria::kSliceTrigger;
            if (!hasSliceTrigger) {
                group->sliceExcluded = 1;
                continue;
            }
        }
        group->sliceExcluded = 0;
        for (StartCriteria& record : group->startCriteria) {
            switch (record.mode) {
            case StartCriteria::kNone: record.result = plain; break;
            case StartCriteria::kOnKey:
                if (switchHit)
                    record.result = InKeyRange(key, record);
                else if (switchKey < 128)
                    record.result = InKeyRange(switchKey, record);
                break;
            case StartCriteria::kOnController:
                if (!record.controllerSeen)
                    record.result = record.cc_min == 0;
                break;
            case StartCriteria::kCycleRoundRobin:
                record.result = record.cycleClass == instrument.roundRobinCounter;
                break;
            case StartCriteria::kCycleRandom:
                record.result = randomNumber++ == randomIndex;
                break;
            case StartCriteria::kSliceTrigger:
                record.result = plain ? !record.sequencerOnly
                                      : (sequenceZone == record.sliceZoneIdx &&
                                         sliceIndex == record.sliceZoneSliceIdx);
                break;
            default: break;
            }
        }
    }
}

void SetNoteRoutingValues(Group& group, uint8_t key, uint8_t velocity, float keyTimerMs,
                          NoteRandom& random)
{
    const int32_t keyIndex = key > 127 ? 127 : key;
    const int32_t velocityIndex = velocity > 127 ? 127 : velocity;
    for (int i = 0; i < GroupSettings::kRoutings; ++i) {
        const RoutingEntry& entry = group.routings[i];
        RoutingTable& record = group.routingTable[i];
        if (entry.source == RoutingSource::kMidiCC && entry.ccNumber > 128) {
            float x;
            switch (entry.ccNumber) {
            case 129: x = std::fabs(random.Draw()); break;
            case 130: x = random.Draw(); break;
            case 131: x = 1.0f; break;
            default: continue;
            }
            if (record.source == RoutingSource::kMidiCC)
                record.value = x;
            // The entry's source object glides to the note's value (no table).
            auto* held = group.moduleSlots[GroupSettings::kModulators + i].Get<Modulator>();
            if (held != nullptr && held->kind == Modulator::kKindRoutingSource) {
                auto* source = static_cast<RoutingSourceModulator*>(held);
                source->valueReceived = 1;
                if (std::fabs(source->targetValue - x) > 1e-5f)
                    source->latched = 0;
                source->targetValue = x;
            }
        }
        switch (record.source) {
        case RoutingSource::kKeyPos:
            record.value = record.lookup != nullptr ? record.lookup[keyIndex]
                                                    : (float(key) - 60.0f) / 12.0f;
            break;
        case RoutingSource::kVelocity:
            record.value = record.lookup != nullptr ? record.lookup[velocityIndex]
                                                    : float(velocity) / 127.0f;
            break;
        case RoutingSource::kRlsTrigCounter: {
            if (!group.releaseTrigger)
                break;
            // 1 when released at once, 0 after the counter's milliseconds; a counter of 0 or
            // less has no span to measure.
            float x = 0.0f;
            if (group.rlsTrigCounter > 0) {
                const float left = float(group.rlsTrigCounter) - keyTimerMs;
                x = (left > 0.0f ? left : 0.0f) / float(group.rlsTrigCounter);
            }
            if (record.lookup == nullptr) {
                record.value = x;
                break;
            }
            int32_t index = int32_t(128.0f * x);
            if (index > 127)
                index = 127;
            const float f = 128.0f * x - float(index);
            float value = record.lookup[index];
            if (f >= 0.0f && index < 127)
                value += Clamp(f, 0.0f, 1.0f) * (record.lookup[index + 1] - record.lookup[index]);
            record.value = value;
            break;
        }
        default: break;
        }
    }
}
