#include "platform/pxl/Win32Thread.h"

#include "platform/pxl/FatalError.h"

namespace VT::PXL {

namespace {

constexpr uint32_t kDestructorWaitMs = 5000;

}  // namespace

Win32Thread::~Win32Thread() {
    if (Wait(kDestructorWaitMs, true)) {
        Terminate(true);
    }
}

bool Win32Thread::Start(os::ThreadRoutine routine, void* parameter) {
    if (handle != nullptr) {
        return false;
    }
    handle = os::CreateThread(routine, parameter, 0, false, &threadId);
    return handle != nullptr;
}

bool Win32Thread::Wait(uint32_t milliseconds, bool closeAfter) {
    if (handle == nullptr) {
        return false;
    }
    const os::WaitResult result = os::WaitForThread(handle, milliseconds == 0 ? os::kInfinite : milliseconds);
    const bool timedOut = result == os::WaitResult::TimedOut;
    if (closeAfter && !timedOut) {
        Close();
    }
    return timedOut;
}

void Win32Thread::Terminate(bool closeAfter) {
    if (handle != nullptr) {
        DebugPrintf("Win32Thread::Terminate: thread %u cannot be terminated; waiting for it to end\n", threadId);
        os::WaitForThread(handle, os::kInfinite);
    }
    if (closeAfter) {
        Close();
    }
}

void Win32Thread::Close() {
    if (handle != nullptr) {
        os::CloseThreadHandle(handle);
        handle = nullptr;
    }
}

void Win32Thread::SetPriority(int level) {
    if (handle == nullptr) {
        return;
    }
    switch (level) {
    case 0: os::SetThreadPriority(handle, -1); break;
    case 1: os::SetThreadPriority(handle, 0); break;
    case 2: os::SetThreadPriority(handle, 1); break;
    default: break;
    }
}

}  // namespace VT::PXL
