// The SoundFont zone walk: one preset zone's generators become the preset-level values, then each
// zone of the instrument it names becomes a group (or joins an equal one) and a zone bound to its
// sample inside the bank. Every record index is checked against its chunk before it is read.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportNotices.h"
#include "importers/framework/ImportSession.h"
#include "importers/framework/ImportedSampleConverter.h"
#include "importers/soundfont/TSf2Importer.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ModAssignment.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "platform/files/Stream.h"
#include "platform/text/FormatString.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"

namespace {

constexpr double kPerCent = 1.0 / 1200.0;
constexpr double kPerSemitone = 1.0 / 12.0;
constexpr double kPerTenthCent = 1.0 / 12000.0;
constexpr double kPerResonanceStep = 1.0 / 960.0;
constexpr float kLowestHz = 8.176f;      // absolute cent 0
constexpr float kAmountThreshold = 0.05f; // below this in size a modulation amount makes no slot
// The player hands the bend on scaled to the channel's range over 12 semitones, and a pitch
// routing of intensity 1 moves 12 semitones at full scale: together a full bend moves the
// channel's bend range.
constexpr float kPitchBendIntensity = 1.0f;
constexpr float kCutoffShare = 0.6666667f;           // 2/3

// The format's maxima, in the stored units: 8000 and 5000 timecents, 4500 cents.
constexpr double kMaxEnvelopeMs = 101593.67;
constexpr double kMaxHoldOrDelayMs = 17959.39;
constexpr double kMaxLfoHz = 110.0;
// A tune of at most ±120 semitones at each level.
const double kMaxTune = std::ldexp(1.0, 21);

constexpr uint16_t kInstrumentId = 41;
constexpr uint16_t kLastId = 58;

double Power2(double exponent)
{
    return std::pow(2.0, exponent);
}

int32_t Saturate32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint8_t LowByte(uint16_t raw) { return uint8_t(raw & 0xff); }
uint8_t HighByte(uint16_t raw) { return uint8_t(raw >> 8); }

// Reads count records of recordBytes at index first of a chunk, when they lie inside it.
bool ReadRecords(Stream& file, const ChunkInfo& chunk, int64_t recordBytes, int64_t first, int64_t count,
                 std::vector<uint8_t>& out)
{
    const int64_t records = chunk.size / recordBytes;
    if (first < 0 || count < 0 || first > records || count > records - first)
        return false;
    const int64_t bytes = count * recordBytes;
    out.resize(size_t(std::max<int64_t>(bytes, 1)));
    if (bytes == 0)
        return true;
    return file.Seek(chunk.position + first * recordBytes, false) == 0 &&
           file.Read(out.data(), uint32_t(bytes), 0) == uint32_t(bytes);
}

// ---- Preset level ----

using PresetHandler = void (*)(PresetZoneValues&, Sf2ZoneRecord&, int16_t a, uint16_t raw);

float Scale(int16_t a) { return float(Power2(a * kPerCent)); }
float Amount(int16_t a) { return float(a * kPerCent); }
float Tenths(int16_t a) { return float(double(a) * double(0.1f)); }

#define PRESET_FIELD(value, recordField, expr)                                                       \
    [](PresetZoneValues& p, Sf2ZoneRecord& r, int16_t a, uint16_t raw) {                            \
        (void)raw;                                                                                   \
        p.value = (expr);                                                                            \
        r.recordField = p.value;                                                                     \
        r.given.recordField = true;                                                                  \
    }

using PresetTable = std::array<PresetHandler, kLastId + 1>;

PresetTable BuildPresetHandlers()
{
    PresetTable table{};
    table[5] = PRESET_FIELD(modLfoToPitch, modLfoToPitch, Amount(a));
    table[6] = PRESET_FIELD(vibLfoToPitch, vibLfoToPitch, Amount(a));
    table[7] = PRESET_FIELD(modEnvToPitch, modEnvToPitch, Amount(a));
    table[8] = PRESET_FIELD(cutoffScale, cutoff, Scale(a));
    table[9] = PRESET_FIELD(resonance, resonance, float(a * kPerResonanceStep));
    table[10] = PRESET_FIELD(modLfoToFilter, modLfoToFilter, Amount(a));
    table[11] = PRESET_FIELD(modEnvToFilter, modEnvToFilter, float(a * kPerTenthCent));
    table[13] = PRESET_FIELD(modLfoToVolume, modLfoToVolume, Amount(a));
    table[17] = PRESET_FIELD(pan, pan, float(a + 500) * 0.001f);
    table[21] = PRESET_FIELD(modLfoDelayScale, modLfoDelay, Scale(a));
    table[22] = PRESET_FIELD(modLfoFreqScale, modLfoFreq, Scale(a));
    table[23] = PRESET_FIELD(vibLfoDelayScale, vibLfoDelay, Scale(a));
    table[24] = PRESET_FIELD(vibLfoFreqScale, vibLfoFreq, Scale(a));
    table[26] = PRESET_FIELD(modAttackScale, modAttack, Scale(a));
    table[27] = PRESET_FIELD(modHoldScale, modHold, Scale(a));
    table[28] = PRESET_FIELD(modDecayScale, modDecay, Scale(a));
    table[29] = PRESET_FIELD(modSustainOffset, modSustain, Tenths(a));
    table[30] = PRESET_FIELD(modReleaseScale, modRelease, Scale(a));
    table[34] = PRESET_FIELD(volAttackScale, volAttack, Scale(a));
    table[35] = PRESET_FIELD(volHoldScale, volHold, Scale(a));
    table[36] = PRESET_FIELD(volDecayScale, volDecay, Scale(a));
    table[37] = PRESET_FIELD(volSustainOffset, volSustain, Tenths(a));
    table[38] = PRESET_FIELD(volReleaseScale, volRelease, Scale(a));
    table[43] = [](PresetZoneValues& p, Sf2ZoneRecord& r, int16_t, uint16_t raw) {
        r.keyLow = p.keyLow = LowByte(raw);
        r.keyHigh = p.keyHigh = HighByte(raw);
        r.given.keyRange = true;
    };
    table[44] = [](PresetZoneValues& p, Sf2ZoneRecord& r, int16_t, uint16_t raw) {
        r.velLow = p.velLow = LowByte(raw);
        r.velHigh = p.velHigh = HighByte(raw);
        r.given.velRange = true;
    };
    table[51] = [](PresetZoneValues& p, Sf2ZoneRecord& r, int16_t a, uint16_t) {
        p.tuneRatio = float(double(p.tuneRatio) * Power2(a * kPerSemitone));
        r.tuneRatio = float(double(r.tuneRatio) * Power2(a * kPerSemitone));
        r.given.tuneRatio = true;
    };
    table[52] = [](PresetZoneValues& p, Sf2ZoneRecord& r, int16_t a, uint16_t) {
        p.tuneRatio = float(double(p.tuneRatio) * Power2(a * kPerCent));
        r.tuneRatio = float(double(r.tuneRatio) * Power2(a * kPerCent));
        r.given.tuneRatio = true;
    };
    table[56] = [](PresetZoneValues& p, Sf2ZoneRecord& r, int16_t a, uint16_t) {
        if (a < 50)
            p.keyTracking = false;
        r.keyTracking = p.keyTracking;
        r.given.keyTracking = true;
    };
    return table;
}

#undef PRESET_FIELD

const PresetTable& PresetHandlers()
{
    static const PresetTable table = BuildPresetHandlers();
    return table;
}

// The preset global zone's given fields into freshly reset preset values.
void InheritPresetGlobal(PresetZoneValues& p, const Sf2ZoneRecord& g)
{
#define TAKE(value, field)                                                                           \
    if (g.given.field)                                                                               \
        p.value = g.field;
    TAKE(pan, pan)
    TAKE(volAttackScale, volAttack)
    TAKE(volHoldScale, volHold)
    TAKE(volDecayScale, volDecay)
    TAKE(volSustainOffset, volSustain)
    TAKE(volReleaseScale, volRelease)
    TAKE(modAttackScale, modAttack)
    TAKE(modHoldScale, modHold)
    TAKE(modDecayScale, modDecay)
    TAKE(modSustainOffset, modSustain)
    TAKE(modReleaseScale, modRelease)
    TAKE(modLfoDelayScale, modLfoDelay)
    TAKE(modLfoFreqScale, modLfoFreq)
    TAKE(vibLfoDelayScale, vibLfoDelay)
    TAKE(vibLfoFreqScale, vibLfoFreq)
    TAKE(modEnvToPitch, modEnvToPitch)
    TAKE(modEnvToFilter, modEnvToFilter)
    TAKE(modLfoToPitch, modLfoToPitch)
    TAKE(modLfoToFilter, modLfoToFilter)
    TAKE(modLfoToVolume, modLfoToVolume)
    TAKE(vibLfoToPitch, vibLfoToPitch)
    TAKE(tuneRatio, tuneRatio)
    TAKE(cutoffScale, cutoff)
    TAKE(resonance, resonance)
    TAKE(keyTracking, keyTracking)
#undef TAKE
    if (g.given.keyRange) {
        p.keyLow = g.keyLow;
        p.keyHigh = g.keyHigh;
    }
    if (g.given.velRange) {
        p.velLow = g.velLow;
        p.velHigh = g.velHigh;
    }
}

// Low end the smaller, then the low end raised to 0 and the high end lowered to 127.
void OrderRange(int32_t& low, int32_t& high)
{
    if (low > high)
        std::swap(low, high);
    low = std::max(low, 0);
    high = std::min(high, 127);
}

// ---- Instrument level ----

// This zone's own offset sums and tune product, kept apart from what the global zone gave.
struct OwnTotals
{
    int64_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
    double tune = 1.0;
};

using ZoneHandler = void (*)(Sf2ZoneValues&, Sf2ZoneRecord&, OwnTotals&, int16_t a, uint16_t raw);

#define ZONE_OFFSET(working, own, flag, factor)                                                      \
    [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals& t, int16_t a, uint16_t) {                     \
        w.working += int64_t(a) * (factor);                                                          \
        t.own += int64_t(a) * (factor);                                                              \
        r.given.flag = true;                                                                         \
    }
#define ZONE_FIELD(working, field, expr)                                                             \
    [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals&, int16_t a, uint16_t raw) {                   \
        (void)raw;                                                                                   \
        w.working = (expr);                                                                          \
        r.field = float(w.working);                                                                  \
        r.given.field = true;                                                                        \
    }

double Seconds(int16_t a) { return Power2(a * kPerCent); }
double Hz(int16_t a) { return double(kLowestHz) * Power2(a * kPerCent); }

using ZoneTable = std::array<ZoneHandler, kLastId + 1>;

ZoneTable BuildZoneHandlers()
{
    ZoneTable table{};
    table[0] = ZONE_OFFSET(startOffset, start, startOffset, 1);
    table[1] = ZONE_OFFSET(endOffset, end, endOffset, 1);
    table[2] = ZONE_OFFSET(loopStartOffset, loopStart, loopStartOffset, 1);
    table[3] = ZONE_OFFSET(loopEndOffset, loopEnd, loopEndOffset, 1);
    table[4] = ZONE_OFFSET(startOffset, start, startOffset, 32768);
    table[12] = ZONE_OFFSET(endOffset, end, endOffset, 32768);
    table[45] = ZONE_OFFSET(loopStartOffset, loopStart, loopStartOffset, 32768);
    table[50] = ZONE_OFFSET(loopEndOffset, loopEnd, loopEndOffset, 32768);
    table[5] = ZONE_FIELD(modLfoToPitch, modLfoToPitch, a * kPerCent);
    table[6] = ZONE_FIELD(vibLfoToPitch, vibLfoToPitch, a * kPerCent);
    table[7] = ZONE_FIELD(modEnvToPitch, modEnvToPitch, a * kPerCent);
    table[8] = ZONE_FIELD(cutoff, cutoff, Hz(a));
    table[9] = ZONE_FIELD(resonance, resonance, a * kPerResonanceStep);
    table[10] = ZONE_FIELD(modLfoToFilter, modLfoToFilter, a * kPerCent);
    table[11] = ZONE_FIELD(modEnvToFilter, modEnvToFilter, a * kPerTenthCent);
    table[13] = ZONE_FIELD(modLfoToVolume, modLfoToVolume, a * kPerCent);
    table[17] = ZONE_FIELD(pan, pan, double(float(a + 500) * 0.001f));
    table[21] = ZONE_FIELD(modLfoDelay, modLfoDelay, Seconds(a));
    table[22] = ZONE_FIELD(modLfoFreq, modLfoFreq, Hz(a));
    table[23] = ZONE_FIELD(vibLfoDelay, vibLfoDelay, Seconds(a));
    table[24] = ZONE_FIELD(vibLfoFreq, vibLfoFreq, Hz(a));
    table[26] = ZONE_FIELD(modAttack, modAttack, Seconds(a));
    table[27] = ZONE_FIELD(modHold, modHold, Seconds(a));
    table[28] = ZONE_FIELD(modDecay, modDecay, Seconds(a));
    table[29] = ZONE_FIELD(modSustain, modSustain, double(a) * double(0.1f));
    table[30] = ZONE_FIELD(modRelease, modRelease, Seconds(a));
    table[34] = ZONE_FIELD(volAttack, volAttack, Seconds(a));
    table[35] = ZONE_FIELD(volHold, volHold, Seconds(a));
    table[36] = ZONE_FIELD(volDecay, volDecay, Seconds(a));
    table[37] = ZONE_FIELD(volSustain, volSustain, double(a) * double(0.1f));
    table[38] = ZONE_FIELD(volRelease, volRelease, Seconds(a));
    table[43] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals&, int16_t, uint16_t raw) {
        r.keyLow = w.keyLow = LowByte(raw);
        r.keyHigh = w.keyHigh = HighByte(raw);
        r.given.keyRange = true;
    };
    table[44] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals&, int16_t, uint16_t raw) {
        r.velLow = w.velLow = LowByte(raw);
        r.velHigh = w.velHigh = HighByte(raw);
        r.given.velRange = true;
    };
    table[51] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals& t, int16_t a, uint16_t) {
        w.tuneRatio *= Power2(a * kPerSemitone);
        t.tune *= Power2(a * kPerSemitone);
        r.given.tuneRatio = true;
    };
    table[52] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals& t, int16_t a, uint16_t) {
        w.tuneRatio *= Power2(a * kPerCent);
        t.tune *= Power2(a * kPerCent);
        r.given.tuneRatio = true;
    };
    table[53] = [](Sf2ZoneValues& w, Sf2ZoneRecord&, OwnTotals&, int16_t a, uint16_t) {
        w.sampleIndex = a;
        w.sampleGiven = true;
    };
    table[54] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals&, int16_t, uint16_t raw) {
        r.loopOn = w.loopOn = (raw & 1) != 0;
        r.given.loopOn = true;
    };
    table[56] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals&, int16_t a, uint16_t) {
        if (a < 50)
            w.keyTracking = false;
        r.keyTracking = w.keyTracking;
        r.given.keyTracking = true;
    };
    table[57] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals&, int16_t a, uint16_t) {
        r.exclusiveClass = w.exclusiveClass = std::min<int32_t>(a, 63);
        r.given.exclusiveClass = true;
    };
    table[58] = [](Sf2ZoneValues& w, Sf2ZoneRecord& r, OwnTotals&, int16_t a, uint16_t) {
        r.rootKey = w.rootKey = a;
        r.given.rootKey = true;
    };
    return table;
}

