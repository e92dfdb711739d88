#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory/AlignedBlock.h"

// An AlignedBlock that holds exactly one object of type T, constructed in place at the view.
// Free (and Release, and the destructor of an owning block) destroys the object before the memory
// goes, so an owner can replace the object without knowing its concrete type; a T with a virtual
// destructor is destroyed virtually.
//
// A non-owning block (the sample pool's entries) leaves its object alone when it is destroyed:
// its user releases it first.
template <class T>
class ObjectBlock : public AlignedBlock
{
public:
    explicit ObjectBlock(bool owner) : AlignedBlock(owner) {}

    ~ObjectBlock() override
    {
        if (m_owner)
            ObjectBlock::Free();
    }

    // Objects are made with Create (or AlignedBlock::Alloc of sizeof(T) and a placement new).
    int Alloc(std::size_t, bool) override { return kMemoryOk; }
    int Realloc(std::size_t, bool) override { return kMemoryOk; }

    void Free() override
    {
        if (m_view != nullptr) {
            if constexpr (!std::is_trivially_destructible_v<T>)
                static_cast<T*>(m_view)->~T();
        }
        AlignedBlock::Free();
    }

    // Destroys the object and releases the memory; nothing happens on an empty block.
    virtual void Release() { Free(); }

    // Allocates sizeof(T) zero-filled bytes and constructs the object in them. Answers the
    // allocation code; on anything but 0 no object exists.
    template <class... Args>
    int Create(Args&&... args)
    {
        const int code = AlignedBlock::Alloc(sizeof(T), true);
        if (code != kMemoryOk)
            return code;
        new (m_view) T(std::forward<Args>(args)...);
        return kMemoryOk;
    }

    // The held object, or null.
    T* Get() const { return static_cast<T*>(m_view); }
};
