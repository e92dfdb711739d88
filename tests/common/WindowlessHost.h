#pragma once

#include "wdg/FormHost.h"
#include "wdg/FormStack.h"

namespace wdgtest {

// A form host without a window: its stack composites into the back buffer only, and every call
// the stack would make on a window is skipped.
class WindowlessHost : public VT::WDG::FormHost
{
public:
    explicit WindowlessHost(VT::WDG::ResourceProvider* provider = nullptr, VT::WDG::FormStack* stack = nullptr,
                            bool ownsStack = true)
        : FormHost(nullptr, stack, ownsStack)
    {
        SetProvider(provider);
        GetStack()->SetHost(this);
    }
    VT::AFW::Window* GetWindow() const override { return nullptr; }
};

} // namespace wdgtest