const ZoneTable& ZoneHandlers()
{
    static const ZoneTable table = BuildZoneHandlers();
    return table;
}

#undef ZONE_OFFSET
#undef ZONE_FIELD

// Working values from their defaults and the instrument global zone's given fields; values read
// back from the record pass through its 32-bit floats.
void InheritInstrumentGlobal(Sf2ZoneValues& w, const Sf2ZoneRecord& g, const PresetZoneValues& p)
{
    w.modEnvToPitch = p.modEnvToPitch;
    w.modEnvToFilter = p.modEnvToFilter;
    w.modLfoToPitch = p.modLfoToPitch;
    w.modLfoToFilter = p.modLfoToFilter;
    w.modLfoToVolume = p.modLfoToVolume;
    w.vibLfoToPitch = p.vibLfoToPitch;
#define TAKE(field)                                                                                  \
    if (g.given.field)                                                                               \
        w.field = g.field;
    TAKE(startOffset)
    TAKE(endOffset)
    TAKE(loopStartOffset)
    TAKE(loopEndOffset)
    TAKE(loopOn)
    TAKE(rootKey)
    TAKE(exclusiveClass)
    TAKE(volAttack)
    TAKE(volHold)
    TAKE(volDecay)
    TAKE(volSustain)
    TAKE(volRelease)
    TAKE(modAttack)
    TAKE(modHold)
    TAKE(modDecay)
    TAKE(modSustain)
    TAKE(modRelease)
    TAKE(modLfoFreq)
    TAKE(modLfoDelay)
    TAKE(vibLfoFreq)
    TAKE(vibLfoDelay)
    TAKE(pan)
    TAKE(tuneRatio)
    TAKE(keyTracking)
    TAKE(cutoff)
    TAKE(resonance)
    TAKE(modEnvToPitch)
    TAKE(modEnvToFilter)
    TAKE(modLfoToPitch)
    TAKE(modLfoToFilter)
    TAKE(modLfoToVolume)
    TAKE(vibLfoToPitch)
#undef TAKE
    if (g.given.keyRange) {
        w.keyLow = g.keyLow;
        w.keyHigh = g.keyHigh;
    }
    if (g.given.velRange) {
        w.velLow = g.velLow;
        w.velHigh = g.velHigh;
    }
}

