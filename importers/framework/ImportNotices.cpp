#include <cstdint>

#include "importers/framework/ImportNotices.h"

#include "importers/framework/ImportSession.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/RoutingEntry.h"
#include "platform/pxl/MessageBox.h"

void ShowInstrumentFullNotice()
{
    VT::PXL::MessageBox box;
    box.Show("The instrument is full: the rest of the preset was not imported.",
             VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconWarning);
}

void SetSingleTarget(ModAssignmentList& list, int16_t target, float intensity)
{
    list.ClearAssignments();
    list.targets[0].target = target;
    list.targets[0].targetModIdx = -1;
    list.targets[0].intensity = intensity;
    list.targetCount = 1;
}

void SetSingleRouting(RoutingEntry& entry, uint8_t source, int16_t target, float intensity)
{
    SetSingleTarget(entry, target, intensity);
    entry.source = source;
    entry.active = 1;
}

Zone* AddImportedZone(ImportSession& session, Group* candidate)
{
    Group* group = session.UseOrComplete(candidate);
    Zone* zone = session.AddZone(group);
    Instrument* instrument = session.GetInstrument();
    if (zone == nullptr && group != nullptr && group == candidate && instrument != nullptr)
        instrument->RemoveGroup(instrument->IndexOfGroup(group));
    return zone;
}
