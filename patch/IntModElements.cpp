// The `VuRU_IntMod` element: one modulator slot of a group with its kind element.

#include <cstring>

#include "model/ModulatorKeywords.h"
#include "model/NumberReader.h"
#include "patch/IntModXml.h"
#include "patch/ModSlotXml.h"
#include "patch/ModuleElementReaders.h"
#include "patch/ModulatorXmlLines.h"
#include "patch/ValuePairWalk.h"
#include "platform/text/HeapString.h"

using namespace ModulatorXmlLines;

namespace {

constexpr int kIntModVersionMinor = 0x50;

// The sub-type keyword of the slot's kind; null for kinds 0 and 7 and above, and for a
// sub-type outside its table. XSync has no sub-type and answers its fixed "none".
const char* SubTypeKeyword(const ModSlot& slot)
{
    return slot.kind == ModKind::kXSync ? "none" : ModulatorKeywords::SubTypeName(slot);
}

} // namespace

bool IsIntModWritten(const ModSlot& slot)
{
    return SubTypeKeyword(slot) != nullptr && slot.HasTarget();
}

int WriteXSyncXml(int32_t modIdx, DiskFile* stream, int level)
{
    StreamPrintf(stream, level, "<XSync type=\"none\" version=\"0.0\">");
    WriteInteger(stream, level + 1, "modIdx", modIdx);
    StreamPrintf(stream, level, "</XSync>");
    return 1;
}

int WriteIntModXml(const ModSlot& slot, DiskFile* stream, int32_t index, int level)
{
    // An element without a kind element does not parse; such a slot is left out whole.
    if (SubTypeKeyword(slot) == nullptr)
        return 0;
    StreamPrintf(stream, level, "<VuRU_IntMod index=\"%d\" version=\"%x.%x\">", index, 0, kIntModVersionMinor);
    const int v = level + 1;
    WriteModSlotsXml(slot, stream, v);
    const bool rated = slot.kind == ModKind::kLfo || slot.kind == ModKind::kArpegg;
    if (rated) {
        WriteReal(stream, v, "frequency", slot.frequency);
        WriteNoteValue(stream, v, "noteValue_frequency", slot.noteValue_frequency);
    }
    if (slot.kind == ModKind::kLfo)
        WriteReal(stream, v, "pulseWidth", slot.pulseWidth);
    if (slot.kind != ModKind::kXSync)
        WriteFlag(stream, v, "retrigger", slot.retrigger != 0);
    switch (slot.kind) {
    case ModKind::kLfo: WriteLfoXml(slot.LFO, stream, v); break;
    case ModKind::kEnvelope: WriteEnvelopeXml(slot.Envelope, stream, v); break;
    case ModKind::kArpegg: WriteArpeggXml(slot.Arpegg, stream, v); break;
    case ModKind::kEnvFollow: WriteEnvFollowXml(slot.EnvFollow, stream, v); break;
    case ModKind::kGlide: WriteGlideXml(slot.Glide, stream, v); break;
    case ModKind::kXSync: WriteXSyncXml(slot.modIdx, stream, v); break;
    default: break;
    }
    StreamPrintf(stream, level, "</VuRU_IntMod>");
    return 1;
}

void WriteIntModulatorsXml(const ModSlot* slots, int count, DiskFile* stream, int level)
{
    bool any = false;
    for (int i = 0; i < count && !any; ++i)
        any = IsIntModWritten(slots[i]);
    if (!any) {
        StreamPrintf(stream, level, "<IntModulators/>");
        return;
    }
    StreamPrintf(stream, level, "<IntModulators>");
    for (int i = 0; i < count; ++i)
        if (IsIntModWritten(slots[i]))
            WriteIntModXml(slots[i], stream, i, level + 1);
    StreamPrintf(stream, level, "</IntModulators>");
}

int ReadIntModValues(ModSlot& slot, const NameValueList* list, const HeapString& kindName,
                     const HeapString& kindType, uint16_t /*version*/, uint16_t kindVersion)
{
    slot.noteValue_frequency.Clear();
    int recognised = ReadModSlotValues(slot, list);
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "noteValue_frequency") == 0)
            ReadNoteValue(slot.noteValue_frequency, value);
        else if (std::strcmp(name, "frequency") == 0)
            slot.frequency = NumberReader::ReadFloat(value);
        else if (std::strcmp(name, "pulseWidth") == 0)
            slot.pulseWidth = NumberReader::ReadFloat(value);
        else if (std::strcmp(name, "retrigger") == 0)
            slot.retrigger = NumberReader::ReadFlag(value) ? 1 : 0;
        else
            return;
        ++recognised;
    });

    slot.kind = ModulatorKeywords::KindFromName(kindName.GetText());
    switch (slot.kind) {
    case ModKind::kLfo: recognised += ReadLfoValues(slot.LFO, list, kindType, kindVersion); break;
    case ModKind::kEnvelope: recognised += ReadEnvelopeValues(slot.Envelope, list, kindType, kindVersion); break;
    case ModKind::kArpegg: recognised += ReadArpeggValues(slot.Arpegg, list, kindType, kindVersion); break;
    case ModKind::kEnvFollow:
        recognised += ReadEnvFollowValues(slot.EnvFollow, list, kindType, kindVersion);
        break;
    case ModKind::kGlide: recognised += ReadGlideValues(slot.Glide, list, kindType, kindVersion); break;
    case ModKind::kXSync:
        ForEachValuePair(list, [&](const char* name, const char* value) {
            if (std::strcmp(name, "modIdx") == 0) {
                slot.modIdx = NumberReader::ReadInteger<int32_t>(value);
                ++recognised;
            }
        });
        break;
    default: break;
    }
    return recognised;
}
