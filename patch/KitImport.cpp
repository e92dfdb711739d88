// Drum kits (TamboraPatch texts): one instrument in the reader's slot, one group per drum slot,
// one zone per sample layer.

#include "patch/KitImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/SamplerEngine.h"
#include "filters/Filters.h"
#include "model/GainLimits.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/NumberReader.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "patch/NameValueList.h"
#include "patch/PatchTextReader.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"

namespace {

constexpr uint16_t kLowestKitVersion = 0x0303;
constexpr int kQuestionStyle = 0x22; // OK and Cancel, error icon
constexpr int kNoGroupsStyle = 0x12; // OK, error icon
constexpr int32_t kKitSourceFormat = 7;
constexpr int kKitRoutingEntries = 6;
constexpr int32_t kVoiceGroups = 64;
constexpr int16_t kFirstModulatorTarget = 42; // targets from here on name a modulator slot

// The slot attributes the import applies; the others are accepted and ignored.
enum class SlotKey
{
    kIgnored,
    kLabel,
    kVolume,
    kPan,
    kPitch,
    kMuteGroup,
    kMidiChannel,
    kRootKey,
    kLowKey,
    kHighKey,
    kStatus,
    kVAttack,
    kVHold,
    kVDecay,
    kVSustain,
    kVRelease,
    kPDecay1,
    kPDecay2,
    kPBreak,
    kPAmount,
    kSStart,
    kFxStart,
    kFxLength,
    kFxCount,
    kWaveshaper,
    kBitReduction,
    kModSrc,
    kModDest,
    kModAmt,
};

struct SlotKeyword
{
    const char* name;
    SlotKey key;
};

constexpr SlotKeyword kSlotKeywords[] = {
    {"label", SlotKey::kLabel},          {"volume", SlotKey::kVolume},
    {"pan", SlotKey::kPan},              {"pitch", SlotKey::kPitch},
    {"muteGroup", SlotKey::kMuteGroup},  {"midiChannel", SlotKey::kMidiChannel},
    {"rootKey", SlotKey::kRootKey},      {"lowKey", SlotKey::kLowKey},
    {"highKey", SlotKey::kHighKey},      {"status", SlotKey::kStatus},
    {"vattack", SlotKey::kVAttack},      {"vhold", SlotKey::kVHold},
    {"vdecay", SlotKey::kVDecay},        {"vsustain", SlotKey::kVSustain},
    {"vrelease", SlotKey::kVRelease},    {"pdecay1", SlotKey::kPDecay1},
    {"pdecay2", SlotKey::kPDecay2},      {"pbreak", SlotKey::kPBreak},
    {"pamount", SlotKey::kPAmount},      {"sstart", SlotKey::kSStart},
    {"fxstart", SlotKey::kFxStart},      {"fxlength", SlotKey::kFxLength},
    {"fxcount", SlotKey::kFxCount},      {"waveshaper", SlotKey::kWaveshaper},
    {"bitreduction", SlotKey::kBitReduction},
};

// The key of a name, and for modSrcN, modDestN and modAmtN with N in 0..5 the entry N.
SlotKey FindSlotKey(const char* name, int32_t& entry)
{
    if (name == nullptr)
        return SlotKey::kIgnored;
    for (const SlotKeyword& keyword : kSlotKeywords) {
        if (std::strcmp(name, keyword.name) == 0)
            return keyword.key;
    }
    struct Prefix
    {
        const char* text;
        SlotKey key;
    };
    constexpr Prefix kPrefixes[] = {
        {"modSrc", SlotKey::kModSrc}, {"modDest", SlotKey::kModDest}, {"modAmt", SlotKey::kModAmt}};
    for (const Prefix& prefix : kPrefixes) {
        const std::size_t length = std::strlen(prefix.text);
        if (std::strncmp(name, prefix.text, length) != 0)
            continue;
        const char digit = name[length];
        if (digit >= '0' && digit < '0' + kKitRoutingEntries && name[length + 1] == '\0') {
            entry = digit - '0';
            return prefix.key;
        }
    }
    return SlotKey::kIgnored;
}

const char* TextOf(const HeapString& text)
{
    return text.GetText() != nullptr ? text.GetText() : "";
}

float SustainLevel(int32_t v)
{
    const double x = static_cast<double>(std::max(v, 0)) * (1.0 / 127.0);
    return static_cast<float>(std::pow(x, 3.0));
}

// Modulator slot `index` becomes an envelope of `type` with one destination.
void MakeEnvelopeSlot(ModSlot& slot, int32_t type, int16_t target)
{
    slot.kind = ModKind::kEnvelope;
    slot.Envelope.type = type;
    slot.targetCount = 1;
    slot.targets[0].target = target;
}

LoopRecord KitLoop(int32_t start, int32_t length, int32_t count, int8_t mode)
{
    LoopRecord loop;
    loop.start = start;
    loop.length = length;
    loop.count = count;
    loop.alternating = 0;
    loop.mode = mode;
    loop.changed = 1;
    loop.tuning = 1.0f;
    loop.crossfade = std::min(0, start);
    return loop;
}

} // namespace

