#pragma once
// Shared by the window and dialog implementations.

#include "afw/Window.h"
#include "os/Resource.h"

namespace VT::AFW {

// The application's module instance, null without an application.
const os::ResourceTable* ModuleInstance();

// Runs a message handler of the implementation with its nesting count raised (also when the
// handler throws), so that the implementation is not deleted under it.
template <class Handler>
os::LResult RunNested(WindowImpl& impl, Handler&& handler)
{
    ++impl.nesting;
    try {
        const os::LResult result = handler();
        --impl.nesting;
        return result;
    } catch (...) {
        --impl.nesting;
        throw;
    }
}

} // namespace VT::AFW
