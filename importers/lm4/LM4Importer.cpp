#include "importers/lm4/LM4Importer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportNotices.h"
#include "importers/framework/ImportSession.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ModAssignment.h"
#include "model/NumberReader.h"
#include "model/RoutingEntry.h"
#include "model/Zone.h"
#include "platform/files/DiskFile.h"
#include "platform/pxl/MessageBox.h"
#include "platform/text/ContentPath.h"
#include "settings/StreamingSettings.h"

namespace {

constexpr int kMaxFieldLength = 1023;
// Error icon, one OK button.
constexpr int kErrorStyle = 0x10 | VT::PXL::MessageBox::kIconError;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

HeapString ReadField(const char** cursor, bool number)
{
    const char* at = *cursor;
    while (*at != '\0' && IsBlank(*at))
        ++at;
    const char* start = at;
    while (*at != '\0' && *at != ',' && !(number && IsBlank(*at)))
        ++at;
    const size_t length = std::min<size_t>(size_t(at - start), kMaxFieldLength);
    char kept[kMaxFieldLength + 1];
    std::memcpy(kept, start, length);
    kept[length] = '\0';
    if (*at != '\0')
        ++at;
    *cursor = at;
    return HeapString(kept);
}

int32_t ReadInt(const char** cursor)
{
    return NumberReader::ReadInt32(ReadNumberField(cursor).GetText());
}

void ShowError(const char* text)
{
    VT::PXL::MessageBox box;
    box.Show(text, kErrorStyle);
}

// The script's text, ending at the file's end or its first zero byte. False when it cannot be read.
bool ReadScript(const ContentPath& path, std::vector<char>& text)
{
    DiskFile file;
    if (file.Open(path, false, false, false, 0x58585858) != 0)
        return false;
    const int64_t size = file.GetSize();
    if (size < 0 || size >= int64_t(std::numeric_limits<uint32_t>::max()))
        return false;
    text.assign(size_t(size) + 1, '\0');
    const bool read = size == 0 || file.Read(text.data(), uint32_t(size), 0) == uint32_t(size);
    file.Close();
    return read;
}

} // namespace

HeapString ReadTextField(const char** cursor)
{
    return ReadField(cursor, false);
}

HeapString ReadNumberField(const char** cursor)
{
    return ReadField(cursor, true);
}

bool ReadLM4Pads(const char** cursor, LM4PadList& pads)
{
    for (;;) {
        const HeapString marker = ReadNumberField(cursor);
        if (marker.GetLength() == 0)
            return false;
        if (NumberReader::ReadInt32(marker.GetText()) == -1)
            return true;
        LM4PadEntry pad;
        ReadNumberField(cursor);
        ReadNumberField(cursor);
        pad.rootKey = std::clamp(ReadInt(cursor), 0, 127);
        ReadTextField(cursor);
        pad.sampleFile = ReadTextField(cursor);
        // Velocities end up in one byte each: both are kept to 1..127.
        const int32_t lowVelocity = ReadInt(cursor);
        const int32_t highVelocity = ReadInt(cursor);
        pad.lowVelocity = std::clamp(lowVelocity, 1, 127);
        pad.highVelocity = highVelocity == 0 ? 127 : std::clamp(highVelocity, 1, 127);
        int32_t lowKey = ReadInt(cursor);
        int32_t highKey = ReadInt(cursor);
        if (lowKey == 0 || highKey == 0)
            lowKey = highKey = pad.rootKey;
        pad.lowKey = std::clamp(lowKey, 0, 127);
        pad.highKey = std::clamp(highKey, 0, 127);
        // Level and balance are read and not applied.
        ReadNumberField(cursor);
        ReadNumberField(cursor);
        // The instrument's voice groups are 0..63: 64 and above name none.
        const int32_t voiceGroup = ReadInt(cursor);
        pad.voiceGroup = voiceGroup > 0 && voiceGroup < Instrument::kVoiceGroups ? voiceGroup : 0;
        pad.voiceCount = std::clamp(ReadInt(cursor), 1, 64);
        pads.push_back(std::move(pad));
    }
}

int32_t LM4Importer(SamplerEngine& engine, int32_t slot, const ContentPath& scriptPath, const ImportArgs&)
{
    std::vector<char> text;
    if (!ReadScript(scriptPath, text))
        return 10;
    const char* cursor = text.data();
    const HeapString signature = ReadTextField(&cursor);
    if (signature.GetText() == nullptr || std::strcmp(signature.GetText(), "vst samples") != 0) {
        ShowError("Not a valid LM4 script file");
        return 8;
    }
    const HeapString kitName = ReadTextField(&cursor);
    const HeapString folderName = ReadTextField(&cursor);
    ReadTextField(&cursor);
    // The whole script is read and checked before the slot is touched.
    LM4PadList pads;
    if (!ReadLM4Pads(&cursor, pads)) {
        ShowError("Error in LM4 script file");
        return 8;
    }

    const ContentPath scriptFolder = scriptPath.GetFolder();
    ContentPath sampleFolder = scriptFolder;
    if (folderName.GetLength() > 0)
        sampleFolder.Append(ContentPath::ContentPathFromName(folderName, true));

    ImportSession session(engine, slot, "LM4 imported #%d", "LM4 imported <empty>", 4);
    Instrument* instrument = session.ObtainInstrument(false);
    if (instrument == nullptr)
        return 10;
    session.OpenProgress();
    const bool stream = session.StreamsOnLoad();
    const bool inflate = GetInflateSamplesTo32Bit(false);
    const int32_t bufferSize = GetQbsBufferSize();
    bool full = false;
    const size_t count = pads.size();
    for (size_t i = 0; i < count; ++i) {
        const LM4PadEntry& pad = pads[i];
        Group* candidate = session.NewCandidateGroup(stream);
        if (candidate == nullptr) {
            full = true;
            break;
        }
        candidate->keyTracking = 0;
        if (pad.voiceGroup > 0) {
            candidate->voiceGroup = pad.voiceGroup;
            instrument->voiceGroups[pad.voiceGroup].maxNumVoices = int16_t(pad.voiceCount);
        }
        SetSingleRouting(candidate->routings[0], RoutingSource::kVelocity, ModTarget::kVolume, 0.8f);
        Zone* zone = AddImportedZone(session, candidate);
        if (zone == nullptr) {
            full = true;
            break;
        }
        zone->loops[0].mode = 1;
        ContentPath location = sampleFolder;
        location.Append(ContentPath::ContentPathFromName(pad.sampleFile, false));
        const ImportSession::SampleResult loaded =
            session.LoadSample(zone, location, scriptFolder, inflate, bufferSize, 0, true, "loading sample <",
                               float(double(i) / double(count)), -1.0f);
        if (loaded == ImportSession::SampleResult::Stop)
            return session.Abort();
        if (loaded == ImportSession::SampleResult::Dropped)
            continue;
        zone->lowKey = uint8_t(pad.lowKey);
        zone->highKey = uint8_t(pad.highKey);
        zone->lowVelocity = uint8_t(pad.lowVelocity);
        zone->highVelocity = uint8_t(pad.highVelocity);
        zone->rootKey = uint8_t(pad.rootKey);
        zone->ClampRanges();
    }
    if (full)
        ShowInstrumentFullNotice();
    return session.Finish(kitName);
}
