#include "model/ModAssignment.h"

void ModAssignmentList::ClearAssignments()
{
    for (ModAssignment& a : targets)
        a = ModAssignment{};
    targetCount = 1;
    bypass = 0;
}

int ModAssignmentList::UsedCount() const
{
    if (targetCount < 0)
        return 0;
    return targetCount > kMaxTargets ? kMaxTargets : targetCount;
}

bool ModAssignmentList::HasTarget() const
{
    const int n = UsedCount();
    for (int k = 0; k < n; ++k)
        if (targets[k].target != 0)
            return true;
    return false;
}

bool ModAssignmentList::HasActiveTarget() const
{
    const int n = UsedCount();
    for (int k = 0; k < n; ++k)
        if (targets[k].target != 0 && targets[k].intensity != 0.0f)
            return true;
    return false;
}

int ModAssignmentList::CountTarget(int target) const
{
    const int n = UsedCount();
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (targets[k].target == target)
            ++count;
    return count;
}
