#pragma once

#include <atomic>

// Fields that one thread writes while another reads them (the GUI's parameter writes and
// automation on the audio thread): relaxed atomic accesses keep every read whole, old or new.
template <class T>
void StoreShared(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <class T>
T LoadShared(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
