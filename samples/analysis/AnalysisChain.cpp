#include "samples/analysis/AnalysisChain.h"

#include <algorithm>
#include <new>

bool SpectralChain::Grow(int32_t capacity, bool nothrow)
{
    Record* records = nothrow ? new (std::nothrow) Record[size_t(capacity)] : new Record[size_t(capacity)];
    if (records == nullptr)
        return false;
    std::copy(m_records.get(), m_records.get() + m_count, records);
    m_records.reset(records);
    m_capacity = capacity;
    return true;
}

int SpectralChain::Reserve(int32_t n)
{
    if (m_reserved)
        return kReserveAlreadyDone;
    if (n > m_capacity && !Grow(n, true))
        return kOutOfMemory;
    m_reserved = true;
    return 0;
}

void SpectralChain::Push(int32_t position, int32_t reserved, float value)
{
    if (m_count == m_capacity)
        Grow(m_capacity > 0 ? m_capacity * 2 : 16, false);
    m_records[m_count++] = Record{position, reserved, value};
}

SpectralChain* CreateSpectralChain()
{
    return new SpectralChain();
}

void DeleteSpectralChain(SpectralChain* chain)
{
    delete chain;
}

void DeleteSpectralNode(SpectralNode* node)
{
    delete node;
}
