#include "engine/core/GetTimeMs.h"

#include <time.h>

double GetTimeMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}
