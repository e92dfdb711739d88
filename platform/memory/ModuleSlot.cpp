#include "platform/memory/ModuleSlot.h"

ModuleBlock::~ModuleBlock()
{
    ModuleBlock::Free();
}

void ModuleBlock::Free()
{
    if (m_view != nullptr && m_destroy != nullptr)
        m_destroy(m_view);
    m_destroy = nullptr;
    AlignedBlock::Free();
}

ModuleSlot::ModuleSlot()
{
    Release();
    typeCode = 0;
    // Nothing is held yet, so this locks nothing; it keeps construction the same as for the
    // holders that are built one by one.
    block.Lock();
}

void ModuleSlot::Release()
{
    published.store(nullptr, std::memory_order_release);
    if (block.IsAllocated())
        block.Release();
}

void ModuleSlot::Clear()
{
    Release();
    typeCode = 0;
}