double KitEnvelopeTime(int32_t v, double scale)
{
    const double x = std::pow(scale, 0.3125) * 0.0078125 * static_cast<double>(std::max(v, 0));
    return std::pow(x, 3.2);
}

double KitRatioLevel(double r)
{
    if (!(r > 0.0))
        return -1.0;
    const double level = std::log2(r) * static_cast<double>(1.0f / 3.0f);
    return std::clamp(level, -1.0, 1.0);
}

void SetKitModSource(Group& group, int32_t entry, int32_t code)
{
    static const int32_t* const kControllers[] = {&controlerA, &controlerB, &controlerC, &controlerD,
                                                  &controlerE, &controlerF, &controlerG, &controlerH};
    RoutingEntry& routing = group.routings[entry];
    routing.active = 1;
    auto controller = [&](uint8_t number) {
        routing.source = RoutingSource::kMidiCC;
        routing.ccNumber = number;
    };
    switch (code) {
    case 1: routing.source = RoutingSource::kVelocity; break;
    case 2:
    case 18: controller(1); break;
    case 3: routing.source = RoutingSource::kPitchBend; break;
    case 4: routing.source = RoutingSource::kMonoAfterTouch; break;
    case 5: routing.source = RoutingSource::kKeyPos; break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
        controller(static_cast<uint8_t>(*kControllers[code - 6]));
        routing.ccIndex = static_cast<uint8_t>(code - 6);
        break;
    case 14: controller(131); break;
    case 15: controller(129); break;
    case 16: controller(130); break;
    default: routing.Clear(); break;
    }
}

void SetKitModDestination(Group& group, int32_t entry, int32_t code)
{
    struct Row
    {
        int16_t target;
        int16_t modulator; // -2: unchanged
    };
    // Codes 1..18; target 0 resets the entry.
    static constexpr Row kRows[] = {{1, -2},  {2, -2},  {42, 0}, {43, 0},  {44, 0},  {45, 0},
                                    {46, 0},  {3, -2},  {11, 1}, {47, 1},  {48, 1},  {49, 1},
                                    {34, -2}, {35, -2}, {39, -2}, {0, -2}, {9, -2}, {10, -2}};
    RoutingEntry& routing = group.routings[entry];
    routing.targetCount = 1;
    routing.active = 1;
    if (code < 1 || code > 18 || kRows[code - 1].target == 0) {
        routing.Clear();
        return;
    }
    const Row& row = kRows[code - 1];
    routing.targets[0].target = row.target;
    if (row.modulator != -2)
        routing.targets[0].targetModIdx = row.modulator;
    if (code == 13 && group.shaper.executionOrder <= 0) {
        group.shaper.executionOrder = 2;
        group.shaper.shape = 0.0f;
    } else if (code == 14 && group.lofi.executionOrder <= 0) {
        group.lofi.executionOrder = 2;
        group.lofi.bits = 16.0f;
    }
}

void PatchTextReader::BeginKit(int withVolume)
{
    if (Inert())
        return;
    currentInstrument = nullptr;
    currentGroup = nullptr;
    HeapString volume("1.0f");
    const uint16_t version = PopVersion();
    if (withVolume == 1)
        PopString(volume);
    HeapString name;
    PopString(name);
    programVersion = version;
    if (version < kLowestKitVersion) {
        VT::PXL::MessageBox box;
        const int answer = box.Show(
            "WARNING: this patch is from an unsupported TAMBORA version!\nTry to import anyway?", kQuestionStyle);
        if (answer != VT::PXL::MessageBox::kAnswerOk)
            return;
    }
    const int32_t slot = targetSlot == -1 ? 0 : targetSlot;
    if (slot < 0 || slot >= Multi::kSlots) {
        ++ignoredElements;
        return;
    }
    currentSlot = slot;
    currentInstrument = TakeSlotInstrument(slot, name);
    if (currentInstrument != nullptr)
        currentInstrument->masterVolume =
            HoldStoredGain(NumberReader::ReadReal(volume.GetText()), currentInstrument->masterVolume);
    mixedMidiChannels = false;
    lastMidiChannel = -1;
}

