#pragma once

// A read-only stream over the 16-bit data of a sample on an AKAI disc, read through the AKAI
// layer; once switched to the right channel it reads the partner sample of a stereo pair. It is
// never a disk file, so a sample read from it is never streamed.

#include <cstdint>

#include "platform/files/Stream.h"
#include "platform/text/AkaiAccess.h"

class AkaiSampleSource : public Stream
{
public:
    static constexpr int32_t kStreamKind = 2;

    AkaiSampleSource() : Stream(kStreamKind) {}
    ~AkaiSampleSource() override { Close(); }

    // 0 opened; 9 for writing, creating or random access; 2 when the location does not resolve
    // to a sample.
    int Open(const ContentPath& location, bool forWrite, bool create, bool randomAccess,
             uint32_t typeCode) override;
    bool IsOpen() const override { return size != 0; }
    int64_t Tell() override { return position; }
    int Seek(int64_t offset, bool relative) override;
    // Always 0: the data's length is the sample's, which the reader takes from the records.
    int64_t GetSize() override { return 0; }
    int Close() override
    {
        size = 0;
        return kFileOk;
    }
    bool AtEnd() override { return position >= size; }
    // Bytes delivered; 0 when the layer fails; a non-zero flag is refused with 9.
    uint32_t Read(void* buffer, uint32_t count, int flag) override;
    uint32_t Write(const void*, uint32_t) override { return kFileNotSupported; }

    // Whether the stereo partner was named and read.
    bool HasRight() const { return IsFilled(right); }
    void SetReadRight(bool on) { readRight = on; }
    const AkaiSampleInfo& Left() const { return left; }
    const AkaiSampleInfo& Right() const { return right; }

    static bool IsFilled(const AkaiSampleInfo& record) { return record.second != -1 && record.name[0] != 0; }

private:
    int64_t position = 0;
    int64_t size = 0; // bytes: 2 × the longer sample; 0 closed
    AkaiSampleInfo left;
    AkaiSampleInfo right;
    bool readRight = false;
};
