#include "patch/EffectElements.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstring>

#include "model/NumberReader.h"
#include "patch/ModuleElementReaders.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

constexpr int kSendVersion = 0x50;
constexpr int kInsertVersion = 0x60;
constexpr int kStereoVersion = 0x70;
// Elements before 0.70 stored the stereo spread as 0..1 instead of -1..1.
constexpr uint16_t kFirstBipolarSpreadVersion = 0x70;
// A note value at or below this leaves its sync off.
constexpr double kSyncThreshold = 1e-9;

template <class Record>
struct RealField
{
    const char* name;
    float Record::*field;
};

const char* YesNo(bool flag)
{
    return flag ? "yes" : "no";
}

void WriteReal(DiskFile* stream, int level, const char* name, float value)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%.23g\"/>", name, static_cast<double>(value));
}

void WriteFlag(DiskFile* stream, int level, const char* name, uint8_t flag)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%s\"/>", name, YesNo(flag != 0));
}

// The audio thread may write a send's bypass (the player's reverb switch), so it is loaded as
// the parameter layer stores it.
uint8_t LoadShared(const uint8_t& flag)
{
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(flag)).load(std::memory_order_relaxed);
}

template <class Record, std::size_t N>
bool ApplyRealField(Record& record, const RealField<Record> (&fields)[N], const char* name, const char* value)
{
    for (const RealField<Record>& field : fields) {
        if (std::strcmp(name, field.name) == 0) {
            record.*field.field = NumberReader::ReadFloat(value);
            return true;
        }
    }
    return false;
}

// ---- Send effects ----------------------------------------------------------------------------

// A send element: its tag, its real values in writer order after `bypass`, and its sync line.
template <class Record, std::size_t N>
struct SendElement
{
    const char* tag;
    RealField<Record> reals[N];
    const char* syncName; // null: the effect has no sync
    NoteValueSync Record::*sync;
};

constexpr SendElement<DelaySettings, 5> kDelayElement{
    "FXDelay",
    {{"returnLevel", &DelaySettings::returnLevel},
     {"time", &DelaySettings::time},
     {"feedback", &DelaySettings::feedback},
     {"panning", &DelaySettings::panning},
     {"damping", &DelaySettings::damping}},
    "noteValue_time",
    &DelaySettings::noteValue_time};

constexpr SendElement<ChorusSettings, 4> kChorusElement{
    "FXChorus",
    {{"returnLevel", &ChorusSettings::returnLevel},
     {"depth", &ChorusSettings::depth},
     {"speed", &ChorusSettings::speed},
     {"phase", &ChorusSettings::phase}},
    "noteValue_speed",
    &ChorusSettings::noteValue_speed};

constexpr SendElement<FlangerSettings, 6> kFlangerElement{
    "FXFlanger",
    {{"returnLevel", &FlangerSettings::returnLevel},
     {"depth", &FlangerSettings::depth},
     {"feedback", &FlangerSettings::feedback},
     {"speed", &FlangerSettings::speed},
     {"phase", &FlangerSettings::phase},
     {"color", &FlangerSettings::color}},
    "noteValue_speed",
    &FlangerSettings::noteValue_speed};

constexpr SendElement<PhaserSettings, 5> kPhaserElement{
    "FXPhaser",
    {{"returnLevel", &PhaserSettings::returnLevel},
     {"depth", &PhaserSettings::depth},
     {"feedback", &PhaserSettings::feedback},
     {"speed", &PhaserSettings::speed},
     {"phase", &PhaserSettings::phase}},
    "noteValue_speed",
    &PhaserSettings::noteValue_speed};

constexpr SendElement<ReverbSettings, 6> kReverbElement{
    "FXReverb",
    {{"returnLevel", &ReverbSettings::returnLevel},
     {"preDelay", &ReverbSettings::preDelay},
     {"roomsize", &ReverbSettings::roomsize},
     {"stereo", &ReverbSettings::stereo},
     {"color", &ReverbSettings::color},
     {"filter", &ReverbSettings::filter}},
    nullptr,
    nullptr};

