#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory/AlignedBlock.h"

// The block of a ModuleSlot: an object block for a module of any class. It keeps, with the
// object, the destroy function of the concrete class constructed into it, so module classes need
// no common base.
class ModuleBlock : public AlignedBlock
{
public:
    ModuleBlock() : AlignedBlock(true) {}
    ~ModuleBlock() override;

    int Alloc(std::size_t, bool) override { return kMemoryOk; }
    int Realloc(std::size_t, bool) override { return kMemoryOk; }
    // Destroys the held module in place, then releases the memory.
    void Free() override;
    void Release() { Free(); }

    // Allocates sizeof(T) zero-filled bytes and constructs a T there. Answers the allocation
    // code; 2 when the block already holds a module.
    template <class T, class... Args>
    int Create(Args&&... args)
    {
        const int code = AlignedBlock::Alloc(sizeof(T), true);
        if (code != kMemoryOk)
            return code;
        new (m_view) T(std::forward<Args>(args)...);
        m_destroy = std::is_trivially_destructible_v<T> ? nullptr : &DestroyAs<T>;
        return kMemoryOk;
    }

private:
    template <class T>
    static void DestroyAs(void* object)
    {
        static_cast<T*>(object)->~T();
    }

    void (*m_destroy)(void*) = nullptr;
};

// What SwitchModule did. changed: an object was released or created (callers report it).
struct ModuleSwitchResult {
    bool ok;
    bool changed;
};

// Holder of one signal-processing module of a group or an instrument (a filter, an insert effect,
// a playback-mode engine, a modulator) and the type code of what it holds; 0 = nothing.
class ModuleSlot
{
public:
    ModuleSlot();
    ~ModuleSlot() = default;

    ModuleSlot(const ModuleSlot&) = delete;
    ModuleSlot& operator=(const ModuleSlot&) = delete;

    // Destroys and frees the held module; typeCode is kept.
    void Release();
    // Release, and typeCode 0.
    void Clear();

    bool IsAllocated() const { return block.IsAllocated(); }
    // The held module, or null.
    void* GetObject() const { return block.GetView(); }
    template <class T>
    T* Get() const
    {
        return static_cast<T*>(block.GetView());
    }

    // The object as the audio thread may see it while its owner plays: stored with release
    // order once the object is completely built (Publish), cleared before it is released, read
    // with acquire order. Null until published.
    void Publish() { published.store(block.GetView(), std::memory_order_release); }
    template <class T>
    T* Published() const
    {
        return static_cast<T*>(published.load(std::memory_order_acquire));
    }

    // Answered by a creation callback that has no class for the requested type: the slot stays
    // empty but keeps the new type, so asking again for that type answers "unchanged".
    static constexpr int kNoModuleForType = -1;

    // The switch that every owner of a slot follows. When type equals typeCode the held module
    // stays as it is (ok, unchanged). Otherwise the held module is released and typeCode set to
    // type; type 0 ends there. For any other type create(*this) must make the module in block
    // (block.Create<T>(...), then its own initialisation) and answer the allocation code. When
    // that fails typeCode goes back to 0, so that a repeated request tries again instead of
    // finding "unchanged" and an empty slot.
    template <class CreateModule>
    ModuleSwitchResult Switch(std::int32_t type, CreateModule&& create)
    {
        if (type == typeCode)
            return {true, false};
        typeCode = type;
        bool changed = false;
        if (block.IsAllocated()) {
            Release();
            changed = true;
        }
        if (type == 0)
            return {true, changed};
        const int code = create(*this);
        if (code == kMemoryOk && block.IsAllocated())
            return {true, true};
        if (block.IsAllocated())
            Release();
        if (code != kNoModuleForType)
            typeCode = 0;
        return {false, changed};
    }

    ModuleBlock block;
    std::int32_t typeCode = 0;
    std::atomic<void*> published{nullptr};
};
