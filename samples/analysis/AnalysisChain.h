#pragma once

#include <cstdint>
#include <memory>

// The marks of a spectral analysis in order: frame positions, each with a value.
class SpectralChain
{
public:
    struct Record
    {
        int32_t position;
        int32_t reserved; // always 0
        float value;
    };

    static constexpr int kReserveAlreadyDone = 5000002;
    static constexpr int kOutOfMemory = 1000001;

    SpectralChain() = default;
    virtual ~SpectralChain() = default;
    SpectralChain(const SpectralChain&) = delete;
    SpectralChain& operator=(const SpectralChain&) = delete;

    // Room for n records: 0, kReserveAlreadyDone on a second call, kOutOfMemory when the
    // records cannot be allocated.
    int Reserve(int32_t n);
    // Appends a record; the array doubles when full (std::bad_alloc when it cannot).
    void Push(int32_t position, int32_t reserved, float value);
    int32_t Count() const { return m_count; }
    void GetItems(const Record** items) const { *items = m_records.get(); }
    const Record* Items() const { return m_records.get(); }
    // -1 when empty.
    int32_t LastPosition() const { return m_count > 0 ? m_records[m_count - 1].position : -1; }
    void PopLast()
    {
        if (m_count > 0)
            --m_count;
    }

private:
    bool Grow(int32_t capacity, bool nothrow);

    int32_t m_capacity = 0;
    int32_t m_count = 0;
    std::unique_ptr<Record[]> m_records;
    bool m_reserved = false;
};

SpectralChain* CreateSpectralChain();
void DeleteSpectralChain(SpectralChain* chain);

// The analysis objects that take frames: BlockSummer and SpectralStage.
class SpectralNode
{
public:
    virtual ~SpectralNode() = default;
};

void DeleteSpectralNode(SpectralNode* node);