// A value limited to at most the maximum; counted when it was above.
double AtMost(double value, double maximum, int32_t& clamped)
{
    if (value > maximum) {
        ++clamped;
        return maximum;
    }
    return value;
}

// A level from dB of attenuation, the attenuation kept to 0..100 dB.
float SustainLevel(double db)
{
    return float(Power2(-std::clamp(db, 0.0, 100.0) * (1.0 / 6.0)));
}

void SetRouting(RoutingEntry& entry, uint8_t source, int16_t target, float intensity)
{
    SetSingleTarget(entry, target, intensity);
    entry.source = source;
    entry.active = 1;
}

struct EnvelopeTimes
{
    double attack, hold, decay, release; // ms
    float sustain;
};

void SetEnvelope(ModSlot& slot, int16_t target, float intensity, const EnvelopeTimes& t)
{
    SetSingleTarget(slot, target, intensity);
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = 1;
    slot.Envelope.type = 0;
    slot.Envelope.attack = float(t.attack);
    slot.Envelope.hold = float(t.hold);
    slot.Envelope.decay = float(t.decay);
    slot.Envelope.release = float(t.release);
    slot.Envelope.sustain = t.sustain;
}

void SetLfo(ModSlot& slot, int16_t target, float intensity, double frequency, double delayMs)
{
    SetSingleTarget(slot, target, intensity);
    slot.kind = ModKind::kLfo;
    slot.retrigger = 0;
    slot.LFO.type = 2; // triangle
    slot.frequency = float(frequency);
    slot.LFO.delay = float(delayMs);
}