void PatchTextReader::EndKit()
{
    if (aborted && currentInstrument != nullptr)
        RemoveAbortedInstrument();
    if (Instrument* instrument = currentInstrument) {
        if (instrument->groupCount == 0) {
            VT::PXL::MessageBox box;
            box.Show("ERROR: the loaded instrument contains no groups!\ncreating default group", kNoGroupsStyle);
            instrument->ResetGroups(engine->sampleRate, engine->tempo);
        }
        if (mixedMidiChannels)
            instrument->midiChannel = -1;
        instrument->MarkZonesChanged();
        // The output rate may have changed while the kit was loading.
        if (const float rate = engine->instrumentRate.load(std::memory_order_acquire); rate > 0.0f)
            instrument->SetSampleRate(rate);
        // Last: from here on the audio thread may walk everything built above.
        instrument->playable.store(1, std::memory_order_release);
    }
    currentInstrument = nullptr;
    currentGroup = nullptr;
    programVersion = 0;
    currentSlot = -1;
}

void PatchTextReader::BeginKitSlot(NameValueList* list)
{
    NameValueListOwner owner(list);
    if (Inert())
        return;
    HeapString indexText;
    PopString(indexText);
    if (currentInstrument == nullptr)
        return;
    currentGroup = currentInstrument->AddGroup(-1, engine->sampleRate, engine->tempo);
    Group* group = currentGroup;
    if (group == nullptr) {
        // The instrument is full: the slot's layers find no group and make nothing.
        ++skippedKitSlots;
        return;
    }
    if (GetQbsActivateOnLoad(kKitSourceFormat))
        group->grain.type = PlaybackMode::kStreaming;
    kitSlot = KitSlotState{};
    bool loopEnabled = false;
    for (const NameValuePair& pair : Pairs(list))
        ApplyKitSlotAttribute(*group, pair, loopEnabled);

    const int32_t index = NumberReader::ReadInt32(indexText.GetText());
    group->m_iRow = index / 9;
    group->m_iCol = index % 9;
    group->selectedForEdit = 0;
    // A lone lo-fi comes first; with both, the shaper is first.
    if (group->lofi.executionOrder > 0 && group->shaper.executionOrder <= 0)
        group->lofi.executionOrder = 1;
    for (RoutingEntry& routing : group->routings) {
        ModAssignment& first = routing.targets[0];
        if (first.target == 0) {
            routing.source = RoutingSource::kNone;
        } else if (routing.source == RoutingSource::kNone) {
            first.target = 0;
        } else if (first.target >= kFirstModulatorTarget) {
            const int16_t slot = first.targetModIdx;
            if (slot < 0 || slot >= GroupSettings::kModulators || group->modulators[slot].kind == ModKind::kNone)
                routing.Clear();
        }
    }
    if (!loopEnabled) {
        kitSlot.slotLoopStart = 0;
        kitSlot.slotLoopLength = 0;
        kitSlot.slotLoopCount = 0;
    }
}

