#include "model/RoutingEntry.h"

void RoutingEntry::Clear()
{
    ClearAssignments();
    active = 0;
    source = RoutingSource::kNone;
    ccNumber = 0;
    ccIndex = 255;
    delay = 0.0f;
    hasTable = 0;
    tableBuilt = 0;
    auxFlag = 0;
}
