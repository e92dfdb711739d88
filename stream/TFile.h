#pragma once

#include "platform/pxl/FileStorage.h"
#include "stream/TInOut.h"

// Sees every raw write of a TFile before it reaches the disk: a test seam for slow or failing
// storage. Answers how many of the bytes may be written (fewer makes a short write).
class TFileWriteHook
{
public:
    virtual ~TFileWriteHook() = default;
    virtual int32_t BeforeWrite(int64_t position, int32_t count) = 0;
};

// A platform file storage with the library's typed stream on top.
class TFile : public VT::PXL::FileStorage, public TInOut
{
public:
    TFile() = default;
    ~TFile() override = default;

    bool IsOpen() const override { return HasFile(); }
    // Closes an open file first, then creates or truncates the path. Failure raises
    // "Can not open file for writing !".
    int32_t OpenForWriting(const VT::PXL::FilePath& path);
    int32_t RawWrite(const void* bytes, int32_t count) override;
    TInOut* GetStream() override { return this; }

    const VT::PXL::FilePath& GetOpenedPath() const { return m_openedPath; }
    void SetWriteHook(TFileWriteHook* hook) { m_writeHook = hook; }

private:
    VT::PXL::FilePath m_openedPath;
    TFileWriteHook* m_writeHook = nullptr;
};
