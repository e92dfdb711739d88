#pragma once

#include "platform/pxl/FilePath.h"
#include "platform/pxl/IStorage.h"

#include <cstdio>

namespace VT::PXL {

// A storage over a buffered C stream file. The path's text is translated to the host path when
// the file is opened.
class FileStorage : public IStorage
{
public:
    FileStorage() = default;
    ~FileStorage() override;

    // Closes an open file first. Mode kModeRead opens an existing file; kModeWrite needs a file
    // path with a file type and truncates; kModeReadWrite creates the file empty when it is
    // missing and opens it for update. A failed open sets kError and answers false.
    bool Open(const FilePath& path, int32_t mode);
    // Always 0.
    int32_t Close();

    // Fewer bytes than asked, also at the end of the file, set kError; all bytes with the end of
    // the file reached set kAtEnd.
    int32_t Read(void* buffer, int32_t count) override;
    // All bytes written: kReady and the count; otherwise kError and 0.
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Tell() override;
    // The state before the call; a failed seek sets kError and answers the C library's -1.
    // Seeking past the end of a file opened for writing is allowed.
    int32_t Seek(int64_t offset, int32_t origin) override;

    const FilePath& GetPath() const { return m_path; }
    bool HasFile() const { return m_file != nullptr; }

private:
    FilePath m_path;
    FILE* m_file = nullptr;
};

} // namespace VT::PXL
