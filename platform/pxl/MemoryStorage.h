#pragma once

#include "platform/pxl/IStorage.h"

namespace VT::PXL {

// A storage over a memory buffer: the caller's (fixed size) or its own, which grows by the grow
// step when a write runs past the end. The size is the end for reading and for end-relative seeks.
class MemoryStorage : public IStorage
{
public:
    MemoryStorage() = default;
    ~MemoryStorage() override;

    // Uses the caller's buffer without owning it; the size is fixed.
    bool OpenOver(int32_t mode, const void* data, int32_t size);
    // Allocates initialSize bytes (the grow step when 0); false when that fails.
    bool OpenAlloc(int32_t mode, int32_t initialSize, int32_t growStep);
    // Frees an owned buffer; everything back to 0.
    void Close();

    // A read past the end delivers what is left and sets kError; reading exactly up to the end
    // sets kAtEnd.
    int32_t Read(void* buffer, int32_t count) override;
    // A write past the end grows an owned buffer with a grow step; otherwise (or when the growth
    // fails) only the bytes up to the end are written and the state becomes kError.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Tell() override;
    // A target below 0 or beyond the size sets kError and keeps the position.
    int32_t Seek(int64_t offset, int32_t origin) override;

    const unsigned char* GetData() const { return m_data; }
    int32_t GetSize() const { return m_size; }

private:
    bool m_owned = false;
    unsigned char* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_growStep = 0;
    int32_t m_position = 0;
};

} // namespace VT::PXL
