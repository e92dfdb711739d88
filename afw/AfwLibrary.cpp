#include "afw/AfwLibrary.h"

#include "afw/Application.h"
#include "os/Cursor.h"
#include "os/GuiObjects.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/Init_PXL.h"

#include <new>

namespace VT::AFW {
namespace {

constexpr const char* kSourceModule = "afw/src/Init_AFW";

// The headless components of the framework. Key tables are empty; the font and the memory device
// context are display tokens that exist once, so a second start is refused; window classes are
// registered names; the standard cursors are system cursor tokens.
constinit bool g_keyNamesStarted = false;
constinit os::GuiObjectHandle g_defaultFont = nullptr;
constinit os::GuiObjectHandle g_memoryDc = nullptr;
constinit bool g_windowClassesStarted = false;
constinit bool g_cursorsStarted = false;
constinit os::CursorHandle g_standardCursors[4] = {};
constinit uint8_t g_frameworkFlag = 0;

constexpr const char* kWindowClasses[] = {"AFWWindow", "AFWDialog", "AFWChild", "AFWPopup"};

bool StartKeyCodeTables()
{
    return true;
}

bool StartKeyNameTable()
{
    g_keyNamesStarted = true;
    return true;
}

void StopKeyNameTable()
{
    g_keyNamesStarted = false;
}

bool StartDefaultFont()
{
    if (g_defaultFont)
        return false;
    g_defaultFont = os::CreateDefaultGuiFont();
    return g_defaultFont != nullptr;
}

void StopDefaultFont()
{
    os::DeleteDefaultGuiFont(g_defaultFont);
    g_defaultFont = nullptr;
}

bool StartMemoryDc()
{
    if (g_memoryDc)
        return false;
    g_memoryDc = os::CreateMemoryDc();
    return g_memoryDc != nullptr;
}

void StopMemoryDc()
{
    os::DeleteMemoryDc(g_memoryDc);
    g_memoryDc = nullptr;
}

bool StartWindowClasses()
{
    if (g_windowClassesStarted)
        return true;
    for (const char* name : kWindowClasses)
        if (!os::RegisterWindowClass(name))
            return false;
    g_windowClassesStarted = true;
    return true;
}

void StopWindowClasses()
{
    // Also undoes a partial start.
    for (const char* name : kWindowClasses)
        os::UnregisterWindowClass(name);
    g_windowClassesStarted = false;
}

bool StartStandardCursors()
{
    if (g_cursorsStarted)
        return true;
    g_standardCursors[0] = os::LoadSystemCursor(os::SystemCursor::kArrow);
    g_standardCursors[1] = os::LoadSystemCursor(os::SystemCursor::kWait);
    g_standardCursors[2] = os::LoadSystemCursor(os::SystemCursor::kSizeWe);
    g_standardCursors[3] = os::LoadSystemCursor(os::SystemCursor::kSizeNs);
    g_cursorsStarted = true;
    return true;
}

void StopStandardCursors()
{
    for (os::CursorHandle& cursor : g_standardCursors)
        cursor = nullptr;
    g_cursorsStarted = false;
}

bool InitAfw(int32_t version, int32_t buildId)
{
    VT::PXL::CheckPxlVersion(VT::PXL::kPxlVersion, VT::PXL::kPxlBuildId);
    CheckAfwVersion(version, buildId);
    return StartKeyCodeTables() && StartKeyNameTable() && StartDefaultFont() && StartMemoryDc() &&
           StartWindowClasses() && StartStandardCursors();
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
    StopStandardCursors();
    StopWindowClasses();
    StopMemoryDc();
    StopDefaultFont();
    StopKeyNameTable();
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
    return g_cursorsStarted;
}

} // namespace VT::AFW
