#include "platform/pxl/Thread.h"

namespace VT::PXL {

int Thread::Start(void* argument, int priorityValue, uint32_t stackSize, bool startSuspended) {
    handle = os::CreateThread(ThreadEntry, argument, stackSize, true, &threadId);
    if (handle == nullptr) {
        return 0;
    }
    // The handle is stored before the gate opens, so an auto-delete thread
    // finds it when it closes its own handle.
    if (os::ThreadHandle usable = GetUsableHandle(); usable != nullptr) {
        os::SetThreadPriority(usable, priorityValue);
    }
    if (!startSuspended) {
        os::ResumeThread(handle);
    }
    return 1;
}

void Thread::Resume() {
    if (handle != nullptr) {
        os::ResumeThread(handle);
    }
}

void Thread::Join() {
    if (handle != nullptr) {
        os::WaitForThread(handle, os::kInfinite);
    }
}

int Thread::CloseHandle() {
    if (handle == nullptr) {
        return 0;
    }
    const bool closed = os::CloseThreadHandle(handle);
    handle = nullptr;
    return closed ? 1 : 0;
}

void Thread::SetPriority(int priorityValue) {
    if (os::ThreadHandle usable = GetUsableHandle(); usable != nullptr) {
        os::SetThreadPriority(usable, priorityValue);
    }
}

os::ThreadHandle Thread::GetUsableHandle() const {
    if (handle == nullptr) {
        return nullptr;
    }
    if (handle != os::GetCurrentThread()) {
        return handle;
    }
    return os::GetCurrentThreadId() == threadId ? handle : nullptr;
}

void Thread::AttachCurrentThread() {
    handle = os::GetCurrentThread();
    threadId = os::GetCurrentThreadId();
}

uint32_t ThreadEntry(void* parameter) {
    if (parameter == nullptr) {
        return 0xFFFFFFFFu;
    }
    auto* thread = static_cast<Thread*>(parameter);
    thread->Run();
    if (thread->autoDelete) {
        thread->CloseHandle();
        thread->threadId = 0;
        delete thread;
    }
    return 0;
}

}  // namespace VT::PXL
