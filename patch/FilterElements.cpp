#include "patch/FilterElements.h"

#include <cstring>
#include <iterator>

#include "model/NumberReader.h"
#include "patch/ModuleElementReaders.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

constexpr int kFilterVersion = 0x70;
constexpr int kFxFilterVersion = 0x60;

struct RealField
{
    const char* name;
    float FilterSettings::*field;
};

// Written in this order: cutoff and resonance for types 1..15, the versatile stages for 15,
// then the EQ bands by count. The reader takes every one of them whatever the type.
constexpr RealField kCutoffFields[] = {
    {"cutoff", &FilterSettings::cutoff},
    {"resonance", &FilterSettings::resonance},
};
constexpr RealField kVersatileFields[] = {
    {"shiftB", &FilterSettings::shiftB}, {"shiftC", &FilterSettings::shiftC}, {"resB", &FilterSettings::resB},
    {"resC", &FilterSettings::resC},     {"typeA", &FilterSettings::typeA},   {"typeB", &FilterSettings::typeB},
    {"typeC", &FilterSettings::typeC},   {"bypA", &FilterSettings::bypA},     {"bypB", &FilterSettings::bypB},
    {"bypC", &FilterSettings::bypC},     {"gain", &FilterSettings::gain},
};
constexpr RealField kBandFields[] = {
    {"freq_1", &FilterSettings::freq_1}, {"bandWidth_1", &FilterSettings::bandWidth_1},
    {"gain_1", &FilterSettings::gain_1}, {"freq_2", &FilterSettings::freq_2},
    {"bandWidth_2", &FilterSettings::bandWidth_2}, {"gain_2", &FilterSettings::gain_2},
    {"freq_3", &FilterSettings::freq_3}, {"bandWidth_3", &FilterSettings::bandWidth_3},
    {"gain_3", &FilterSettings::gain_3},
};
constexpr int kLinesPerBand = 3;

template <size_t N>
void WriteFields(const FilterSettings& settings, const RealField (&fields)[N], size_t count, DiskFile* stream,
                 int level)
{
    for (size_t i = 0; i < count && i < N; ++i)
        StreamPrintf(stream, level, "<V name=\"%s\" value=\"%.23g\"/>", fields[i].name,
                     static_cast<double>(settings.*fields[i].field));
}

template <size_t N>
bool ReadField(FilterSettings& settings, const RealField (&fields)[N], const char* name, const char* value)
{
    for (const RealField& field : fields) {
        if (std::strcmp(name, field.name) == 0) {
            settings.*field.field = NumberReader::ReadFloat(value);
            return true;
        }
    }
    return false;
}

bool IsFilterType(int32_t type)
{
    return FilterTypeName(type) != nullptr;
}

} // namespace

int WriteFilterXml(const FilterSettings& settings, DiskFile* stream, int level, bool withOrderAndBypass)
{
    // A type without a keyword still writes the empty form: a group needs its Filter element
    // to parse, and the empty form reads back as no filter.
    const char* type = FilterTypeName(settings.type);
    if (type == nullptr) {
        StreamPrintf(stream, level, "<Filter version=\"%x.%x\"/>", 0, kFilterVersion);
        return 0;
    }
    const int inner = level + 1;
    StreamPrintf(stream, level, "<Filter version=\"%x.%x\">", 0, kFilterVersion);
    StreamPrintf(stream, inner, "<V name=\"type\" value=\"%s\"/>", type);
    if (withOrderAndBypass) {
        StreamPrintf(stream, inner, "<V name=\"executionOrder\" value=\"%d\"/>", settings.executionOrder);
        StreamPrintf(stream, inner, "<V name=\"bypass\" value=\"%s\"/>", settings.bypass != 0 ? "yes" : "no");
    }
    if (settings.type < FilterType::kEq1Band) {
        WriteFields(settings, kCutoffFields, std::size(kCutoffFields), stream, inner);
        if (settings.type == FilterType::kVersatile)
            WriteFields(settings, kVersatileFields, std::size(kVersatileFields), stream, inner);
    } else {
        const size_t bands = static_cast<size_t>(settings.type - FilterType::kEq1Band + 1);
        WriteFields(settings, kBandFields, bands * kLinesPerBand, stream, inner);
    }
    StreamPrintf(stream, level, "</Filter>");
    return 1;
}

int WriteFxFilterXml(const FilterInsertSettings& settings, DiskFile* stream, int level)
{
    // Over a filter without a type the nested Filter would be empty and read back as the
    // initial eq3band in use; such an insert is not in use anyway.
    if (settings.executionOrder <= 0 || !IsFilterType(settings.filter.type)) {
        StreamPrintf(stream, level, "<FXFilter version=\"%x.%x\"/>", 0, kFxFilterVersion);
        return 0;
    }
    const int inner = level + 1;
    StreamPrintf(stream, level, "<FXFilter version=\"%x.%x\">", 0, kFxFilterVersion);
    StreamPrintf(stream, inner, "<V name=\"bypass\" value=\"%s\"/>", settings.bypass != 0 ? "yes" : "no");
    StreamPrintf(stream, inner, "<V name=\"executionOrder\" value=\"%d\"/>", settings.executionOrder);
    StreamPrintf(stream, inner, "<V name=\"outLevel\" value=\"%.23g\"/>", static_cast<double>(settings.outLevel));
    WriteFilterXml(settings.filter, stream, inner, false);
    StreamPrintf(stream, level, "</FXFilter>");
    return 1;
}

int ReadFilterValues(FilterSettings& settings, const NameValueList* list, uint16_t version, bool withOrder)
{
    settings.version = version;
    settings.executionOrder = 1;
    settings.bypass = 0;
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        bool known = true;
        if (withOrder && std::strcmp(name, "executionOrder") == 0)
            settings.executionOrder = NumberReader::ReadInteger<int32_t>(value);
        else if (withOrder && std::strcmp(name, "bypass") == 0)
            settings.bypass = NumberReader::ReadFlag(value) ? 1 : 0;
        else if (std::strcmp(name, "type") == 0)
            known = FilterTypeFromName(value, &settings.type);
        else
            known = ReadField(settings, kCutoffFields, name, value) ||
                    ReadField(settings, kVersatileFields, name, value) ||
                    ReadField(settings, kBandFields, name, value);
        if (known)
            ++recognised;
    });
    return recognised;
}

int ReadFxFilterValues(FilterInsertSettings& settings, const NameValueList* list, uint16_t fxVersion,
                       uint16_t filterVersion)
{
    settings.version = fxVersion;
    settings.bypass = 0;
    int recognised = ReadFilterValues(settings.filter, list, filterVersion, false);
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "bypass") == 0)
            settings.bypass = NumberReader::ReadFlag(value) ? 1 : 0;
        else if (std::strcmp(name, "executionOrder") == 0)
            settings.executionOrder = NumberReader::ReadInteger<int32_t>(value);
        else if (std::strcmp(name, "outLevel") == 0)
            settings.outLevel = NumberReader::ReadFloat(value);
        else
            return;
        ++recognised;
    });
    return recognised;
}
