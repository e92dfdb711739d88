#pragma once

// The project's one lock-free queue: a bounded ring of records that any number of threads push
// into and one thread (usually the audio thread) pops from. Pushing and popping take no lock,
// allocate nothing and make no system call; the storage is allocated once, at construction.
//
// Each cell carries a sequence number. A cell at ring position p is free for the producer that
// holds ticket p when its sequence equals p, and holds a published record for the consumer when
// its sequence equals p + 1. A producer claims its ticket by advancing the shared write position
// from p to p + 1 (compare-and-swap, so a full ring is refused without consuming a ticket),
// fills the cell and publishes it with a release store of p + 1. The consumer reads the record
// after an acquire load of that sequence and hands the cell back for the next round with
// p + capacity. Records of one producer therefore come out in the order it pushed them.
//
// The consumer may also read ahead without handing cells back: Peek advances a read position,
// Rewind returns it to an earlier point, and only ReleaseUpTo gives the cells before a position
// back to the producers. Until then the peeked records stay intact, so they can be read again.
//
// A thread that must be woken when records arrive is signalled by the caller (os::Event); the
// ring has no waiting of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace os {

template <class T>
class LockFreeRing
{
public:
    // capacity is rounded up to a power of two (at least 2). When the storage cannot be
    // allocated the ring stays invalid and refuses every push.
    explicit LockFreeRing(std::size_t capacity)
    {
        std::size_t size = 2;
        while (size < capacity && size < (std::size_t(1) << (sizeof(std::size_t) * 8 - 2)))
            size <<= 1;
        m_cells.reset(new (std::nothrow) Cell[size]);
        if (!m_cells)
            return;
        for (std::size_t i = 0; i < size; ++i)
            m_cells[i].sequence.store(i, std::memory_order_relaxed);
        m_mask = size - 1;
    }

    LockFreeRing(const LockFreeRing&) = delete;
    LockFreeRing& operator=(const LockFreeRing&) = delete;

    bool IsValid() const { return m_cells != nullptr; }
    std::size_t Capacity() const { return m_cells ? m_mask + 1 : 0; }

    // Any thread. False when the ring is full (or invalid); the record is then not queued and
    // the caller decides what to do with it.
    bool TryPush(const T& record)
    {
        if (!m_cells)
            return false;
        std::size_t position = m_writePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = m_cells[position & m_mask];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const std::ptrdiff_t lag = std::ptrdiff_t(sequence - position);
            if (lag == 0) {
                if (m_writePosition.compare_exchange_weak(position, position + 1,
                                                          std::memory_order_relaxed)) {
                    cell.value = record;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
                // position now holds the current write position; try again there.
            } else if (lag < 0) {
                // The cell still holds a record of the previous round: full.
                return false;
            } else {
                position = m_writePosition.load(std::memory_order_relaxed);
            }
        }
    }

    // The one consumer thread. False when no published record waits. Same as Peek followed by
    // ReleaseUpTo(ReadPosition()): records peeked earlier are released with it.
    bool TryPop(T& record)
    {
        if (!Peek(record))
            return false;
        ReleaseUpTo(m_readPosition);
        return true;
    }

    // Consumer: reads the record at the read position and advances it; the cell stays taken.
    bool Peek(T& record)
    {
        if (!HasRecord())
            return false;
        record = m_cells[m_readPosition & m_mask].value;
        ++m_readPosition;
        return true;
    }

    // Consumer: true when a published record waits at the read position.
    bool HasRecord() const
    {
        return m_cells && m_cells[m_readPosition & m_mask].sequence.load(std::memory_order_acquire) ==
                              m_readPosition + 1;
    }

    // Consumer: the position the next Peek reads, and the first position not yet released.
    std::size_t ReadPosition() const { return m_readPosition; }
    std::size_t ReleasePosition() const { return m_releasePosition; }

    // Consumer: moves the read position back to `position`, clamped to what is still held
    // (between the release position and the current read position).
    void RewindTo(std::size_t position)
    {
        if (std::ptrdiff_t(position - m_releasePosition) < 0)
            position = m_releasePosition;
        if (std::ptrdiff_t(position - m_readPosition) < 0)
            m_readPosition = position;
    }
    void Rewind() { m_readPosition = m_releasePosition; }

    // Consumer: hands the cells before `position` (at most up to the read position) back to
    // the producers.
    void ReleaseUpTo(std::size_t position)
    {
        if (std::ptrdiff_t(position - m_readPosition) > 0)
            position = m_readPosition;
        while (std::ptrdiff_t(position - m_releasePosition) > 0) {
            m_cells[m_releasePosition & m_mask].sequence.store(m_releasePosition + m_mask + 1,
                                                               std::memory_order_release);
            ++m_releasePosition;
        }
    }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };

    std::unique_ptr<Cell[]> m_cells;
    std::size_t m_mask = 0;
    // Producers and the consumer write different positions; keep them on separate cache lines.
    alignas(64) std::atomic<std::size_t> m_writePosition{0};
    alignas(64) std::size_t m_readPosition = 0;    // the consumer's read cursor (Peek)
    std::size_t m_releasePosition = 0;             // cells before it belong to the producers
};

} // namespace os
