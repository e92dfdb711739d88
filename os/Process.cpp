#include "os/Process.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace os {
namespace {
constinit std::atomic<int> parkedThreads{0};
} // namespace

void ExitProcessNow(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

void ParkCurrentThread()
{
    parkedThreads.fetch_add(1);
    for (;;)
        pause();
}

int ParkedThreadCount()
{
    return parkedThreads.load();
}

} // namespace os
