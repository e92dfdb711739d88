// GUI-thread services and edits of the engine: sample analysis, solo mutes, slot erase and
// accessors, program loads, filter display values; and the voice count and MIDI and automation
// feedback that the audio thread uses as well.
#include "engine/core/SamplerEngine.h"
#include "engine/core/AudioScope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <utility>
#include <vector>

#include "filters/Filters.h"
#include "model/Group.h"
#include "model/Zone.h"
#include "os/audio/AudioDevices.h"
#include "platform/text/HeapString.h"
#include "platform/pxl/ProgressReport.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"

namespace {

constexpr int16_t kMuteNone = 0;
constexpr int16_t kMuteMute = 1;
constexpr int16_t kMuteSolo = 2;
constexpr int16_t kMuteSoloAboveMute = 3;

constexpr int32_t kFilterNone = 0;
constexpr int32_t kFilterFirstEq = 16; // eq1band, eq2band, eq3band show no cutoff

bool NeedsAnalysis(const Zone& zone, int32_t group)
{
    return zone.sample != nullptr && (group < 0 || zone.groupIndex == group) &&
           !IsSampleAnalysisValid(*zone.sample);
}

// The cutoff in Hz of the filter's last coefficient update: its angle per sample (in units of
// pi/2) times half the filters' sample rate. The EQ filters have none.
float FilterCutoff(const FilterProcessor* filter, int32_t type)
{
    if (filter == nullptr || type == kFilterNone || type >= kFilterFirstEq)
        return 0.0f;
    return filter->displayFrequency * float(2.0 / std::numbers::pi) * (FilterSampleRate() * 0.5f);
}

} // namespace

bool SamplerEngine::AnalyzeSamples(int32_t slot, int32_t group, int32_t groupCount,
                                   int32_t groupNumber, ProgressReport* dialog)
{
    Instrument* instrument = multi.GetInstrument(slot);
    // The grain modes take the sample's own period: pitch_grain spaces its grains by it and
    // tempo_grain's grains span at least two of it; pitch_grain reads a stereo sample's channels
    // by their relation over the part its zone plays (tempo_grain never reads it). The measures
    // run while the audio plays on (they only read the samples, and only this thread edits them)
    // and are handed over under the lock.
    std::vector<std::pair<SampleData*, SamplePitch>> pitches;
    struct PartRelation
    {
        SampleData* sample;
        RelationSpan span;
        ChannelRelation relation;
    };
    std::vector<PartRelation> relations;
    if (instrument != nullptr) {
        for (int32_t z = 0; z < instrument->zoneCount; ++z) {
            const Zone& zone = *instrument->zones[z];
            const int32_t g = zone.groupIndex;
            SampleData* sample = zone.sample;
            if (sample == nullptr || (group >= 0 && g != group) || g < 0 || g >= instrument->groupCount ||
                instrument->groups[g] == nullptr)
                continue;
            const int32_t type = instrument->groups[g]->grain.type;
            if (type != PlaybackMode::kPitchGrain && type != PlaybackMode::kTempoGrain)
                continue;
            if (sample->pitchPeriod < 0.0 &&
                std::none_of(pitches.begin(), pitches.end(), [sample](const auto& p) { return p.first == sample; }))
                pitches.emplace_back(sample, MeasureSamplePitch(*sample));
            // Once for each distinct part of the sample that zones play.
            if (type != PlaybackMode::kPitchGrain || sample->channels != 2)
                continue;
            const RelationSpan span = ZoneRelationSpan(zone);
            if (!sample->HasRelationOver(span) && std::none_of(relations.begin(), relations.end(), [&](const auto& r) {
                    return r.sample == sample && r.span == span;
                }))
                relations.push_back({sample, span, MeasureChannelRelation(*sample, span)});
        }
    }
    ::SuspendAudio(this);
    for (auto& [sample, pitch] : pitches)
        ApplySamplePitch(*sample, std::move(pitch));
    for (const PartRelation& r : relations)
        r.sample->KeepRelation(r.span, r.relation);
    int32_t n = 0;
    if (instrument != nullptr) {
        for (int32_t z = 0; z < instrument->zoneCount; ++z)
            n += NeedsAnalysis(*instrument->zones[z], group) ? 1 : 0;
    }
    if (n == 0) {
        ::ResumeAudio(this);
        return true;
    }

    float step = 1.0f / float(n);
    float start = 0.0f;
    if (groupCount >= 1) {
        start = float(groupNumber) / float(groupCount);
        step /= float(groupCount);
    }
    if (dialog != nullptr)
        dialog->scale = step;

    int32_t i = 0;
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        Zone& zone = *instrument->zones[z];
        if (!NeedsAnalysis(zone, group))
            continue;
        if (AnalysisCacheFile::Read(*zone.sample))
            continue;
        ++i;
        char heading[96];
        if (groupCount >= 1)
            std::snprintf(heading, sizeof heading, "analyzing sample %d/%d (group %d / %d): <",
                          int(i), int(n), int(groupNumber + 1), int(groupCount));
        else
            std::snprintf(heading, sizeof heading, "analyzing sample %d/%d: <", int(i), int(n));
        const ContentPath& location = zone.sample->location;
        HeapString text(location.GetCount() > 0
                            ? location.GetElementName(location.GetCount() - 1)
                            : HeapString(""));
        text.AppendText(">");
        if (dialog != nullptr &&
            dialog->Update(text.GetText(), start + float(i - 1) * step, 0.0f, true, heading)) {
            dialog->cancelled = true;
            ::ResumeAudio(this);
            return false;
        }
        AnalyzeSample(*zone.sample, dialog);
        AnalysisCacheFile::Write(*zone.sample);
        if (dialog != nullptr && dialog->cancelled) {
            ::ResumeAudio(this);
            return false;
        }
    }
    ::ResumeAudio(this);
    return true;
}

