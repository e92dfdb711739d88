#include "afw/DialogImpl.h"
#include "afw/EventLoop.h"
#include "afw/WindowInternal.h"
#include "os/Utf8.h"

#include <algorithm>
#include <cstring>

namespace VT::AFW {
namespace {

constinit DialogImpl* g_creatingDialog = nullptr;

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

os::LResult AnswerNothing(os::Hwnd, uint32_t, os::WParam, os::LParam)
{
    return 0;
}

os::LResult DialogWindowProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam)
{
    auto* impl = reinterpret_cast<DialogImpl*>(intptr_t(os::GetWindowLongPtr(hwnd, os::kGwlpUserData)));
    if (!impl)
        return os::DefWindowProc(hwnd, message, wParam, lParam);
    const os::WindowProc previous = impl->previousProc;
    const os::LResult result = RunNested(*impl, [&] { return impl->WindowMessage(message, wParam, lParam); });
    if (message == os::kWmNcDestroy) {
        os::SetWindowLongPtr(hwnd, os::kGwlpUserData, 0);
        os::SetWindowLongPtr(hwnd, os::kDwlpDialogProc, int64_t(reinterpret_cast<intptr_t>(&AnswerNothing)));
        os::SetWindowLongPtr(hwnd, os::kGwlpWindowProc, int64_t(reinterpret_cast<intptr_t>(previous)));
        if (impl->Owner() && impl->Owner()->GetImpl() == impl)
            impl->Owner()->SetImpl(nullptr);
        impl->pendingDelete = true;
        impl->AttachHandle(0);
    }
    if (impl->pendingDelete && impl->Handle() == 0 && impl->nesting == 0)
        delete impl;
    return result;
}

os::LResult DialogProc(os::Hwnd hwnd, uint32_t message, os::WParam wParam, os::LParam lParam)
{
    DialogImpl* impl = nullptr;
    if (os::GetWindowLongPtr(hwnd, os::kGwlpWindowProc) == int64_t(reinterpret_cast<intptr_t>(&DialogWindowProc))) {
        impl = reinterpret_cast<DialogImpl*>(intptr_t(os::GetWindowLongPtr(hwnd, os::kGwlpUserData)));
        if (!impl || impl->Handle() != hwnd)
            return 0;
    } else {
        impl = g_creatingDialog;
        if (!impl)
            return 0;
        g_creatingDialog = nullptr;
        impl->AttachHandle(hwnd);
        impl->previousProc =
            reinterpret_cast<os::WindowProc>(intptr_t(os::GetWindowLongPtr(hwnd, os::kGwlpWindowProc)));
        os::SetWindowLongPtr(hwnd, os::kGwlpUserData, int64_t(reinterpret_cast<intptr_t>(impl)));
        os::SetWindowLongPtr(hwnd, os::kGwlpWindowProc, int64_t(reinterpret_cast<intptr_t>(&DialogWindowProc)));
    }
    return impl->DialogMessage(message, wParam, lParam);
}

} // namespace

