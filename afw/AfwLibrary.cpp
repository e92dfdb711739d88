#include "afw/AfwLibrary.h"

#include "afw/Application.h"
#include "afw/GdiContext.h"
#include "afw/KeyTables.h"
#include "afw/Window.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/Init_PXL.h"

#include <new>

namespace VT::AFW {
namespace {

constexpr const char* kSourceModule = "afw/src/Init_AFW";

constinit uint8_t g_frameworkFlag = 0;
constinit bool g_started = false;

bool InitAfw(int32_t version, int32_t buildId)
{
    VT::PXL::CheckPxlVersion(VT::PXL::kPxlVersion, VT::PXL::kPxlBuildId);
    CheckAfwVersion(version, buildId);
    g_started = InitKeyTables() && InitKeyNames() && InitDefaultFont() && InitMemoryDC() &&
                RegisterWindowClasses() && InitStandardCursors();
    return g_started;
}

} // namespace

Application* AfwSetModuleInstance(const os::ResourceTable* module)
{
    Application* application = Application::Instance();
    if (application)
        application->SetModuleInstance(module);
    return application;
}

bool AfwInitApplication()
{
    Application* application = Application::Instance();
    if (!application)
        return false;
    try {
        return application->Start();
    } catch (const std::bad_alloc&) {
        VT::PXL::ReportOutOfMemory("Cannot initialize application!");
        return false;
    }
}

void AfwExitApplication()
{
    Application* application = Application::Instance();
    if (!application)
        return;
    try {
        application->Stop();
    } catch (const std::bad_alloc&) {
        VT::PXL::ReportOutOfMemory("Cannot shut down application!");
    }
}

void CheckAfwVersion(int32_t version, int32_t buildId)
{
    if (version != kAfwVersion)
        VT::PXL::FatalError(kSourceModule, 188, nullptr);
    if ((uint32_t(buildId) & 0xFFFFu) != 49)
        VT::PXL::FatalError(kSourceModule, 191, nullptr);
    if ((uint32_t(buildId) >> 16) != 6)
        VT::PXL::FatalError(kSourceModule, 194, nullptr);
}

bool AfwInit(int32_t version, int32_t buildId)
{
    bool started = false;
    try {
        started = InitAfw(version, buildId);
    } catch (...) {
        started = false;
    }
    if (!started)
        AfwDeinit();
    return started;
}

void AfwDeinit()
{
    g_started = false;
    ReleaseStandardCursors();
    UnregisterWindowClasses();
    ReleaseMemoryDC();
    ReleaseDefaultFont();
    ClearKeyNames();
}

void SetFrameworkFlag(uint8_t flag)
{
    g_frameworkFlag = flag;
}

uint8_t GetFrameworkFlag()
{
    return g_frameworkFlag;
}

bool IsAfwStarted()
{
    return g_started;
}

} // namespace VT::AFW
