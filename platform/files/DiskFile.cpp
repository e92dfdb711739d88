#include "platform/files/DiskFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "os/FileSystem.h"
#include "os/HostPath.h"
#include "os/ReplacementFile.h"

constinit bool disableOSDiskCache = false;

namespace {

constexpr int32_t kSectorSize = 512;
constexpr int64_t kCountLinesLimit = 0x7FFFFFF;

} // namespace

DiskFile::DiskFile() : Stream(1) {}

DiskFile::DiskFile(int32_t kind) : Stream(kind) {}

DiskFile::~DiskFile()
{
    DiskFile::Close();
    DiscardReplacement();
}

int DiskFile::Open(const ContentPath& path, bool forWrite, bool create, bool randomAccess, uint32_t)
{
    if (IsOpen())
        return kFileAlreadyOpen;
    const bool replacing = m_openReplacing && forWrite && create;
    m_openReplacing = false;
    DiscardReplacement();
    m_path.Clear();
    m_lastError = 0;
    if (path.GetLocationKind() != kFileSystemLocation)
        return kFileNotFileSystemPath;
    m_path.Assign(path);

    HeapString text;
    m_path.ToText(text, kWindowsSyntax);
    const char* windowsText = text.GetText() != nullptr ? text.GetText() : "";
    m_sectorSize = kSectorSize;
    m_clusterSize = m_path.IsAbsolute() ? os::GetClusterSize(windowsText) : kSectorSize;

    if (randomAccess)
        m_randomAccess = true;
    os::AccessHint hint = randomAccess ? os::AccessHint::Random : os::AccessHint::Sequential;
    int fd = -1;
    if (replacing) {
        // The replacement is written through the system's cache: its rename must find it whole.
        std::string target = os::ToHostPath(windowsText);
        m_replacement = std::make_unique<os::ReplacementFile>();
        fd = target.empty() ? -1 : m_replacement->Create(target);
        if (fd < 0)
            m_replacement.reset();
    } else {
        fd = os::OpenFile(windowsText, forWrite, create, hint, randomAccess && disableOSDiskCache);
    }
    if (fd < 0) {
        m_lastError = uint32_t(errno);
        // A failure is a failure even when the system left errno at 0.
        return kFileIoFailure;
    }
    m_handle = fd;
    return kFileOk;
}

int64_t DiskFile::Tell()
{
    if (!IsOpen())
        return -1;
    off_t position = lseek(m_handle, 0, SEEK_CUR);
    return position < 0 ? -1 : int64_t(position);
}

int DiskFile::Seek(int64_t offset, bool relative)
{
    if (!IsOpen())
        return kFileSeekFailed;
    return lseek(m_handle, off_t(offset), relative ? SEEK_CUR : SEEK_SET) < 0 ? kFileSeekFailed : kFileOk;
}

int64_t DiskFile::GetSize()
{
    struct stat info;
    if (!IsOpen() || fstat(m_handle, &info) != 0)
        return 0;
    return int64_t(info.st_size);
}

int DiskFile::Close()
{
    m_path.Clear();
    if (!IsOpen())
        return 0;
    bool closed = m_replacement ? m_replacement->Finish() : os::CloseFile(m_handle);
    m_handle = -1;
    return closed ? 1 : 0;
}

int DiskFile::OpenReplacing(const ContentPath& path, bool randomAccess, uint32_t typeCode)
{
    if (IsOpen())
        return kFileAlreadyOpen;
    m_openReplacing = true;
    const int result = Open(path, true, true, randomAccess, typeCode);
    m_openReplacing = false;
    if (result == kFileOk && !m_replacement) {
        // An Open of a derived stream that does not reach ours: nothing could be replaced.
        Close();
        m_lastError = EINVAL;
        return kFileIoFailure;
    }
    return result;
}

bool DiskFile::CommitReplacement()
{
    if (IsOpen())
        Close();
    if (!m_replacement) {
        m_lastError = EINVAL;
        return false;
    }
    const bool committed = m_replacement->Commit();
    m_lastError = committed ? 0 : uint32_t(errno);
    m_replacement.reset();
    return committed;
}

void DiskFile::DiscardReplacement()
{
    if (!m_replacement)
        return;
    if (IsOpen())
        m_handle = -1; // the replacement closes its own descriptor
    m_replacement->Discard();
    m_replacement.reset();
}

bool DiskFile::AtEnd()
{
    struct stat info;
    if (!IsOpen() || fstat(m_handle, &info) != 0)
        return true;
    int64_t position = Tell();
    return position < 0 || position >= int64_t(info.st_size);
}

uint32_t DiskFile::Read(void* buffer, uint32_t count, int flag)
{
    if (flag != 0 || !IsOpen() || count == 0)
        return 0;
    int64_t got = os::ReadFile(m_handle, buffer, count);
    if (got <= 0)
        return 0;
    if (readKey != nullptr) {
        int64_t position = Tell();
        if (position >= 0) {
            uint64_t first = uint64_t(position - got);
            uint8_t* bytes = static_cast<uint8_t*>(buffer);
            for (int64_t i = 0; i < got; ++i)
                bytes[i] ^= readKey[(first + uint64_t(i)) % 16];
        }
    }
    return uint32_t(got);
}

uint32_t DiskFile::Write(const void* buffer, uint32_t count)
{
    if (count == 0 || !IsOpen())
        return 0;
    int64_t put = os::WriteFile(m_handle, buffer, count);
    return put <= 0 ? 0 : uint32_t(put);
}

uint32_t DiskFile::WriteCString(const char* text)
{
    char buffer[1024];
    size_t length = text != nullptr ? strnlen(text, sizeof buffer - 1) : 0;
    memcpy(buffer, text != nullptr ? text : "", length);
    buffer[length] = 0;
    return Write(buffer, uint32_t(length + 1));
}

int32_t DiskFile::CountLines(int64_t startOffset, int32_t)
{
    if (!IsOpen())
        return 0;
    int64_t remembered = Tell();
    Seek(startOffset, false);
    const int32_t lines = CountNewlinesAhead();
    Seek(remembered, false);
    return lines;
}

int32_t DiskFile::CountNewlinesAhead()
{
    int32_t lines = 0;
    int64_t total = 0;
    char piece[1024];
    while (total < kCountLinesLimit) {
        uint32_t want = uint32_t(std::min<int64_t>(sizeof piece, kCountLinesLimit - total));
        uint32_t got = Read(piece, want, 0);
        lines += int32_t(std::count(piece, piece + got, '\n'));
        total += got;
        if (got < want)
            break;
    }
    return lines;
}