void SamplerEngine::UpdateSoloMutes()
{
    bool solo = false;
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        const Instrument* instrument = multi.GetInstrument(slot);
        if (instrument != nullptr &&
            (instrument->muteMode == kMuteSolo || instrument->muteMode == kMuteSoloAboveMute))
            solo = true;
    }
    if (!solo)
        return;
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        Instrument* instrument = multi.GetInstrument(slot);
        if (instrument == nullptr || instrument->muteMode != kMuteNone)
            continue;
        instrument->muteMode = kMuteMute;
        // The fade belongs to the audio thread: it runs at the next block.
        RequestSlotFastRelease(slot);
    }
}

void SamplerEngine::CountVoicesBySlot(int32_t (&counts)[VoicePool::kSlots]) const
{
    std::fill(std::begin(counts), std::end(counts), 0);
    const int32_t active = std::min(voicePool.ActiveCount(), int32_t(kVoiceCount));
    for (int32_t i = 0; i < active; ++i) {
        const Voice* voice = voicePool.activeVoices[i];
        if (voice == nullptr || voice->active.load(std::memory_order_acquire) == 0)
            continue;
        const int32_t slot = voice->slot.load(std::memory_order_relaxed);
        if (slot >= 0 && slot < VoicePool::kSlots)
            ++counts[slot];
    }
}

int32_t SamplerEngine::CountVoices(int32_t slot) const
{
    if (slot == -1)
        return voicePool.ActiveCount();
    int32_t count = 0;
    for (const Voice* voice : voicePool.voicesByIndex) {
        if (voice != nullptr && voice->active.load(std::memory_order_acquire) != 0 &&
            voice->slot.load(std::memory_order_relaxed) == slot)
            ++count;
    }
    return count;
}

void SamplerEngine::SendMidiOut(int32_t status, int32_t data1, int32_t data2)
{
    if (host == nullptr)
        return;
    MidiMessage message;
    message.size = MidiMessage::kRecordSize;
    message.type = MidiMessage::kShortMessage;
    message.bytes[0] = uint8_t(status);
    message.bytes[1] = uint8_t(data1);
    message.bytes[2] = uint8_t(data2);
    message.bytes[3] = 0;
    message.delivery = MidiMessage::kDeliveryShort;
    const int32_t ports = midiOutPortCount < 0 ? 0 : (midiOutPortCount > 32 ? 32 : midiOutPortCount);
    for (int32_t i = 0; i < ports; ++i) {
        message.port = midiOutPorts[i];
        host->SendMidiOut(message);
    }
}