void PatchTextReader::ApplyKitSlotAttribute(Group& group, const NameValuePair& pair, bool& loopEnabled)
{
    int32_t entry = 0;
    const SlotKey key = FindSlotKey(pair.name.GetText(), entry);
    const char* text = TextOf(pair.value);
    const int32_t number = NumberReader::ReadInt32(text);
    const double real = NumberReader::ReadReal(text);
    ModSlot& amplitude = group.modulators[0];
    ModSlot& pitch = group.modulators[1];
    switch (key) {
    case SlotKey::kIgnored: break;
    case SlotKey::kLabel: group.name = pair.value; break;
    case SlotKey::kVolume: group.volume = HoldStoredGain(real, group.volume); break;
    case SlotKey::kPan: kitSlot.pan = static_cast<float>(real); break;
    case SlotKey::kPitch: kitSlot.pitch = static_cast<float>(real); break;
    case SlotKey::kMuteGroup:
        // The instrument has 64 voice groups; 0 and negative values mean none.
        if (number > 0 && number < kVoiceGroups)
            group.voiceGroup = number;
        break;
    case SlotKey::kMidiChannel: {
        if (lastMidiChannel >= 0 && lastMidiChannel != number)
            mixedMidiChannels = true;
        lastMidiChannel = number;
        const auto channel = static_cast<int8_t>(static_cast<uint32_t>(number) + 1u);
        group.midiChannel = (channel < 0 || channel > 16) ? 0 : channel;
        break;
    }
    case SlotKey::kRootKey: kitSlot.rootKey = number; break;
    case SlotKey::kLowKey: kitSlot.lowKey = number; break;
    case SlotKey::kHighKey: kitSlot.highKey = number; break;
    case SlotKey::kStatus: {
        const auto bit = [number](int b) { return (static_cast<uint32_t>(number) >> b & 1u) != 0; };
        group.keyTracking = bit(3) ? 1 : 0;
        group.reverse = bit(4) ? 1 : 0;
        if (bit(5)) {
            MakeEnvelopeSlot(amplitude, 0, ModTarget::kVolume);
            amplitude.targets[0].intensity = 1.0f;
            amplitude.Envelope.noteOffLessMode = bit(7) ? 0 : 1;
        }
        kitSlot.clearLoops = !bit(6);
        kitSlot.ignoreNoteOff = !bit(7);
        if (bit(8))
            MakeEnvelopeSlot(pitch, 2, ModTarget::kPitch);
        loopEnabled = bit(10);
        kitSlot.velocityCrossfade = bit(11);
        kitSlot.snapStartToZero = bit(12);
        break;
    }
    case SlotKey::kVAttack: amplitude.Envelope.attack = static_cast<float>(KitEnvelopeTime(number, 5000.0)); break;
    case SlotKey::kVHold: amplitude.Envelope.hold = static_cast<float>(KitEnvelopeTime(number, 5000.0)); break;
    case SlotKey::kVDecay: amplitude.Envelope.decay = static_cast<float>(KitEnvelopeTime(number, 20000.0)); break;
    case SlotKey::kVSustain: amplitude.Envelope.sustain = SustainLevel(number); break;
    case SlotKey::kVRelease: amplitude.Envelope.release = static_cast<float>(KitEnvelopeTime(number, 20000.0)); break;
    case SlotKey::kPDecay1: pitch.Envelope.decay1 = static_cast<float>(KitEnvelopeTime(number, 5000.0)); break;
    case SlotKey::kPDecay2: pitch.Envelope.decay2 = static_cast<float>(KitEnvelopeTime(number, 5000.0)); break;
    case SlotKey::kPBreak: pitch.Envelope.breakLevel = static_cast<float>(KitRatioLevel(real)); break;
    case SlotKey::kPAmount: pitch.targets[0].intensity = static_cast<float>(KitRatioLevel(real)); break;
    case SlotKey::kSStart: kitSlot.startOffset = number; break;
    case SlotKey::kFxStart: kitSlot.slotLoopStart = number; break;
    case SlotKey::kFxLength: kitSlot.slotLoopLength = number; break;
    case SlotKey::kFxCount: kitSlot.slotLoopCount = number; break;
    case SlotKey::kWaveshaper: {
        const double shape = real * 0.125 - 0.5;
        if (std::fabs(shape) > static_cast<double>(0.001f)) {
            group.shaper.executionOrder = 1;
            group.shaper.shape = static_cast<float>(shape);
        }
        break;
    }
    case SlotKey::kBitReduction: {
        const double bits = std::min(real, 16.0);
        if (bits >= 1.0) {
            group.lofi.executionOrder = 2;
            group.lofi.bits = static_cast<float>(bits);
        }
        break;
    }
    case SlotKey::kModSrc: SetKitModSource(group, entry, number); break;
    case SlotKey::kModDest: SetKitModDestination(group, entry, number); break;
    case SlotKey::kModAmt:
        group.routings[entry].targets[0].intensity =
            static_cast<float>(static_cast<double>(number) * static_cast<double>(0.01f));
        break;
    }
}

