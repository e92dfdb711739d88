#pragma once
// The thread that started the platform library, as a Thread object with a real
// handle to that thread. Init_PXL creates it and DeInit_PXL destroys it.

#include "platform/pxl/Thread.h"

namespace VT::PXL {

class MainThread final : public Thread {
public:
    // Attaches the calling thread, opens a real handle to it and registers the
    // object as the process's main-thread object.
    MainThread();
    // Closes the handle and unregisters the object.
    ~MainThread() override;

    void Run() override {}
};

// 1 when the main-thread object exists afterwards, 0 when it was already
// created by an earlier call.
int CreateMainThread();

// Deletes the object CreateMainThread made; harmless when there is none.
void DestroyMainThread();

// The registered main-thread object, or null.
MainThread* GetMainThread();

}  // namespace VT::PXL
