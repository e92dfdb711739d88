#pragma once

#include <cstdint>

namespace VT::WDG {

// A resource id (0 = none) and the object acquired for it from a cache (null until acquired).
template <typename T>
struct ResourceRef
{
    int32_t id = 0;
    T* object = nullptr;
};

} // namespace VT::WDG
