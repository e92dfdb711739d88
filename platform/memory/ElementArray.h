#pragma once

#include <cstddef>
#include <new>

// Construction and destruction of the fixed arrays of records that objects keep in raw storage
// (string fields, name tables, effect stages, buffer pairs, routing tables, module slots):
// elements are constructed in index order and destroyed in reverse order, the order C++ itself
// uses for member arrays.
template <class T>
void ConstructElements(T* elements, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        new (static_cast<void*>(elements + i)) T;
}

template <class T>
void DestroyElements(T* elements, std::size_t count)
{
    for (std::size_t i = count; i > 0; --i)
        elements[i - 1].~T();
}
