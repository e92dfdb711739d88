#include "platform/pxl/MainThread.h"

#include <new>

namespace VT::PXL {

namespace {

constinit MainThread* ownedMainThread = nullptr;
constinit MainThread* registeredMainThread = nullptr;
constinit bool mainThreadCreated = false;

}  // namespace

MainThread::MainThread() {
    AttachCurrentThread();
    // The pseudo-handle means "whoever uses it"; the object needs a handle that
    // names this thread from anywhere.
    handle = os::OpenCurrentThread();
    registeredMainThread = this;
}

MainThread::~MainThread() {
    CloseHandle();
    handle = nullptr;
    threadId = 0;
    registeredMainThread = nullptr;
}

int CreateMainThread() {
    if (mainThreadCreated) {
        return 0;
    }
    if (registeredMainThread == nullptr) {
        ownedMainThread = new (std::nothrow) MainThread;
    }
    mainThreadCreated = true;
    return 1;
}

void DestroyMainThread() {
    if (mainThreadCreated && ownedMainThread == registeredMainThread) {
        delete ownedMainThread;
        ownedMainThread = nullptr;
        registeredMainThread = nullptr;
    }
    mainThreadCreated = false;
}

MainThread* GetMainThread() {
    return registeredMainThread;
}

}  // namespace VT::PXL
