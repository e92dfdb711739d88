#include "player_ui/CursorManager.h"

#include "afw/Application.h"
#include "os/Cursor.h"

namespace {

constinit os::CursorHandle g_table[CursorManager::kCursorCount] = {};
constinit int32_t g_currentId = 0;

} // namespace

void CursorManager::LoadCursors()
{
    using os::SystemCursor;
    const VT::AFW::Application* application = VT::AFW::Application::Instance();
    const os::ResourceTable* module = application ? application->GetModuleInstance() : nullptr;
    g_table[0] = nullptr;
    g_table[1] = os::LoadSystemCursor(SystemCursor::kArrow);
    g_table[2] = os::LoadSystemCursor(SystemCursor::kSizeNwse);
    g_table[3] = os::LoadSystemCursor(SystemCursor::kSizeNesw);
    g_table[4] = os::LoadSystemCursor(SystemCursor::kSizeNs);
    g_table[5] = os::LoadSystemCursor(SystemCursor::kSizeWe);
    g_table[6] = os::LoadSystemCursor(SystemCursor::kSizeAll);
    g_table[7] = os::LoadSystemCursor(SystemCursor::kCross);
    g_table[8] = os::LoadCursorResource(module, 500);
    g_table[9] = os::LoadCursorResource(module, 501);
    g_table[10] = os::LoadCursorResource(module, 502);
    g_table[11] = os::LoadSystemCursor(SystemCursor::kWait);
    g_table[12] = os::LoadCursorResource(module, 502);
}

CursorManager::CursorManager(int32_t id, void* owner, int32_t argument)
    : m_owner(owner), m_argument(argument)
{
    if (m_owner || id == g_currentId)
        return;
    g_currentId = id;
    os::SetCursor(Handle(id));
}

void CursorManager::RestoreDefault()
{
    if (m_owner || g_currentId == kArrow)
        return;
    g_currentId = kArrow;
    os::SetCursor(Handle(kArrow));
}

int32_t CursorManager::CurrentId()
{
    return g_currentId;
}

const void* CursorManager::Handle(int32_t id)
{
    return id >= 0 && id < kCursorCount ? g_table[id] : nullptr;
}