void PatchTextReader::AddKitSample()
{
    if (Inert())
        return;
    HeapString layerVolume;
    HeapString highVelo;
    HeapString lowVelo;
    HeapString file;
    PopString(layerVolume);
    PopString(highVelo);
    PopString(lowVelo);
    PopString(file);
    if (currentGroup == nullptr || currentInstrument == nullptr)
        return;
    Zone* zone = currentInstrument->AddZone(currentInstrument->IndexOfGroup(currentGroup));
    if (zone == nullptr) {
        ++skippedKitLayers;
        return;
    }
    // Kits were written on Windows, which separates at both slashes.
    std::string fileText = TextOf(file);
    std::replace(fileText.begin(), fileText.end(), '/', '\\');
    ContentPath location;
    location.SetFromText(HeapString(fileText.c_str()), kWindowsSyntax);
    if (!location.IsAbsolute()) {
        ContentPath below = folder;
        HeapString samplesFolder = fileName;
        samplesFolder.AppendText(" Samples");
        below.Append(ContentPath::ContentPathFromName(samplesFolder, true));
        below.Append(location);
        location = below;
    }
    const int result = LoadZoneSample(*zone, location, folder, engine->samplePool, GetInflateSamplesTo32Bit(false),
                                      GetQbsBufferSize(), progress, false, firstSample, 0, true);
    if (result != 0) {
        if (result == 4)
            SetAborted();
        else
            ++currentInstrument->skippedSamples;
        currentInstrument->RemoveZone(currentInstrument->IndexOfZone(zone));
        return;
    }
    firstSample = false;
    zone->highKey = static_cast<uint8_t>(kitSlot.highKey);
    zone->lowKey = static_cast<uint8_t>(kitSlot.lowKey);
    zone->highVelocity = NumberReader::ReadInteger<uint8_t>(highVelo.GetText());
    zone->lowVelocity = NumberReader::ReadInteger<uint8_t>(lowVelo.GetText());
    zone->rootKey = static_cast<uint8_t>(kitSlot.rootKey);
    zone->zoneVolume = HoldStoredGain(NumberReader::ReadReal(layerVolume.GetText()), zone->zoneVolume);
    currentGroup->pan = static_cast<float>(1.0 - static_cast<double>(kitSlot.pan));
    currentGroup->tune = kitSlot.pitch;
    zone->sampleFileFlag = currentInstrument->ClassifyZoneSample(zone);
    BindKitLayer(*zone, *currentGroup);
}

void PatchTextReader::BindKitLayer(Zone& zone, Group& group)
{
    const int32_t frames = zone.sample != nullptr ? zone.sample->frames : 0;
    if (kitSlot.clearLoops) {
        for (int k = 0; k < kLoopSlots; ++k)
            zone.loops[k] = LoopRecord{};
    }
    // A fraction of the sample, kept inside it.
    const double offset = frames > 0 ? (1.0 / frames) * kitSlot.startOffset : 0.0;
    group.playPosOffset.offset = static_cast<float>(std::clamp(offset, 0.0, 1.0));

    bool written[kLoopSlots] = {};
    int next = 0;
    if (kitSlot.slotLoopLength >= 4 && kitSlot.slotLoopCount > 0) {
        const int32_t count = kitSlot.slotLoopCount < 127 ? kitSlot.slotLoopCount : 0;
        zone.loops[0] = KitLoop(kitSlot.slotLoopStart, kitSlot.slotLoopLength, count, 4);
        written[0] = true;
        next = 1;
    }
    if (!kitSlot.clearLoops) {
        const int64_t length = int64_t{frames} - zone.sampleEnd;
        zone.loops[next] = KitLoop(zone.sampleStart, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)), 0, 3);
        written[next] = true;
    }
    bool looping = false;
    for (int k = 0; k < kLoopSlots; ++k)
        looping = looping || zone.loops[k].mode >= 3;
    if (!looping) {
        zone.loops[0] = KitLoop(0, 1, 0, 1);
        written[0] = false;
    }
    // The loops written here were not fitted with the sample's own: keep them inside it.
    for (int k = 0; k < kLoopSlots; ++k) {
        if (written[k] && zone.loops[k].mode >= 3)
            FitLoopToFrames(zone.loops[k], frames);
    }
    group.EnsureSampleMarkers(kitSlot.snapStartToZero, zone.sample);
    group.EnsureSampleMarkers2(false, zone.sample);
}

void PatchTextReader::EndKitSlot()
{
    Group* group = currentGroup;
    if (group == nullptr || currentInstrument == nullptr)
        return;
    if (kitSlot.ignoreNoteOff) {
        EnvelopeSettings& envelope = group->modulators[0].Envelope;
        envelope.release = envelope.decay;
        envelope.sustain = 0.0f;
    }
    Instrument& instrument = *currentInstrument;
    if (kitSlot.velocityCrossfade) {
        bool first = true;
        for (int32_t i = 0; i < instrument.zoneCount; ++i) {
            if (instrument.zones[i]->group != group)
                continue;
            if (!first)
                instrument.FitZoneRanges(i, true, true);
            first = false;
        }
    }
    group->RebuildPlaybackEngine();
    group->BuildAllModulators();
    group->BuildAllRoutingSources();
    bool changed = false;
    SetFilterType(group->filter, group->filterSlot, group->sampleRate, &changed);
    group->BuildInsertEffects();
}
