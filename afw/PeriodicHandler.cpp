#include "afw/PeriodicHandler.h"

namespace VT::AFW {

PeriodicHandler* RegisterPeriodicHandler(EventTarget*, int32_t, int32_t)
{
    return nullptr;
}

void UnregisterPeriodicHandler(EventTarget*, PeriodicHandler*) {}

} // namespace VT::AFW
