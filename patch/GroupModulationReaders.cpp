// The group's entry points for the modulator elements of a patch. They keep the group's counts
// of assignments to the send levels (codes 27..31) in step with what the element readers store.

#include "model/Group.h"
#include "patch/ModuleElementReaders.h"

int32_t Group::ReadModulatorRouting(const NameValueList* list, int32_t index,
                                    const HeapString& kindName, const HeapString& kindType,
                                    uint16_t version, uint16_t kindVersion)
{
    if (index < 0 || index >= kModulators)
        return 0;
    const int32_t result =
        ReadIntModValues(modulators[index], list, kindName, kindType, version, kindVersion);
    RecountSendTargetUses();
    return result;
}

int32_t Group::ReadRoutingEntry(const NameValueList* list, int32_t index, uint16_t version)
{
    if (index < 0 || index >= kRoutings)
        return 0;
    const int32_t result = ReadExtModValues(routings[index], list, version);
    RecountSendTargetUses();
    return result;
}

int32_t Group::ReadRoutingValue(const NameValueList* list, int32_t index, uint16_t)
{
    if (index < 0 || index >= kRoutings)
        return 0;
    return ReadModTableValues(routings[index], list);
}
