// Runs on the audio thread: no lock, no allocation, no I/O.
//
// The render steps a voice takes between reading its sample and mixing it: loop advance,
// modulation of modulator settings by other modulators, the voice's module chain and the
// per-group send feed.
#include <algorithm>
#include <cstring>

#include "engine/core/Voice.h"
#include "engine/render/VoiceScratch.h"
#include "filters/EffectProcessor.h"
#include "model/Instrument.h"
#include "model/LoopRecord.h"
#include "modulation/core/ModulatableModulator.h"
#include "samples/SampleData.h"

namespace {

constexpr int32_t kNoLoopSlot = 8;
constexpr int32_t kMinLoopLength = 4;
constexpr int32_t kControlStep = 32;

// Destinations that modulate another modulator of the voice.
constexpr int16_t kDestIntensity = 11;
constexpr int16_t kDestIntensityUpper = 12;
constexpr int16_t kDestFrequency = 13;
constexpr int16_t kDestPulseWidth = 14;

// Send-level destinations by send index (delay, chorus, flanger, phaser, reverb).
constexpr int16_t kSendLevelDestination[Instrument::kSends] = {27, 28, 30, 31, 29};

// A loop record's first frame in the voice's direction coordinates: in reverse the loop's far
// end, which lies max(length, 4) frames before the sample's end counted from its start.
int64_t DirectionStart(const LoopRecord& loop, int32_t frames, int32_t direction)
{
    if (direction >= 0)
        return loop.start;
    return int64_t(frames) - loop.start - std::max(loop.length, kMinLoopLength);
}

int TargetCount(const ModulationTargetList& list)
{
    return std::clamp<int>(list.count, 0, ModulationTargetList::kMaxTargets);
}

bool HasDestination(const Voice& voice, int16_t destination)
{
    const int count = std::min<int>(voice.modulatorCount, kVoiceModulators);
    for (int k = 0; k < count; ++k) {
        if (voice.modulators[k] == nullptr)
            continue;
        const ModulationTargetList& targets = voice.modulatorTargets[k];
        for (int t = 0; t < TargetCount(targets); ++t) {
            if (targets.entries[t].destination == destination)
                return true;
        }
    }
    return false;
}

// The cached send pointer still names the processor's block, and the block holds the frames.
bool SendBufferFits(const SendEffect& processor, int side, std::size_t bytes)
{
    const MemoryBlock& block = processor.sendBuffers[side];
    return processor.sendData[side] != nullptr && block.IsAllocated() &&
           block.GetData() == processor.sendData[side] && block.GetSize() >= bytes;
}

} // namespace

bool Voice::AdvanceLoop()
{
    if (zoneRemoved != 0) {
        // The zone and its loop table are gone: stop looping and fade out.
        loopSlot = kNoLoopSlot;
        RequestRelease(0, releaseFadeMs);
        return false;
    }
    const int32_t frames = sample != nullptr ? sample->frames : 0;
    if (loopTable == nullptr || frames < 1) {
        loopSlot = kNoLoopSlot;
        return false;
    }

    const int64_t playEnd = int64_t(frames) + endBound;
    int32_t next = kNoLoopSlot;
    for (int32_t s = std::max(loopSlot + 1, 0); s < kLoopSlots; ++s) {
        const LoopRecord& loop = loopTable[s];
        if (loop.mode == 0 || (keyHeld != 0 && loop.mode == 4))
            continue;
        if (DirectionStart(loop, frames, direction) < playEnd) {
            next = s;
            break;
        }
    }

    const LoopRecord& loop = LoopAt(next);  // slot 8 (none) reads the inactive record
    loopSlot = next;
    inLoop = 0;
    xfadeActive = 0;
    loopCount = loop.count;
    // Records come from files and importers: keep the window inside the sample.
    const int64_t start = std::clamp<int64_t>(DirectionStart(loop, frames, direction), 0, frames - 1);
    const int32_t room = frames - int32_t(start);
    loopStart = int32_t(start);
    loopLength = std::clamp(std::max(loop.length, kMinLoopLength), std::min(kMinLoopLength, room), room);

    const int64_t loopEnd = int64_t(loopStart) + loopLength;
    const bool applies = next < kNoLoopSlot && loop.mode > 2 && startBound <= loopEnd;
    if (!applies)
        position = preWrapPosition;  // play on past the old loop's end
    else if (position > loopEnd)
        position = loopStart;
    return applies;
}

