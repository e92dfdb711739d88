#pragma once

namespace VT::AFW {
class Window;
}

namespace VT::WDG {

class FormStack;
class ResourceProvider;

// Binds a window to a form stack and gives the stack's forms their resource provider. Creates
// (and owns) a stack when none is given; copies the owner's provider.
class FormHost
{
public:
    FormHost(FormHost* owner, FormStack* stack, bool ownsStack);
    // Deletes the stack when it owns it.
    virtual ~FormHost();
    FormHost(const FormHost&) = delete;
    FormHost& operator=(const FormHost&) = delete;

    // The window that shows the stack; null for a host without window.
    virtual VT::AFW::Window* GetWindow() const = 0;
    // Deletes the current stack when it owned it.
    virtual void SetStack(FormStack* stack, bool owns);
    virtual void SetProvider(ResourceProvider* provider) { m_provider = provider; }

    FormHost* GetOwner() const { return m_owner; }
    FormStack* GetStack() const { return m_stack; }
    ResourceProvider* GetProvider() const { return m_provider; }

private:
    FormHost* m_owner;
    FormStack* m_stack;
    ResourceProvider* m_provider = nullptr;
    bool m_ownsStack;
};

} // namespace VT::WDG
