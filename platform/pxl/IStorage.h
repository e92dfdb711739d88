#pragma once

#include <cstdint>

namespace VT::PXL {

// A byte storage under a DataStream: a file, a growable memory buffer or a linked resource.
//
// Reads and writes work only in the states kReady and kAtEnd; in any other state they return 0
// and change nothing. A failure sets kError, which a successful seek from the start or from the
// end (or a close) clears. Nothing throws: short reads and refused writes show in the returned
// count and the state.
class IStorage
{
public:
    enum Mode
    {
        kModeClosed = 0,
        kModeRead = 1,
        kModeWrite = 2,
        kModeReadWrite = 3
    };
    enum State
    {
        kClosed = 0,
        kReady = 1,
        kAtEnd = 2,
        kError = 3
    };
    enum Origin
    {
        kFromStart = 0,
        kFromCurrent = 1,
        kFromEnd = 2
    };

    IStorage() = default;
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;
    virtual ~IStorage() = default;

    virtual bool IsOpen() const { return m_state != kClosed; }
    // The bytes delivered.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // The bytes taken.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // The position, -1 when closed.
    virtual int64_t Tell() = 0;
    // The state before the call (each storage says what a failure answers).
    virtual int32_t Seek(int64_t offset, int32_t origin) = 0;

    int32_t GetMode() const { return m_mode; }
    int32_t GetState() const { return m_state; }
    // Marks an open storage failed, for readers that find its contents unusable.
    void SetErrorState()
    {
        if (m_state != kClosed)
            m_state = kError;
    }

protected:
    bool CanTransfer() const { return m_state == kReady || m_state == kAtEnd; }

    int32_t m_mode = kModeClosed;
    int32_t m_state = kClosed;
};

} // namespace VT::PXL