void SamplerEngine::NotifyHostAutomation(int32_t index, int32_t value)
{
    if (host != nullptr)
        host->OnParameterAutomated(index, value, 0);
}

int32_t SamplerEngine::EraseSlot(int32_t slot)
{
    if (slot < 0 || slot >= Multi::kSlots)
        return 0;
    MarkInstrumentDirty(-1);
    ::SuspendAudio(this);
    {
        // The render reads the published slot pointers; holding its gate while the
        // instrument goes means no block is between loading the pointer and using it.
        EditGateHold hold(renderGate);
        multi.RemoveInstrument(slot);
    }
    UpdateTimeInfoFlag();
    ::ResumeAudio(this);
    return 0;
}

void SamplerEngine::MarkInstrumentDirty(int32_t slot)
{
    // The player's reverb-bypass write marks the instrument from the audio thread too.
    if (Instrument* instrument = multi.GetInstrument(slot))
        std::atomic_ref<uint8_t>(instrument->changed).store(1, std::memory_order_relaxed);
}

void SamplerEngine::UpdatePreviewGain()
{
    previewGain = float(std::pow(2.0, -double(previewVolume) / 600.0));
}

int32_t SamplerEngine::FindOnlyZoneOfGroup(int32_t slot, int32_t group) const
{
    const Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr)
        return -1;
    int32_t found = -1;
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        if (instrument->zones[z]->groupIndex != group)
            continue;
        if (found >= 0)
            return -1;
        found = z;
    }
    return found;
}

float SamplerEngine::GetFilterDisplayCutoff(int32_t slot, int32_t group) const
{
    const Instrument* instrument = multi.GetInstrument(slot);
    if (group >= 0) {
        const Group* g = GetGroup(slot, group);
        return g != nullptr ? FilterCutoff(g->filterSlot.Get<FilterProcessor>(), g->filter.type) : 0.0f;
    }
    if (instrument == nullptr || instrument->fxFilter.executionOrder <= 0)
        return -1.0f;
    return FilterCutoff(instrument->GetFilterObject(), instrument->fxFilter.filter.type);
}

bool SamplerEngine::IsSlotOccupied(int32_t slot) const
{
    return multi.GetInstrument(slot) != nullptr;
}

Instrument* SamplerEngine::GetInstrument(int32_t slot) const
{
    return multi.GetInstrument(slot);
}

Group* SamplerEngine::GetGroup(int32_t slot, int32_t group) const
{
    const Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr || group < 0 || group >= instrument->groupCount)
        return nullptr;
    return instrument->groups[group];
}

Zone* SamplerEngine::GetZone(int32_t slot, int32_t zone) const
{
    const Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr || zone < 0 || zone >= instrument->zoneCount)
        return nullptr;
    return instrument->zones[zone];
}

void SamplerEngine::ApplyOutputState()
{
    const int8_t wanted = overloadDetectionWanted && !os::audio::IsRenderClock() ? 1 : 0;
    if (host == nullptr || overloadDetectionApplied == wanted)
        return;
    host->SetOverloadDetection(wanted != 0, 95);
    overloadDetectionApplied = wanted;
}

void SamplerEngine::SetGroupModule(int32_t slot, int32_t group)
{
    Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr)
        return;
    ::SuspendAudio(this);
    for (int32_t g = 0; g < instrument->groupCount; ++g) {
        if (group >= 0 && g != group)
            continue;
        Group& edited = *instrument->groups[g];
        bool changed = false;
        SetFilterType(edited.filter, edited.filterSlot, edited.sampleRate, &changed);
        edited.BuildInsertEffects();
        RequestModulationRefresh(slot, g);
    }
    ::ResumeAudio(this);
}
