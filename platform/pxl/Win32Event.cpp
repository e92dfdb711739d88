#include "platform/pxl/Win32Event.h"

#include <new>

namespace VT::PXL {

void Win32Event::Create(bool manual, bool initiallySignalled) {
    manualReset = manual;
    if (handle == nullptr) {
        handle = new (std::nothrow) os::Event(manual, initiallySignalled);
    }
}

void Win32Event::Set() {
    if (handle != nullptr) {
        handle->Set();
    }
}

void Win32Event::Reset() {
    if (handle != nullptr) {
        handle->Reset();
    }
}

os::WaitResult Win32Event::Wait() {
    return handle != nullptr ? handle->Wait(os::kInfinite) : os::WaitResult::Failed;
}

bool Win32Event::WaitFor(uint32_t milliseconds) {
    return handle != nullptr && handle->Wait(milliseconds) == os::WaitResult::Signaled;
}

void Win32Event::Close() {
    delete handle;
    handle = nullptr;
}

}  // namespace VT::PXL
