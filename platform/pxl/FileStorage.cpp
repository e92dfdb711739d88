#include "platform/pxl/FileStorage.h"

#include "os/FileSystem.h"

namespace VT::PXL {

FileStorage::~FileStorage()
{
    Close();
}

bool FileStorage::Open(const FilePath& path, int32_t mode)
{
    if (m_file != nullptr)
        Close();
    const char* openMode = nullptr;
    switch (mode)
    {
    case kModeRead:
        openMode = "rb";
        break;
    case kModeWrite:
        if (path.GetKind() != FilePath::kFile || path.GetFileType() == nullptr)
            return false;
        openMode = "wb";
        break;
    case kModeReadWrite:
        path.CreateEmptyFile();
        openMode = "r+b";
        break;
    default:
        return false;
    }
    m_file = os::OpenStdioFile(path.GetFullText(), openMode);
    if (m_file == nullptr)
    {
        m_state = kError;
        return false;
    }
    m_state = kReady;
    m_mode = mode;
    m_path = path;
    return true;
}

int32_t FileStorage::Close()
{
    if (m_file == nullptr)
    {
        // A failed open leaves kError behind without a file.
        m_mode = kModeClosed;
        m_state = kClosed;
        return 0;
    }
    fclose(m_file);
    m_file = nullptr;
    m_mode = kModeClosed;
    m_state = kClosed;
    m_path.Clear();
    return 0;
}

int32_t FileStorage::Read(void* buffer, int32_t count)
{
    if (m_file == nullptr || !CanTransfer() || count <= 0)
        return 0;
    const size_t delivered = fread(buffer, 1, static_cast<size_t>(count), m_file);
    if (delivered < static_cast<size_t>(count))
        m_state = kError;
    else if (feof(m_file))
        m_state = kAtEnd;
    return static_cast<int32_t>(delivered);
}

int32_t FileStorage::Write(const void* buffer, int32_t count)
{
    if (m_file == nullptr || !CanTransfer() || count <= 0)
        return 0;
    if (fwrite(buffer, 1, static_cast<size_t>(count), m_file) == static_cast<size_t>(count))
    {
        m_state = kReady;
        return count;
    }
    m_state = kError;
    return 0;
}

int64_t FileStorage::Tell()
{
    if (m_file == nullptr)
        return -1;
    const int64_t position = ftello(m_file);
    if (position < 0)
        m_state = kError;
    return position;
}

int32_t FileStorage::Seek(int64_t offset, int32_t origin)
{
    const int32_t before = m_state;
    if (m_file == nullptr)
        return before;
    if (origin == kFromCurrent && !CanTransfer())
        return before;
    int whence;
    switch (origin)
    {
    case kFromStart: whence = SEEK_SET; break;
    case kFromCurrent: whence = SEEK_CUR; break;
    case kFromEnd: whence = SEEK_END; break;
    default: return before;
    }
    const int answer = fseeko(m_file, static_cast<off_t>(offset), whence);
    if (answer != 0)
    {
        m_state = kError;
        return answer;
    }
    if (!CanTransfer())
        m_state = kReady;
    return before;
}

} // namespace VT::PXL