bool Significant(double amount)
{
    return amount > double(kAmountThreshold) || amount < -double(kAmountThreshold);
}

float Intensity(double amount)
{
    return float(std::clamp(amount, -1.0, 1.0));
}

// The loop of a converted zone: the zone's loop offsets applied, then placed inside the L frames
// of the sample, at least 4 frames long. A sample too short for that does not loop.
void FitConvertedLoop(LoopRecord& loop, int32_t startOffset, int32_t endOffset, int64_t frames)
{
    if (frames < 4) {
        loop.mode = 0;
        return;
    }
    int64_t start = int64_t(loop.start) + startOffset;
    int64_t end = int64_t(loop.start) + loop.length + endOffset;
    start = std::max<int64_t>(start, 0);
    int64_t floor = start + 4;
    if (start + 4 > frames) {
        start = frames - 4;
        floor = frames;
    }
    end = std::min(std::max(end, floor), frames);
    loop.start = int32_t(start);
    loop.length = int32_t(end - start);
}

} // namespace

bool TSf2Importer::ReadPresetZone(Stream& file, int64_t firstGenerator, int64_t count)
{
    if (importCancelled || report.instrumentFull || count < 1)
        return false;
    std::vector<uint8_t> records;
    if (!ReadRecords(file, pgenChunk, Sf2Generator::kRecordBytes, firstGenerator, count, records)) {
        ++report.skippedBadIndex;
        return false;
    }

    presetZoneValues.Reset();
    InheritPresetGlobal(presetZoneValues, presetGlobalZone);
    Sf2ZoneRecord own;
    int32_t instrumentIndex = -1;
    const PresetTable& handlers = PresetHandlers();
    for (int64_t i = 0; i < count; ++i) {
        const Sf2Generator g = ParseGenerator(records.data() + i * Sf2Generator::kRecordBytes);
        if (g.op == kInstrumentId) {
            instrumentIndex = g.amount;
            continue;
        }
        if (g.op <= kLastId && handlers[g.op] != nullptr)
            handlers[g.op](presetZoneValues, own, g.amount, uint16_t(g.amount));
    }
    if (presetGlobalPending) {
        presetGlobalPending = false;
        if (instrumentIndex == -1)
            presetGlobalZone = own;
    }
    OrderRange(presetZoneValues.keyLow, presetZoneValues.keyHigh);
    OrderRange(presetZoneValues.velLow, presetZoneValues.velHigh);
    if (instrumentIndex == -1)
        return false;

    // The instrument's header and the next one, which ends its bag list.
    if (instrumentIndex < 0 || instrumentIndex > InstrumentCount() - 2 ||
        !ReadRecords(file, instChunk, Sf2InstrumentHeader::kRecordBytes, instrumentIndex, 2, records)) {
        ++report.skippedBadIndex;
        return false;
    }
    const Sf2InstrumentHeader header = ParseInstrumentHeader(records.data());
    const Sf2InstrumentHeader next = ParseInstrumentHeader(records.data() + Sf2InstrumentHeader::kRecordBytes);
    const int64_t bagCount = int64_t(next.instrumentBagIndex) - int64_t(header.instrumentBagIndex);
    std::vector<uint8_t> bags;
    if (bagCount < 0 ||
        !ReadRecords(file, ibagChunk, Sf2Bag::kRecordBytes, header.instrumentBagIndex, bagCount + 1, bags)) {
        ++report.skippedBadIndex;
        return false;
    }
    char instrumentName[64] = {};
    std::memcpy(instrumentName, header.name, 20);

    instrumentGlobalPending = true;
    instrumentGlobalZone.Reset();
    const float share = bagCount > 0 ? float(1.0 / double(bagCount)) : 0.0f;
    for (int64_t j = 0; j < bagCount; ++j) {
        const Sf2Bag bag = ParseBag(bags.data() + j * Sf2Bag::kRecordBytes);
        const Sf2Bag after = ParseBag(bags.data() + (j + 1) * Sf2Bag::kRecordBytes);
        bagFraction = float(j) * share;
        int32_t zoneIndex = -1;
        ReadInstrumentZone(file, bag.generatorIndex, int64_t(after.generatorIndex) - int64_t(bag.generatorIndex),
                           instrumentName, zoneIndex);
    }
    return true;
}

