#include "os/RecursiveMutex.h"

namespace os {

bool RecursiveMutex::Initialize() {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        return false;
    }
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const bool done = pthread_mutex_init(&mutex_, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return done;
}

void RecursiveMutex::Delete() {
    pthread_mutex_destroy(&mutex_);
}

}  // namespace os