template <class Record, std::size_t N>
int WriteSendXml(const SendElement<Record, N>& element, const Record& record, DiskFile* stream, int level)
{
    if (record.present == 0) {
        StreamPrintf(stream, level, "<%s version=\"%x.%x\"/>", element.tag, 0, kSendVersion);
        return 0;
    }
    StreamPrintf(stream, level, "<%s version=\"%x.%x\">", element.tag, 0, kSendVersion);
    WriteFlag(stream, level + 1, "bypass", LoadShared(record.bypass));
    for (const RealField<Record>& field : element.reals)
        WriteReal(stream, level + 1, field.name, record.*field.field);
    if (element.syncName != nullptr && (record.*element.sync).enabled != 0)
        WriteReal(stream, level + 1, element.syncName, (record.*element.sync).noteValue);
    StreamPrintf(stream, level, "</%s>", element.tag);
    return 1;
}

// Every element that reaches a reader makes its effect present; bypass and the sync are reset
// first, so only the element's own lines set them.
template <class Record, std::size_t N>
int ReadSendValues(const SendElement<Record, N>& element, Record& record, const NameValueList* list)
{
    record.bypass = 0;
    if (element.syncName != nullptr)
        (record.*element.sync).Clear();
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "bypass") == 0) {
            record.bypass = NumberReader::ReadFlag(value) ? 1 : 0;
            ++recognised;
        } else if (ApplyRealField(record, element.reals, name, value)) {
            ++recognised;
        } else if (element.syncName != nullptr && std::strcmp(name, element.syncName) == 0) {
            NoteValueSync& sync = record.*element.sync;
            const float noteValue = NumberReader::ReadFloat(value);
            sync.noteValue = noteValue;
            sync.enabled = noteValue > kSyncThreshold ? 1 : 0;
            ++recognised;
        }
    });
    record.present = 1;
    return recognised;
}

// ---- Insert effects --------------------------------------------------------------------------

void OpenInsert(const char* tag, int version, const InsertSettingsHead& head, DiskFile* stream, int level)
{
    StreamPrintf(stream, level, "<%s version=\"%x.%x\">", tag, 0, version);
    WriteFlag(stream, level + 1, "bypass", head.bypass);
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%d\"/>", "executionOrder", head.executionOrder);
    WriteReal(stream, level + 1, "outLevel", head.outLevel);
}

void CloseInsert(const char* tag, DiskFile* stream, int level)
{
    StreamPrintf(stream, level, "</%s>", tag);
}

// Whether the head is absent; then the empty form has been written.
bool WroteEmptyInsert(const char* tag, int version, const InsertSettingsHead& head, DiskFile* stream, int level)
{
    if (head.executionOrder > 0)
        return false;
    StreamPrintf(stream, level, "<%s version=\"%x.%x\"/>", tag, 0, version);
    return true;
}

// The walk every insert reader shares: bypass reset, the version kept, the head's three values,
// then `effectValue(name, value)` for the rest, which answers whether it counted the pair.
template <class EffectValue>
int ReadInsertValues(InsertSettingsHead& head, const NameValueList* list, uint16_t version,
                     EffectValue&& effectValue)
{
    head.bypass = 0;
    head.version = version;
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "bypass") == 0) {
            head.bypass = NumberReader::ReadFlag(value) ? 1 : 0;
            ++recognised;
        } else if (std::strcmp(name, "executionOrder") == 0) {
            head.executionOrder = NumberReader::ReadInteger<int32_t>(value);
            ++recognised;
        } else if (std::strcmp(name, "outLevel") == 0) {
            head.outLevel = NumberReader::ReadFloat(value);
            ++recognised;
        } else if (effectValue(name, value)) {
            ++recognised;
        }
    });
    return recognised;
}

template <class Record, std::size_t N>
int ReadRealInsertValues(Record& record, const RealField<Record> (&fields)[N], const NameValueList* list,
                         uint16_t version)
{
    return ReadInsertValues(record, list, version, [&](const char* name, const char* value) {
        return ApplyRealField(record, fields, name, value);
    });
}