bool TSf2Importer::ReadInstrumentZone(Stream& file, int64_t firstGenerator, int64_t count,
                                      const char* instrumentName, int32_t& zoneIndex)
{
    if (importCancelled || report.instrumentFull || count < 1)
        return false;
    std::vector<uint8_t> records;
    if (!ReadRecords(file, igenChunk, Sf2Generator::kRecordBytes, firstGenerator, count, records)) {
        // A bag's generator range past the chunk, or running backwards.
        ++report.skippedBadIndex;
        instrumentGlobalPending = false;
        return false;
    }

    // Resolve the zone: defaults, the instrument's global zone, then its own generators.
    const PresetZoneValues& p = presetZoneValues;
    Sf2ZoneValues w;
    InheritInstrumentGlobal(w, instrumentGlobalZone, p);
    Sf2ZoneRecord own;
    OwnTotals totals;
    const ZoneTable& handlers = ZoneHandlers();
    for (int64_t i = 0; i < count; ++i) {
        const Sf2Generator g = ParseGenerator(records.data() + i * Sf2Generator::kRecordBytes);
        if (g.op <= kLastId && handlers[g.op] != nullptr)
            handlers[g.op](w, own, totals, g.amount, uint16_t(g.amount));
    }
    own.startOffset = Saturate32(totals.start);
    own.endOffset = Saturate32(totals.end);
    own.loopStartOffset = Saturate32(totals.loopStart);
    own.loopEndOffset = Saturate32(totals.loopEnd);
    own.tuneRatio = float(totals.tune);
    if (instrumentGlobalPending && !w.sampleGiven)
        instrumentGlobalZone = own;
    instrumentGlobalPending = false;
    OrderRange(w.keyLow, w.keyHigh);
    OrderRange(w.velLow, w.velHigh);
    if (!w.sampleGiven)
        return false;
    if (w.sampleIndex < 0 || size_t(w.sampleIndex) >= sampleHeaders.size()) {
        ++report.skippedBadSampleId;
        return false;
    }

    // The preset zone's values.
    if (std::fabs(double(p.pan) - 0.5) > 1.1920928955078125e-07)
        w.pan = p.pan;
    const double tune = w.tuneRatio * double(p.tuneRatio);
    const double v = std::clamp((std::log(w.cutoff * double(p.cutoffScale)) - 3.768) * 0.16133455947598535, 0.0, 1.0);
    if (double(p.resonance) > 0.05)
        w.resonance = p.resonance;
    const bool keyTracking = w.keyTracking && p.keyTracking;
    // A range wholly outside the preset zone's drops the zone, for velocities as for keys.
    if (w.keyHigh < p.keyLow || w.keyLow > p.keyHigh || w.velHigh < p.velLow || w.velLow > p.velHigh) {
        ++report.skippedOutOfRange;
        return false;
    }
    w.keyLow = std::max(w.keyLow, p.keyLow);
    w.keyHigh = std::min(w.keyHigh, p.keyHigh);
    w.velLow = std::max(w.velLow, p.velLow);
    w.velHigh = std::min(w.velHigh, p.velHigh);

    const Sf2SampleHeader& header = sampleHeaders[size_t(w.sampleIndex)];
    if (header.sampleType > 15) {
        ++report.skippedRomSample;
        return false;
    }

    // A stereo partner only when the link names a header of the other side that links back and
    // runs at the same rate; otherwise the header plays alone.
    const Sf2SampleHeader* left = &header;
    const Sf2SampleHeader* right = nullptr;
    const int side = header.sampleType & 15;
    if (autoCombineImportedSamples && (side == 4 || side == 2)) {
        const Sf2SampleHeader* partner =
            header.sampleLink < sampleHeaders.size() ? &sampleHeaders[header.sampleLink] : nullptr;
        const bool matches = partner != nullptr && (partner->sampleType & 15) == (side == 4 ? 2 : 4) &&
                             partner->sampleLink == uint32_t(w.sampleIndex) &&
                             partner->sampleRate == header.sampleRate;
        if (!matches)
            ++report.pairsRefused;
        else if (side == 4)
            right = partner;
        else {
            left = partner;
            right = &header;
        }
    }

    Instrument* instrument = session != nullptr ? session->GetInstrument() : nullptr;
    if (instrument == nullptr || engine == nullptr)
        return false;

    // An override outside 0..127 other than 255 counts as absent; 255 means key 60.
    int32_t rootKey = header.rootKey;
    if ((w.rootKey >= 0 && w.rootKey <= 127) || w.rootKey == 255)
        rootKey = w.rootKey;
    if (rootKey == 255)
        rootKey = 60;

    ContentPath location;
    if (!location.MakeSoundFontLocation(filePath, HeapString(left->name),
                                        right != nullptr ? HeapString(right->name) : HeapString(), HeapString()))
        return false;
    if (right != nullptr) {
        for (int32_t z = 0; z < instrument->zoneCount; ++z) {
            const Zone* made = instrument->zones[z];
            if (made->rootKey == uint8_t(rootKey) && made->lowVelocity == w.velLow &&
                made->highVelocity == w.velHigh && made->lowKey == w.keyLow && made->highKey == w.keyHigh &&
                made->sample != nullptr && made->sample->location.Equals(location, true))
                return true;
        }
    }

    // The group.
    Group* group = session->NewCandidateGroup(false);
    if (group == nullptr) {
        report.instrumentFull = true;
        return false;
    }
    FormatString(group->name, "SF2 imported (%s)", instrumentName);
    group->keyTracking = keyTracking ? 1 : 0;
    if (w.exclusiveClass > 0)
        group->voiceGroup = w.exclusiveClass;

    int32_t& clamped = report.clamped;
    bool filterNeeded = false;
    SetRouting(group->routings[0], RoutingSource::kVelocity, ModTarget::kVolume, 1.0f);
    SetRouting(group->routings[2], RoutingSource::kPitchBend, ModTarget::kPitch, kPitchBendIntensity);

    const EnvelopeTimes volume{
        AtMost(w.volAttack * double(p.volAttackScale) * 1000.0, kMaxEnvelopeMs, clamped),
        AtMost(w.volHold * double(p.volHoldScale) * 1000.0, kMaxHoldOrDelayMs, clamped),
        AtMost(w.volDecay * double(p.volDecayScale) * 1000.0, kMaxEnvelopeMs, clamped),
        AtMost(w.volRelease * double(p.volReleaseScale) * 1000.0, kMaxEnvelopeMs, clamped),
        SustainLevel(w.volSustain + double(p.volSustainOffset))};
    SetEnvelope(group->modulators[0], ModTarget::kVolume, 1.0f, volume);
    bool velocityToCutoff = false;
    if (double(group->modulators[0].Envelope.attack) >= 8.0) {
        SetRouting(group->routings[1], RoutingSource::kVelocity, ModTarget::kFilterCutoff, 1.0f);
        velocityToCutoff = true;
        filterNeeded = true;
    }

    const EnvelopeTimes modulation{
        AtMost(w.modAttack * double(p.modAttackScale) * 1000.0, kMaxEnvelopeMs, clamped),
        AtMost(w.modHold * double(p.modHoldScale) * 1000.0, kMaxHoldOrDelayMs, clamped),
        AtMost(w.modDecay * double(p.modDecayScale) * 1000.0, kMaxEnvelopeMs, clamped),
        AtMost(w.modRelease * double(p.modReleaseScale) * 1000.0, kMaxEnvelopeMs, clamped),
        SustainLevel(w.modSustain + double(p.modSustainOffset))};
    if (Significant(w.modEnvToFilter)) {
        EnvelopeTimes toFilter = modulation;
        if (toFilter.attack < 7.5)
            toFilter.attack = 0.0;
        SetEnvelope(group->modulators[1], ModTarget::kFilterCutoff, Intensity(w.modEnvToFilter), toFilter);
        filterNeeded = true;
    }
    if (Significant(w.modEnvToPitch))
        SetEnvelope(group->modulators[2], ModTarget::kPitch, Intensity(w.modEnvToPitch), modulation);

    const double modFrequency = AtMost(w.modLfoFreq * double(p.modLfoFreqScale), kMaxLfoHz, clamped);
    const double modDelay = AtMost(w.modLfoDelay * double(p.modLfoDelayScale) * 1000.0, kMaxHoldOrDelayMs, clamped);
    if (Significant(w.modLfoToFilter)) {
        SetLfo(group->modulators[3], ModTarget::kFilterCutoff, Intensity(w.modLfoToFilter), modFrequency, modDelay);
        filterNeeded = true;
    }
    if (Significant(w.modLfoToPitch))
        SetLfo(group->modulators[4], ModTarget::kPitch, Intensity(w.modLfoToPitch), modFrequency, modDelay);
    if (Significant(w.modLfoToVolume))
        SetLfo(group->modulators[5], ModTarget::kVolume, Intensity(w.modLfoToVolume), modFrequency, modDelay);
    if (Significant(w.vibLfoToPitch))
        SetLfo(group->modulators[6], ModTarget::kPitch, Intensity(w.vibLfoToPitch),
               AtMost(w.vibLfoFreq * double(p.vibLfoFreqScale), kMaxLfoHz, clamped),
               AtMost(w.vibLfoDelay * double(p.vibLfoDelayScale) * 1000.0, kMaxHoldOrDelayMs, clamped));

    if (v < double(0.95f) || filterNeeded) {
        group->filter.type = 3; // lp2pole
        group->filter.resonance = float(std::clamp(w.resonance, 0.0, 1.0));
        if (velocityToCutoff) {
            group->filter.cutoff = float(v * double(kCutoffShare));
            group->routings[1].targets[0].intensity = float(1.0 - (1.0 - v) * (1.0 - v * double(kCutoffShare)));
        } else {
            group->filter.cutoff = float(v);
        }
    }

    Group* candidate = group;
    group = session->UseOrComplete(candidate, false);
    const bool isNew = group == candidate;
    Zone* zone = session->AddZone(group);
    if (zone == nullptr) {
        // The instrument holds no more zones: a group made for this zone goes again.
        if (isNew)
            instrument->RemoveGroup(instrument->IndexOfGroup(group));
        report.instrumentFull = true;
        return false;
    }

    // A conversion loads the bank's data as it is, counting at most a preload against memory.
    const bool converting = converter != nullptr;
    const ImportSession::SampleResult loaded =
        session->LoadSample(zone, location, ContentPath(), converting ? false : GetInflateSamplesTo32Bit(false), 0,
                            converting ? GetQbsBufferSize() : 0, false, "reading sample <", -1.0f, bagFraction);
    if (loaded == ImportSession::SampleResult::Dropped) {
        ++report.skippedNotLoaded;
        return false;
    }
    if (loaded == ImportSession::SampleResult::Stop) {
        importCancelled = true;
        return false;
    }
    firstSampleLoad = false;

    // A sample written by an earlier zone of this conversion has no data left: its values as
    // they were when written.
    const ImportedSampleConverter::Recorded* exported =
        converting && zone->sample != nullptr ? converter->Exported(zone->sample) : nullptr;
    const int32_t sampleFrames = exported != nullptr ? exported->frames
                                 : zone->sample != nullptr && zone->sample->formatCode != kSampleFormatNone
                                     ? zone->sample->frames
                                     : 0;
    const int32_t sampleChannels =
        exported != nullptr ? exported->channels : zone->sample != nullptr ? zone->sample->channels : 0;
    // Binding to the released sample fitted the zone's loop to no frames; the sample's own loop
    // record is still there.
    if (exported != nullptr && w.loopOn)
        zone->loops[0] = zone->sample->loops[0];
    if (w.loopOn && converting && (exported != nullptr || sampleFrames > 0))
        FitConvertedLoop(zone->loops[0], w.loopStartOffset, w.loopEndOffset, sampleFrames);
    if (!w.loopOn) {
        LoopRecord& loop = zone->loops[0];
        loop.start = 0;
        loop.length = 0;
        loop.count = 0;
        loop.crossfade = 0;
        loop.alternating = 0;
        loop.tuning = 1.0f;
        loop.mode = 0;
        loop.changed = 0;
    }
    zone->rootKey = uint8_t(rootKey);
    double zoneTune = Power2(header.pitchCorrection * kPerCent) * tune;
    if (zoneTune > kMaxTune || zoneTune < 1.0 / kMaxTune) {
        zoneTune = std::clamp(zoneTune, 1.0 / kMaxTune, kMaxTune);
        ++clamped;
    }
    zone->zoneTune = float(zoneTune);
    if (sampleChannels < 2)
        zone->zonePan = float(w.pan);
    zone->lowKey = uint8_t(w.keyLow);
    zone->highKey = uint8_t(w.keyHigh);
    zone->lowVelocity = uint8_t(w.velLow);
    zone->highVelocity = uint8_t(w.velHigh);
    // Offsets inside the sample: the start on a frame of it, the end no further back than its
    // first frame.
    const int64_t frames = converting ? std::max<int64_t>(sampleFrames, 1)
                           : zone->sample != nullptr ? std::max<int64_t>(zone->sample->frames, 1)
                                                     : 1;
    const int64_t start = std::clamp<int64_t>(w.startOffset, 0, frames - 1);
    const int64_t end = std::clamp<int64_t>(w.endOffset, -frames, 0);
    if (start != w.startOffset || end != w.endOffset)
        ++clamped;
    zone->sampleStart = int32_t(start);
    zone->sampleEnd = int32_t(end);
    if (exported == nullptr) {
        zone->SyncWithSample(0.0f);
        zone->ReportLengthToGroup(true, false);
    } else if (zone->group != nullptr && zone->sample->fileRate > 0) {
        // Fitting to the released sample would drop the loop; the reload fits the zone. The
        // group's length comes from the frames the sample had.
        const double seconds = (double(exported->frames) - double(start) + double(end)) / double(zone->sample->fileRate);
        if (seconds > 0.0)
            zone->group->UpdateSyncLengths(float(seconds), false);
    }
    zoneIndex = instrument->IndexOfZone(zone);
    ++report.zonesMade;
    if (converting) {
        auto* pool = dynamic_cast<SamplePool*>(engine->samplePool);
        const int32_t poolIndex = pool != nullptr ? pool->IndexOf(zone->sample) : -1;
        if (zone->sample != nullptr)
            converter->ExportZoneSample(*zone, SoundFontWavName(poolIndex, zone->sample->location));
    }
    return true;
}
