#include "patch/ModSlotXml.h"

#include "patch/NameValueList.h"

void WriteModSlotsXml(const ModAssignmentList&, DiskFile*, int) {}

int ReadModSlotValues(ModAssignmentList&, const NameValueList*) { return 0; }
