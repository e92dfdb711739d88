#include "platform/pxl/VolumeEntry.h"

#include <atomic>

namespace VT::PXL {
namespace {

constinit std::atomic<VolumeChangeHook> g_hook{nullptr};

} // namespace

void NotifyVolumeChange(int event, const VolumeEntry& volume)
{
    if (VolumeChangeHook hook = g_hook.load(std::memory_order_acquire))
        hook(event, volume);
}

VolumeChangeHook SetVolumeChangeHook(VolumeChangeHook hook)
{
    return g_hook.exchange(hook, std::memory_order_acq_rel);
}

} // namespace VT::PXL
