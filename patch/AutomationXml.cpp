// The `Automation` element: one `AutObj` element per saved assignment of an instrument or a
// group, each with the six entries type, midiCC, modIdx, delayMS, softTakeOver and targetTag.

#include <cstring>

#include "model/AutObj.h"
#include "model/AutomationList.h"
#include "model/NumberReader.h"
#include "params/AutomationObjects.h"
#include "params/ParamCatalogue.h"
#include "patch/ModuleElementReaders.h"
#include "patch/ModulatorXmlLines.h"
#include "patch/ValuePairWalk.h"
#include "platform/files/StreamPrintf.h"

namespace {

constexpr int kAutObjMajor = 0;
constexpr int kAutObjMinor = 0x50;

bool Saved(const AutObj* object)
{
    return object != nullptr && object->isStdCC == 0 && ParamKeyOfId(object->paramId) != nullptr;
}

} // namespace

int AutObj::WriteXml(DiskFile* stream, int32_t level) const
{
    using namespace ModulatorXmlLines;
    StreamPrintf(stream, level, "<AutObj version=\"%x.%x\">", kAutObjMajor, kAutObjMinor);
    const int inner = level + 1;
    if (type == kTypeMidiController)
        StreamPrintf(stream, inner, "<V name=\"%s\" value=\"%s\"/>", "type", "midiController");
    else if (type == kTypeHostAutomation)
        StreamPrintf(stream, inner, "<V name=\"%s\" value=\"%s\"/>", "type", "hostAutomation");
    WriteInteger(stream, inner, "midiCC", midiCC);
    WriteInteger(stream, inner, "modIdx", modIdx);
    WriteReal(stream, inner, "delayMS", delayMS);
    WriteFlag(stream, inner, "softTakeOver", softTakeOver != 0);
    StreamPrintf(stream, inner, "<V name=\"%s\" value=\"%s\"/>", "targetTag", ParamKeyOfId(paramId));
    StreamPrintf(stream, level, "</AutObj>");
    return 1;
}

int AutomationList::WriteXml(DiskFile* stream, int32_t level) const
{
    bool any = false;
    for (int32_t i = 0; i < count && i < kCapacity && !any; ++i)
        any = Saved(objects[i]);
    if (!any)
        return 0;
    StreamPrintf(stream, level, "<Automation>");
    // An object without a key cannot be made (Add refuses its id); it would be skipped.
    for (int32_t i = 0; i < count && i < kCapacity; ++i)
        if (Saved(objects[i]))
            objects[i]->WriteXml(stream, level + 1);
    StreamPrintf(stream, level, "</Automation>");
    return 1;
}

int ReadAutObj(AutomationList& automation, const NameValueList* list, uint16_t /*version*/,
               SamplerEngine* engine, int32_t groupIndex, int32_t slot)
{
    int32_t type = AutObj::kTypeMidiController;
    int32_t targetId = 0;
    int32_t midiCC = 0;
    int32_t modIdx = 0;
    double delay = 0.0;
    bool softTakeOver = false;
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (std::strcmp(name, "type") == 0) {
            if (std::strcmp(value, "midiController") == 0) {
                type = AutObj::kTypeMidiController;
                ++recognised;
            } else if (std::strcmp(value, "hostAutomation") == 0) {
                type = AutObj::kTypeHostAutomation;
                ++recognised;
            }
        } else if (std::strcmp(name, "targetTag") == 0) {
            const int32_t id = ParamIdOfKey(value);
            if (id >= 0) {
                targetId = id;
                ++recognised;
            }
        } else if (std::strcmp(name, "midiCC") == 0) {
            midiCC = NumberReader::ReadInt32(value);
            ++recognised;
        } else if (std::strcmp(name, "modIdx") == 0) {
            modIdx = NumberReader::ReadInt32(value);
            ++recognised;
        } else if (std::strcmp(name, "delayMS") == 0) {
            delay = NumberReader::ReadReal(value);
            ++recognised;
        } else if (std::strcmp(name, "softTakeOver") == 0) {
            softTakeOver = std::strcmp(value, "yes") == 0;
            ++recognised;
        }
    });
    // An element without a known target, with a module past the class's slots or entries, or
    // with a group-only target at the instrument level addresses nothing: Add refuses it, and
    // the element is dropped like one that finds the list full.
    AutObj* object = automation.Add(engine, targetId, type, slot, groupIndex, modIdx);
    if (object == nullptr)
        return recognised;
    object->SetDelayMs(float(delay));
    object->midiCC = midiCC;
    object->softTakeOver = softTakeOver ? 1 : 0;
    object->SendFeedback(0.5f);
    automation.UpdateFlags();
    return recognised;
}
