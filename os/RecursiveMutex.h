#pragma once
// The lock of a Windows critical section: a recursive pthread mutex that can
// live in zero-initialised (constinit) storage or in a pooled block and is
// brought to life by Initialize, as InitializeCriticalSection does.

#include <pthread.h>

namespace os {

class RecursiveMutex {
public:
    constexpr RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    bool Initialize();
    void Delete();
    void Enter() { pthread_mutex_lock(&mutex_); }
    bool TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }
    void Leave() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_{};
};

}  // namespace os
