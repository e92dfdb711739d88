#include "wdg/WdgLibrary.h"

#include "afw/AfwLibrary.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/Init_PXL.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/List.h"

#include <new>

namespace VT::WDG {
namespace {

constexpr const char* kSourceModule = "wdg/src/Init_WDG";

constinit bool g_initialised = false;
constinit bool g_regionPoolHeld = false;
constinit bool g_audioHostControlsRegistered = false;

// The audio setup's lists are plain lists until it registers its own.
Control* CreatePlainList()
{
    return new List();
}

} // namespace

int32_t InitWdg(int32_t version, int32_t buildId)
{
    if (g_initialised)
        VT::PXL::FatalError(kSourceModule, 57, nullptr);
    VT::PXL::CheckPxlVersion(VT::PXL::kPxlVersion, VT::PXL::kPxlBuildId);
    VT::AFW::CheckAfwVersion(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId);
    if (version != kWdgVersion)
        VT::PXL::FatalError(kSourceModule, 112, nullptr);
    if ((uint32_t(buildId) & 0xFFFFu) != 0x31)
        VT::PXL::FatalError(kSourceModule, 115, nullptr);
    if ((uint32_t(buildId) >> 16) != 6)
        VT::PXL::FatalError(kSourceModule, 118, nullptr);
    try {
        g_regionPoolHeld = VT::PXL::AcquireRegionPool();
    } catch (const std::bad_alloc&) {
        DeinitWdg();
        return 0;
    }
    g_audioHostControlsRegistered = false;
    g_initialised = true;
    return 1;
}

void DeinitWdg()
{
    ControlRegistry::Clear();
    // Only the reference InitWdg took: a second DeinitWdg must not drop someone else's.
    if (g_regionPoolHeld)
        VT::PXL::ReleaseRegionPool();
    g_regionPoolHeld = false;
    g_audioHostControlsRegistered = false;
    g_initialised = false;
}

bool IsWdgInitialised()
{
    return g_initialised;
}

int32_t GetRecordWriteVersion()
{
    return -1;
}

void RegisterAudioHostControls(ControlFactory routingList, ControlFactory midiList)
{
    if (!g_initialised || g_audioHostControlsRegistered)
        return;
    g_audioHostControlsRegistered = true;
    ControlRegistry::RegisterByGetter([] { return "AudioRoutingList"; },
                                     routingList ? routingList : CreatePlainList);
    ControlRegistry::RegisterByGetter([] { return "AudioMidiList"; },
                                     midiList ? midiList : CreatePlainList);
}

} // namespace VT::WDG
