#pragma once

#include "afw/PeriodicHandler.h"
#include "afw/Window.h"
#include "wdg/FormHost.h"

#include <cstdint>

namespace VT::WDG {

class FormStack;

// A dialog window whose client area is filled by a child window showing a form stack. The child
// window takes the loop's periodic tick (every tick, priority -10): the stack ticks its forms and
// composites what changed, and the child's paint copies the back buffer.
class FormWindow : public VT::AFW::FormWindowBase
{
public:
    // A null stack makes one that the window owns.
    FormWindow(FormHost* owner, FormStack* stack, bool ownsStack);
    ~FormWindow() override;

    // Opens the dialog (mode as Window::CreateDialog). Without a parent the owner's window is the
    // parent; without a size the client area is the stack's extent.
    bool Open(const VT::AFW::WindowDesc& desc, int32_t mode);
    bool HandleEvent(int32_t code, void* data) override;

    FormStack* GetStack() const { return m_outer.GetStack(); }
    FormHost& GetHost() { return m_outer; }
    VT::AFW::Window& GetChild() { return m_child; }

private:
    // The dialog's host; passes stack and provider on to the inner one.
    class OuterHost : public FormHost
    {
    public:
        OuterHost(FormWindow& window, FormHost* owner, FormStack* stack, bool owns)
            : FormHost(owner, stack, owns), m_window(window)
        {
        }
        VT::AFW::Window* GetWindow() const override;
        void SetStack(FormStack* stack, bool owns) override;
        void SetProvider(ResourceProvider* provider) override;

    private:
        FormWindow& m_window;
    };
    // The child window's host: shares the stack without owning it; the stack's host.
    class InnerHost : public FormHost
    {
    public:
        InnerHost(FormWindow& window, FormHost* owner) : FormHost(owner, owner->GetStack(), false), m_window(window) {}
        VT::AFW::Window* GetWindow() const override;

    private:
        FormWindow& m_window;
    };
    class ChildWindow : public VT::AFW::Window
    {
    public:
        explicit ChildWindow(FormWindow& owner) : m_owner(owner) {}
        bool HandleEvent(int32_t code, void* data) override { return m_owner.HandleChildEvent(code, data); }

    private:
        FormWindow& m_owner;
    };

    void OpenChild(const VT::AFW::WindowDesc& desc);
    bool HandleChildEvent(int32_t code, void* data);
    // The child's native window, or null before it exists.
    VT::AFW::Window* ChildIfCreated() const;

    OuterHost m_outer;
    InnerHost m_inner;
    ChildWindow m_child;
    VT::AFW::PeriodicHandler* m_periodic = nullptr;
    // Open was given no size: the client area is the stack's extent.
    bool m_fitToExtent = false;
};

} // namespace VT::WDG
