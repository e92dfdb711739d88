#pragma once

#include "afw/Window.h"

#include <array>
#include <cstdint>

namespace VT::AFW {

// The implementation of a window shown as a dialog, modal or modeless.
class DialogImpl : public HwndWindow
{
public:
    DialogImpl(Window* owner, bool modal) : HwndWindow(owner), m_modal(modal) {}

    void Show(bool) override {}
    void Maximize() override {}
    void Minimize() override {}
    void Restore() override {}
    bool IsMaximized() override { return false; }
    bool IsMinimized() override { return false; }
    bool IsNormal() override { return true; }
    void GetRestoredRect(os::Rect& rect, bool) override { rect = {}; }
    void SetRestoredRect(const os::Rect&, bool) override {}
    void BringToTop() override;
    void Destroy() override;

    bool IsModal() const { return m_modal; }
    os::LResult DialogMessage(uint32_t message, os::WParam wParam, os::LParam lParam);
    os::LResult WindowMessage(uint32_t message, os::WParam wParam, os::LParam lParam);

    os::WindowProc previousProc = nullptr;

private:
    bool m_modal;
};

constexpr size_t kDialogTemplateSize = 536;
// The in-memory template of a window description (dialog base units from the window system).
std::array<uint8_t, kDialogTemplateSize> BuildDialogTemplate(const WindowDesc& desc);

} // namespace VT::AFW