void Voice::RouteModulation(VoiceScratch& buffers, float* scratch, int32_t frames, int32_t c)
{
    const int count = std::min<int>(modulatorCount, kVoiceModulators);
    if (c < 0 || c >= count || modulators[c] == nullptr)
        return;
    Modulator* base = modulators[c];
    if (base->kind == Modulator::kKindRoutingSource || base->acceptsModulation == 0)
        return;
    // Only the modulatable layer sets acceptsModulation.
    auto* target = static_cast<ModulatableModulator*>(base);
    target->intensityInput = nullptr;
    target->rateInput = nullptr;
    target->pulseWidthInput = nullptr;
    target->intensityInputMultiplies = 0;
    if (scratch == nullptr)
        return;
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    if (frames == 0)
        return;

    // Three areas apart: at step 32 a source writes ceil(frames / 32) values, which fit into
    // frames / 8; short sub-blocks get fixed areas of 64.
    const int32_t areaSize = frames >= 8 ? frames / 8 : 64;
    float* areas[3] = {scratch, scratch + areaSize, scratch + 2 * areaSize};
    bool first[3] = {true, true, true};

    for (int i = 0; i < count; ++i) {
        Modulator* source = modulators[i];
        if (i == c || source == nullptr)
            continue;
        const ModulationTargetList& targets = modulatorTargets[i];
        for (int t = 0; t < TargetCount(targets); ++t) {
            const ModulationTarget& entry = targets.entries[t];
            if (entry.modulatorIndex != c || entry.destination < kDestIntensity ||
                entry.destination > kDestPulseWidth)
                continue;
            if (entry.destination == kDestIntensity)
                source->intensityUpperTarget = 0;
            else if (entry.destination == kDestIntensityUpper)
                source->intensityUpperTarget = 1;
            source->SetInputSignal(buffers.audio[0]);
            if (targets.count >= 2)
                source->SetIntensity(entry.amount, false);
            switch (entry.destination) {
            case kDestIntensity:
            case kDestIntensityUpper:
                if (entry.destination == kDestIntensityUpper)
                    target->intensityInputMultiplies = 1;
                source->CombineUnipolar(areas[0], frames, kControlStep, first[0]);
                first[0] = false;
                break;
            case kDestFrequency:
                source->AddToControl(areas[1], frames, kControlStep, first[1]);
                first[1] = false;
                break;
            default:
                source->CombineUnipolar(areas[2], frames, kControlStep, first[2]);
                first[2] = false;
                break;
            }
        }
    }
    target->intensityInput = first[0] ? nullptr : areas[0];
    target->rateInput = first[1] ? nullptr : areas[1];
    target->pulseWidthInput = first[2] ? nullptr : areas[2];
}

void Voice::FeedSends(VoiceScratch& buffers, int32_t chunkOffset, int32_t frames)
{
    if (instrument == nullptr || noInstrument != 0 || chunkOffset < 0)
        return;
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    float* audio0 = buffers.audio[0];
    float* audio1 = buffers.audio[1];
    float* keep0 = buffers.WorkBuffer(4);
    float* keep1 = buffers.WorkBuffer(5);
    float* routeScratch = buffers.WorkBuffer(3);
    if (frames == 0 || audio0 == nullptr)
        return;
    const bool twoChannels = (sample != nullptr && sample->channels == 2) || monoCopied != 0;
    const std::size_t bytes = sizeof(float) * std::size_t(frames);
    const std::size_t needed = sizeof(float) * (std::size_t(chunkOffset) + std::size_t(frames));

    bool saved = false;     // work buffers 4/5 hold the unmodulated audio
    bool modulated = false; // work buffers 0/1 differ from it
    for (int s = 0; s < Instrument::kSends; ++s) {
        if (instrument->SendModeOf(s) != 2)
            continue;
        SendEffect* processor = instrument->sendSlots[s].Published<SendEffect>();
        if (processor == nullptr)
            continue;
        float* in[2] = {processor->sendData[0], processor->sendData[1]};
        const bool fits[2] = {SendBufferFits(*processor, 0, needed),
                              SendBufferFits(*processor, 1, needed)};
        if (!fits[0] && !(twoChannels && fits[1]))
            continue;

        if (modulated) {
            std::memcpy(audio0, keep0, bytes);
            if (twoChannels)
                std::memcpy(audio1, keep1, bytes);
            modulated = false;
        }
        const int16_t destination = kSendLevelDestination[s];
        if (HasDestination(*this, destination)) {
            if (!saved) {
                std::memcpy(keep0, audio0, bytes);
                if (twoChannels)
                    std::memcpy(keep1, audio1, bytes);
                saved = true;
            }
            const int count = std::min<int>(modulatorCount, kVoiceModulators);
            for (int k = 0; k < count; ++k) {
                Modulator* modulator = modulators[k];
                if (modulator == nullptr)
                    continue;
                const ModulationTargetList& targets = modulatorTargets[k];
                for (int t = 0; t < TargetCount(targets); ++t) {
                    if (targets.entries[t].destination != destination)
                        continue;
                    RouteModulation(buffers, routeScratch, frames, k);
                    if (targets.count >= 2)
                        modulator->SetIntensity(targets.entries[t].amount, false);
                    if (twoChannels) {
                        StereoBuffers pair{audio0, audio1};
                        modulator->ModulateStereo(&pair, frames);
                    } else {
                        modulator->ModulateMono(audio0, frames);
                    }
                }
            }
            modulated = true;
        }

        const float level = sendLevels[s];
        if (fits[0]) {
            float* dst = in[0] + chunkOffset;
            for (int32_t i = 0; i < frames; ++i)
                dst[i] += audio0[i] * level;
        }
        if (twoChannels && fits[1]) {
            float* dst = in[1] + chunkOffset;
            for (int32_t i = 0; i < frames; ++i)
                dst[i] += audio1[i] * level;
        }
    }
    if (modulated) {
        std::memcpy(audio0, keep0, bytes);
        if (twoChannels)
            std::memcpy(audio1, keep1, bytes);
    }
}