std::array<uint8_t, kDialogTemplateSize> BuildDialogTemplate(const WindowDesc& desc)
{
    std::array<uint8_t, kDialogTemplateSize> t{};
    uint32_t style = (desc.styleFlags & WindowDesc::kStyleNoCaption) ? 0x80000800u : 0x00C00800u;
    if (!(desc.styleFlags & WindowDesc::kStyleNoFrame))
        style |= (desc.styleFlags & WindowDesc::kStyleResizable) ? 0x40000u : 0x80u;
    if (desc.styleFlags & WindowDesc::kStyleSystemMenu)
        style |= 0x80000u;
    const int32_t units = os::GetDialogBaseUnits();
    const int32_t ux = std::max(units & 0xFFFF, 1);
    const int32_t uy = std::max((units >> 16) & 0xFFFF, 1);
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 100;
    int32_t cy = 100;
    if (desc.flags & WindowDesc::kSizeGiven) {
        cx = (desc.rect.right - desc.rect.left) * 4 / ux;
        cy = (desc.rect.bottom - desc.rect.top) * 8 / uy;
    }
    if (desc.flags & WindowDesc::kPositionGiven) {
        int32_t left = desc.rect.left;
        int32_t top = desc.rect.top;
        if ((desc.flags & WindowDesc::kParentGiven) && desc.parent) {
            const os::Point parent = desc.parent->GetPosition(false);
            left -= parent.x;
            top -= parent.y;
        }
        x = left * 4 / ux;
        y = top * 8 / uy;
        style &= ~0x800u;
    }
    Put32(t.data(), style);
    Put16(t.data() + 10, uint32_t(x));
    Put16(t.data() + 12, uint32_t(y));
    Put16(t.data() + 14, uint32_t(cx));
    Put16(t.data() + 16, uint32_t(cy));
    if (desc.flags & WindowDesc::kTitleGiven) {
        // At most 255 UTF-16 units and the terminator fit the title field.
        const std::string& title = desc.title;
        size_t units = 0;
        for (size_t at = 0; at < title.size() && title[at] != 0;) {
            uint32_t code = 0;
            at += os::DecodeCharacter(title.data() + at, title.size() - at, code);
            if (code >= 0x10000) {
                if (units + 2 > 255)
                    break;
                Put16(t.data() + 22 + 2 * units++, 0xD800 + ((code - 0x10000) >> 10));
                Put16(t.data() + 22 + 2 * units++, 0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                if (units + 1 > 255)
                    break;
                Put16(t.data() + 22 + 2 * units++, code);
            }
        }
    }
    return t;
}

void DialogImpl::BringToTop()
{
    if (!m_modal)
        HwndWindow::BringToTop();
}

void DialogImpl::Destroy()
{
    if (!m_modal)
        HwndWindow::Destroy();
}

os::LResult DialogImpl::DialogMessage(uint32_t message, os::WParam wParam, os::LParam lParam)
{
    switch (message) {
    case os::kWmInitDialog: {
        int32_t dialog = -1;
        DispatchEvent(kEventCreated, &dialog, false);
        return 0;
    }
    case os::kWmCommand:
        if (lParam == 0 && (wParam & 0xFFFF) == os::kCommandCancel) {
            uint8_t cancel = 1;
            if (DispatchEvent(kEventCancelQuery, &cancel, false) && cancel == 1 && m_owner)
                m_owner->CloseDialog();
            return 1;
        }
        if (lParam == 0 && (wParam & 0xFFFF) == os::kCommandOk) {
            // Return that no control took: the dialog's own default action, where it has one.
            int32_t command = os::kCommandOk;
            return DispatchEvent(kEventCommand, &command, false) ? 1 : 0;
        }
        return 0;
    case os::kWmClose: {
        uint8_t close = 1;
        if (DispatchEvent(kEventCloseQuery, &close, false) && close == 1 && m_owner)
            m_owner->CloseDialog();
        if (m_handle)
            os::SetWindowLongPtr(m_handle, os::kDwlpMessageResult, 0);
        return 1;
    }
    default:
        return 0;
    }
}

os::LResult DialogImpl::WindowMessage(uint32_t message, os::WParam wParam, os::LParam lParam)
{
    const os::Hwnd hwnd = m_handle;
    auto previous = [&] { return os::CallWindowProc(previousProc, hwnd, message, wParam, lParam); };
    switch (message) {
    case os::kWmDestroy:
        DispatchEvent(kEventDestroyed, nullptr, false);
        return previous();
    case os::kWmSize: {
        const os::LResult result = previous();
        int32_t sized = 0;
        DispatchEvent(kEventSized, &sized, false);
        return result;
    }
    case os::kWmKillFocus:
        DispatchEvent(kEventFocusLost, nullptr, false);
        return previous();
    case os::kWmCancelMode:
        DispatchEvent(kEventCaptureLost, nullptr, false);
        DispatchEvent(kEventFocusLost, nullptr, false);
        return previous();
    case os::kWmCaptureChanged:
        DispatchEvent(kEventCaptureLost, nullptr, false);
        return previous();
    default:
        return previous();
    }
}

bool Window::CreateDialog(const WindowDesc& desc, int32_t mode)
{
    if (m_impl || mode == 3)
        return false;
    if ((mode & 3) == 0)
        mode = 1;
    if (auto* form = dynamic_cast<FormWindowBase*>(this))
        form->dialogMode = mode;
    const bool modal = (mode & 1) != 0;
    auto* impl = new DialogImpl(this, modal);
    m_impl = impl;
    Window* parent = (desc.flags & WindowDesc::kParentGiven) ? desc.parent : nullptr;
    if (g_creatingDialog) {
        // Refused: the implementation goes, so the window can make dialogs later.
        m_impl = nullptr;
        delete impl;
        return false;
    }
    m_parent = parent;
    const os::Hwnd parentHandle = parent ? parent->GetNativeHandle() : 0;
    g_creatingDialog = impl;
    bool created = false;
    if (!modal) {
        const os::Hwnd dialog = os::CreateDialogParam(ModuleInstance(), desc.templateId, parentHandle, DialogProc, 0);
        if (dialog && g_creatingDialog != impl) {
            if (desc.flags & WindowDesc::kPositionGiven)
                os::SetWindowPos(dialog, 0, desc.rect.left, desc.rect.top, 0, 0,
                                 os::kSwpNoSize | os::kSwpNoZOrder | os::kSwpNoActivate);
            if (desc.flags & WindowDesc::kTitleGiven)
                os::SetWindowText(dialog, desc.title.c_str());
            os::ShowWindow(dialog, os::kSwShow);
            created = true;
        }
    } else {
        int64_t result = -1;
        if (desc.flags & WindowDesc::kUseTemplate) {
            result = os::DialogBoxParam(ModuleInstance(), desc.templateId, parentHandle, DialogProc, 0);
        } else {
            const auto dialogTemplate = BuildDialogTemplate(desc);
            result = os::DialogBoxIndirectParam(ModuleInstance(), dialogTemplate.data(), dialogTemplate.size(), parentHandle,
                                                DialogProc, 0);
        }
        created = result != -1;
    }
    if (g_creatingDialog == impl) {
        // The window system made no dialog: nothing was bound to the implementation.
        g_creatingDialog = nullptr;
        impl->AttachHandle(0);
        if (m_impl == impl)
            m_impl = nullptr;
        delete impl;
        return false;
    }
    return created;
}

void Window::CloseDialog()
{
    auto* dialog = dynamic_cast<DialogImpl*>(m_impl);
    if (!dialog)
        return;
    if (dialog->IsModal())
        os::EndDialog(dialog->Handle(), 1);
    else
        dialog->Destroy();
}

} // namespace VT::AFW