constexpr RealField<CompressorSettings> kCompressorReals[] = {
    {"threshold", &CompressorSettings::threshold},
    {"ratio", &CompressorSettings::ratio},
    {"attack", &CompressorSettings::attack},
    {"release", &CompressorSettings::release},
};
constexpr RealField<LoFiSettings> kLoFiReals[] = {
    {"bits", &LoFiSettings::bits},
    {"downSample", &LoFiSettings::downSample},
    {"noiseLevel", &LoFiSettings::noiseLevel},
    {"noiseColor", &LoFiSettings::noiseColor},
};
constexpr RealField<ShaperSettings> kShaperReals[] = {{"shape", &ShaperSettings::shape}};
constexpr RealField<StereoSettings> kStereoReals[] = {{"spread", &StereoSettings::spread}};
constexpr RealField<DistortionSettings> kDistortionReals[] = {
    {"drive", &DistortionSettings::drive},
    {"damping", &DistortionSettings::damping},
};

template <class Record, std::size_t N>
void WriteReals(const Record& record, const RealField<Record> (&fields)[N], DiskFile* stream, int level)
{
    for (const RealField<Record>& field : fields)
        WriteReal(stream, level, field.name, record.*field.field);
}

template <class Record, std::size_t N>
int WriteRealInsertXml(const char* tag, int version, const Record& record, const RealField<Record> (&fields)[N],
                       DiskFile* stream, int level)
{
    if (WroteEmptyInsert(tag, version, record, stream, level))
        return 0;
    OpenInsert(tag, version, record, stream, level);
    WriteReals(record, fields, stream, level + 1);
    CloseInsert(tag, stream, level);
    return 1;
}

} // namespace

// ---- Send effect entry points ----------------------------------------------------------------

int WriteFxDelayXml(const DelaySettings& settings, DiskFile* stream, int level)
{
    return WriteSendXml(kDelayElement, settings, stream, level);
}

int WriteFxChorusXml(const ChorusSettings& settings, DiskFile* stream, int level)
{
    return WriteSendXml(kChorusElement, settings, stream, level);
}

int WriteFxFlangerXml(const FlangerSettings& settings, DiskFile* stream, int level)
{
    return WriteSendXml(kFlangerElement, settings, stream, level);
}

int WriteFxPhaserXml(const PhaserSettings& settings, DiskFile* stream, int level)
{
    return WriteSendXml(kPhaserElement, settings, stream, level);
}

int WriteFxReverbXml(const ReverbSettings& settings, DiskFile* stream, int level)
{
    return WriteSendXml(kReverbElement, settings, stream, level);
}

int ReadFxDelayValues(DelaySettings& settings, const NameValueList* list, uint16_t)
{
    return ReadSendValues(kDelayElement, settings, list);
}

int ReadFxChorusValues(ChorusSettings& settings, const NameValueList* list, uint16_t)
{
    return ReadSendValues(kChorusElement, settings, list);
}

int ReadFxFlangerValues(FlangerSettings& settings, const NameValueList* list, uint16_t)
{
    return ReadSendValues(kFlangerElement, settings, list);
}

int ReadFxPhaserValues(PhaserSettings& settings, const NameValueList* list, uint16_t)
{
    return ReadSendValues(kPhaserElement, settings, list);
}

int ReadFxReverbValues(ReverbSettings& settings, const NameValueList* list, uint16_t)
{
    return ReadSendValues(kReverbElement, settings, list);
}

// ---- Insert effect entry points --------------------------------------------------------------

int WriteFxCompressorXml(const CompressorSettings& settings, DiskFile* stream, int level)
{
    constexpr const char* kTag = "FXCompressor";
    if (WroteEmptyInsert(kTag, kInsertVersion, settings, stream, level))
        return 0;
    OpenInsert(kTag, kInsertVersion, settings, stream, level);
    WriteReals(settings, kCompressorReals, stream, level + 1);
    WriteFlag(stream, level + 1, "stereoLink", settings.stereoLink);
    const char* model = CompressorModelName(settings.model);
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%s\"/>", "model",
                 model != nullptr ? model : kCompressorModelNames[0]);
    CloseInsert(kTag, stream, level);
    return 1;
}

