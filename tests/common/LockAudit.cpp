#include "tests/common/LockAudit.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {

constinit thread_local bool t_armed = false;
constinit thread_local std::int64_t t_count = 0;

} // namespace

#if !defined(__SANITIZE_THREAD__)
namespace {

using MutexLock = int (*)(pthread_mutex_t*);
constinit std::atomic<MutexLock> g_realLock{nullptr};
constinit std::atomic<MutexLock> g_realTryLock{nullptr};

MutexLock Resolve(std::atomic<MutexLock>& slot, const char* name)
{
    MutexLock real = slot.load(std::memory_order_acquire);
    if (real == nullptr) {
        real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, name));
        slot.store(real, std::memory_order_release);
    }
    return real;
}

} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (t_armed)
        ++t_count;
    return Resolve(g_realLock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    if (t_armed)
        ++t_count;
    return Resolve(g_realTryLock, "pthread_mutex_trylock")(mutex);
}
#endif

namespace notara::test {

bool LockAudit::Supported()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

void LockAudit::Arm()
{
    t_count = 0;
    t_armed = true;
}

std::int64_t LockAudit::Disarm()
{
    t_armed = false;
    return t_count;
}

} // namespace notara::test
