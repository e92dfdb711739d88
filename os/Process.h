#pragma once

namespace os {

// Writes every buffered C stream, then ends the process at once with the exit code: no static
// destructor or atexit handler runs, and other threads are stopped where they are.
[[noreturn]] void ExitProcessNow(int code);

// Stops the calling thread for good: it sleeps until the process ends. Counted, so that a test
// can see that a thread has arrived here.
[[noreturn]] void ParkCurrentThread();

// How many threads have called ParkCurrentThread.
int ParkedThreadCount();

} // namespace os
