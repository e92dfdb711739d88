#pragma once

#include <cstdint>

namespace notara::test {

// Counts the pthread mutex acquisitions (lock and trylock) of the calling thread while it is
// armed: every lock of the library (std::mutex, the os recursive mutex, critical sections) ends
// there. Code that must take no lock (what runs on the audio thread) is called between Arm and
// Disarm; the count must stay 0. The replacement functions live in LockAudit.cpp and serve only
// the programs that use the audit; disarmed they only test one thread-local flag. Not under
// TSan, which owns these symbols itself: there Supported() is false and nothing is counted.
class LockAudit
{
public:
    static bool Supported();
    // Starts counting on this thread from 0.
    static void Arm();
    // Stops counting on this thread and answers the count.
    static std::int64_t Disarm();
};

} // namespace notara::test
