#include "model/Group.h"

// No modulator objects exist yet, so every assignment stays as read and nothing is rebuilt.
bool Group::RouteModulation(bool, bool, bool, bool, bool)
{
    return false;
}