int WriteFxInverterXml(const InverterSettings& settings, DiskFile* stream, int level)
{
    constexpr const char* kTag = "FXInverter";
    if (settings.executionOrder <= 0)
        return 0;
    OpenInsert(kTag, kInsertVersion, settings, stream, level);
    WriteFlag(stream, level + 1, "phase", settings.phase);
    WriteFlag(stream, level + 1, "panorama", settings.panorama);
    CloseInsert(kTag, stream, level);
    return 1;
}

int WriteFxLoFiXml(const LoFiSettings& settings, DiskFile* stream, int level)
{
    return WriteRealInsertXml("FXLoFi", kInsertVersion, settings, kLoFiReals, stream, level);
}

int WriteFxShaperXml(const ShaperSettings& settings, DiskFile* stream, int level)
{
    return WriteRealInsertXml("FXShaper", kInsertVersion, settings, kShaperReals, stream, level);
}

int WriteFxStereoXml(const StereoSettings& settings, DiskFile* stream, int level)
{
    return WriteRealInsertXml("FXStereo", kStereoVersion, settings, kStereoReals, stream, level);
}

int WriteFxDistortionXml(const DistortionSettings& settings, DiskFile* stream, int level)
{
    constexpr const char* kTag = "FXDistortion";
    if (WroteEmptyInsert(kTag, kInsertVersion, settings, stream, level))
        return 0;
    OpenInsert(kTag, kInsertVersion, settings, stream, level);
    WriteReals(settings, kDistortionReals, stream, level + 1);
    const char* type = DistortionTypeName(settings.type);
    StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%s\"/>", "type",
                 type != nullptr ? type : kDistortionTypeNames[0]);
    CloseInsert(kTag, stream, level);
    return 1;
}

int ReadFxCompressorValues(CompressorSettings& settings, const NameValueList* list, uint16_t version)
{
    return ReadInsertValues(settings, list, version, [&](const char* name, const char* value) {
        if (ApplyRealField(settings, kCompressorReals, name, value))
            return true;
        if (std::strcmp(name, "stereoLink") == 0) {
            settings.stereoLink = NumberReader::ReadFlag(value) ? 1 : 0;
            return true;
        }
        if (std::strcmp(name, "model") == 0)
            return CompressorModelFromName(value, &settings.model);
        // Older patches stored a make-up gain that the compressor now derives itself.
        return std::strcmp(name, "makeup") == 0;
    });
}

int ReadFxInverterValues(InverterSettings& settings, const NameValueList* list, uint16_t version)
{
    return ReadInsertValues(settings, list, version, [&](const char* name, const char* value) {
        uint8_t* flag = std::strcmp(name, "phase") == 0      ? &settings.phase
                        : std::strcmp(name, "panorama") == 0 ? &settings.panorama
                                                             : nullptr;
        if (flag == nullptr)
            return false;
        *flag = NumberReader::ReadFlag(value) ? 1 : 0;
        return true;
    });
}

int ReadFxLoFiValues(LoFiSettings& settings, const NameValueList* list, uint16_t version)
{
    return ReadRealInsertValues(settings, kLoFiReals, list, version);
}

int ReadFxShaperValues(ShaperSettings& settings, const NameValueList* list, uint16_t version)
{
    return ReadRealInsertValues(settings, kShaperReals, list, version);
}

int ReadFxStereoValues(StereoSettings& settings, const NameValueList* list, uint16_t version)
{
    const int recognised = ReadRealInsertValues(settings, kStereoReals, list, version);
    if (version < kFirstBipolarSpreadVersion) {
        // In double and saturated, so that a saturated file value stays finite.
        const double spread = static_cast<double>(settings.spread) * 2.0 - 1.0;
        settings.spread = static_cast<float>(std::clamp(spread, -double(FLT_MAX), double(FLT_MAX)));
    }
    return recognised;
}

int ReadFxDistortionValues(DistortionSettings& settings, const NameValueList* list, uint16_t version)
{
    return ReadInsertValues(settings, list, version, [&](const char* name, const char* value) {
        if (ApplyRealField(settings, kDistortionReals, name, value))
            return true;
        return std::strcmp(name, "type") == 0 && DistortionTypeFromName(value, &settings.type);
    });
}
