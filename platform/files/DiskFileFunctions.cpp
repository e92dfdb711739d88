#include "platform/files/DiskFileFunctions.h"

#include "os/FileSystem.h"
#include "platform/files/DiskFile.h"
#include "platform/text/ContentPath.h"

namespace {

HeapString WindowsText(const ContentPath& path)
{
    HeapString text;
    path.ToText(text, kWindowsSyntax);
    return text;
}

const char* TextOf(const HeapString& text) { return text.GetText() != nullptr ? text.GetText() : ""; }

// "XXXX": the type code of files opened only to be looked at.
constexpr uint32_t kAnyTypeCode = 0x58585858;

} // namespace

int DeleteDiskFile(const ContentPath& path)
{
    HeapString text = WindowsText(path);
    return os::DeleteReadOnlyFile(TextOf(text)) ? kFileOk : kFileIoFailure;
}

int MoveDiskFile(const ContentPath& from, const ContentPath& to)
{
    HeapString fromText = WindowsText(from);
    HeapString toText = WindowsText(to);
    return os::MoveFile(TextOf(fromText), TextOf(toText)) ? kFileOk : kFileIoFailure;
}

void GetContentPathExtension(const ContentPath& path, HeapString& target) { target = path.GetExtension(); }

bool DiskFileExists(const ContentPath& path)
{
    if (path.IsEmpty())
        return false;
    HeapString text = WindowsText(path);
    return os::PathExists(TextOf(text));
}

void GetDiskFileTime(const ContentPath& path, uint32_t& high, uint32_t& low)
{
    high = 0;
    low = 0;
    DiskFile file;
    if (file.Open(path, false, false, false, kAnyTypeCode) != kFileOk)
        return;
    uint64_t fileTime = 0;
    if (os::GetLastWriteTime(file.GetHandle(), &fileTime)) {
        high = uint32_t(fileTime >> 32);
        low = uint32_t(fileTime);
    }
    file.Close();
}

int GetDriveKind(char letter) { return os::GetDriveKind(letter); }

int CreateFolderPath(const ContentPath& path)
{
    ContentPath folder(path);
    folder.FileToFolder();
    if (!folder.IsAbsolute() || folder.GetLocationKind() != kFileSystemLocation)
        return kFileSeekFailed;
    int32_t count = folder.GetCount();
    for (int32_t n = 2; n <= count; ++n) {
        HeapString text = WindowsText(folder.FirstElements(n));
        // Intermediate levels usually exist already; only the last one decides.
        bool created = os::CreateDirectory(TextOf(text));
        if (n == count && !created)
            return kFileSeekFailed;
    }
    return kFileOk;
}
