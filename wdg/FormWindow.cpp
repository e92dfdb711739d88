#include "wdg/FormWindow.h"

#include "afw/GdiContext.h"
#include "afw/Picture.h"
#include "wdg/FormStack.h"

#include <algorithm>

namespace VT::WDG {

VT::AFW::Window* FormWindow::OuterHost::GetWindow() const
{
    return m_window.GetImpl() ? &m_window : nullptr;
}

void FormWindow::OuterHost::SetStack(FormStack* stack, bool owns)
{
    // A stack that is kept elsewhere must not point at this window once it is replaced.
    FormStack* old = GetStack();
    if (old && old != stack && old->GetHost() == &m_window.m_inner)
        old->SetHost(nullptr);
    FormHost::SetStack(stack, owns);
    m_window.m_inner.SetStack(stack, false);
    if (stack)
        stack->SetHost(&m_window.m_inner);
}

void FormWindow::OuterHost::SetProvider(ResourceProvider* provider)
{
    FormHost::SetProvider(provider);
    m_window.m_inner.SetProvider(provider);
}

VT::AFW::Window* FormWindow::InnerHost::GetWindow() const
{
    return m_window.ChildIfCreated();
}

FormWindow::FormWindow(FormHost* owner, FormStack* stack, bool ownsStack)
    : m_outer(*this, owner, stack, ownsStack), m_inner(*this, &m_outer), m_child(*this)
{
    m_outer.GetStack()->SetHost(&m_inner);
}

FormWindow::~FormWindow()
{
    if (m_child.GetImpl())
        m_child.Destroy();
    if (m_periodic)
        VT::AFW::UnregisterPeriodicHandler(&m_child, m_periodic);
    m_periodic = nullptr;
    if (GetStack() && GetStack()->GetHost() == &m_inner)
        GetStack()->SetHost(nullptr);
}

VT::AFW::Window* FormWindow::ChildIfCreated() const
{
    return m_child.GetImpl() && m_child.IsCreated() ? const_cast<ChildWindow*>(&m_child) : nullptr;
}

bool FormWindow::Open(const VT::AFW::WindowDesc& desc, int32_t mode)
{
    VT::AFW::WindowDesc copy = desc;
    if (!(copy.flags & VT::AFW::WindowDesc::kParentGiven) && m_outer.GetOwner() && m_outer.GetOwner()->GetWindow()) {
        copy.parent = m_outer.GetOwner()->GetWindow();
        copy.flags |= VT::AFW::WindowDesc::kParentGiven;
    }
    m_fitToExtent = !(copy.flags & VT::AFW::WindowDesc::kSizeGiven);
    if (m_fitToExtent) {
        const FormSize extent = GetStack()->GetExtent();
        copy.rect.right = copy.rect.left + extent.width;
        copy.rect.bottom = copy.rect.top + extent.height;
        copy.flags |= VT::AFW::WindowDesc::kSizeGiven | VT::AFW::WindowDesc::kClientSize;
    }
    return CreateDialog(copy, mode);
}

void FormWindow::OpenChild(const VT::AFW::WindowDesc& desc)
{
    VT::AFW::WindowDesc copy = desc;
    if (!(copy.flags & VT::AFW::WindowDesc::kParentGiven)) {
        copy.parent = this;
        copy.flags |= VT::AFW::WindowDesc::kParentGiven;
    }
    const uint32_t both = VT::AFW::WindowDesc::kSizeGiven | VT::AFW::WindowDesc::kPositionGiven;
    if ((copy.flags & both) != both) {
        // The child fills the parent's client area.
        const os::Rect client = copy.parent->GetRect(true);
        copy.rect = {0, 0, client.right - client.left, client.bottom - client.top};
        copy.flags |= both;
    }
    auto* impl = new VT::AFW::Win32Window(&m_child);
    m_child.SetImpl(impl);
    m_child.SetParent(copy.parent);
    impl->Create(copy, 0, os::kWsChild | os::kWsVisible | os::kWsTabStop, os::kWsExControlParent, false,
                 copy.parent->GetNativeHandle());
}

bool FormWindow::HandleEvent(int32_t code, void* data)
{
    const bool handled = FormWindowBase::HandleEvent(code, data);
    if (code == VT::AFW::kEventCreated) {
        VT::AFW::WindowDesc desc;
        const FormSize extent = GetStack()->GetExtent();
        // The template measures in dialog units, which round an odd pixel size down: a client
        // area sized by the stack takes the extent exactly.
        const os::Rect client = GetRect(true);
        if (m_fitToExtent &&
            (client.right - client.left != extent.width || client.bottom - client.top != extent.height))
            SetSize({extent.width, extent.height}, true);
        desc.rect = {0, 0, extent.width, extent.height};
        OpenChild(desc);
        GetStack()->Composite(GetStack()->GetBackBuffer(), false);
        m_child.SetFocus();
    } else if (code == VT::AFW::kEventSized) {
        // Resized from outside (by a window manager or another program), the dialog's client
        // area may outgrow the forms: the form window covers all of it, so that its painting
        // reaches every pixel (beyond the forms in the colour of their far corner).
        if (VT::AFW::Window* child = ChildIfCreated()) {
            const FormSize extent = GetStack()->GetExtent();
            const os::Rect client = GetRect(true);
            child->SetSize({std::max(client.right - client.left, extent.width),
                            std::max(client.bottom - client.top, extent.height)},
                           true);
        }
    } else if (code == VT::AFW::kEventCaptureLost || code == VT::AFW::kEventFocusLost) {
        GetStack()->HandleEvent(code, data);
    }
    return handled;
}

bool FormWindow::HandleChildEvent(int32_t code, void* data)
{
    const bool base = m_child.Window::HandleEvent(code, data);
    FormStack* stack = GetStack();
    switch (code) {
    case VT::AFW::kEventCreated:
        stack->Composite(stack->GetBackBuffer(), false);
        m_periodic = VT::AFW::RegisterPeriodicHandler(&m_child, 0, -10);
        return base;
    case VT::AFW::kEventDestroyed:
        VT::AFW::UnregisterPeriodicHandler(&m_child, m_periodic);
        m_periodic = nullptr;
        return base;
    case VT::AFW::kEventPaint: {
        auto* context = data ? *static_cast<VT::AFW::GdiContext**>(data) : nullptr;
        if (context) {
            stack->RaiseNesting();
            context->BlitPicture(stack->GetBackBuffer());
            stack->LowerNesting();
        }
        return true;
    }
    default:
        return stack->HandleEvent(code, data) || base;
    }
}

} // namespace VT::WDG
