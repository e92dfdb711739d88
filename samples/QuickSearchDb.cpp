#include "samples/QuickSearchDb.h"

#include <cstdio>
#include <cstdlib>

#include "platform/files/DiskFile.h"
#include "platform/files/DiskFileFunctions.h"
#include "samples/MonolithDirectory.h"
#include "settings/Preferences.h"

ContentPath TQuickSearchDb::GetPath()
{
    ContentPath path;
    path.SetFromText(InstallDir, kWindowsSyntax);
    path.FileToFolder();
    path.Append(ContentPath::ContentPathFromName("QuickSearch.db", false));
    return path;
}

bool TQuickSearchDb::Exists()
{
    return DiskFileExists(GetPath());
}

ContentPath TQuickSearchDb::Open(DiskFile& stream, const ContentPath& wanted, const QuickSearchProgress& progress)
{
    if (stream.IsOpen())
        stream.Close();
    if (stream.Open(GetPath(), false, false, false, 0) != kFileOk)
        return {};
    return Search(stream, wanted, progress);
}

ContentPath TQuickSearchDb::Search(DiskFile& stream, const ContentPath& wanted, const QuickSearchProgress& progress)
{
    if (!stream.IsOpen())
        return {};
    const int64_t size = stream.GetSize();
    const ContentPath fileName = wanted.GetFileName();
    DiskFile container;
    TMonolithDirectory directory;
    char text[kMaxRecordText + 1];
    while (!stream.AtEnd()) {
        if (progress.show != nullptr && progress.context != nullptr) {
            const int64_t position = stream.Tell();
            const int percent = size > 0 ? int(double(position) * 100.0 / double(size)) : 0;
            char line[64];
            std::snprintf(line, sizeof line, "QuickSearch database (%d %%)", percent);
            if (progress.show(progress.context, line))
                return {};
        }
        // A short read of either part ends the database: the buffer would still hold the
        // previous record.
        if (stream.Read(text, 4, 0) != 4)
            return {};
        text[4] = '\0';
        const int length = std::atoi(text);
        if (length < 0 || length > kMaxRecordText)
            return {};
        if (stream.Read(text, uint32_t(length), 0) != uint32_t(length))
            return {};
        text[length] = '\0';

        ContentPath candidate;
        candidate.FromCodedText(text);
        candidate.FileToFolder();
        if (!candidate.Append(fileName))
            continue;
        const ContentLocationKind kind = candidate.GetLocationKind();
        if (kind == kFileSystemLocation) {
            if (DiskFileExists(candidate))
                return candidate;
            continue;
        }
        ContentPath containerFile;
        ContentPath inner;
        if (kind != kMonolithLocation || !candidate.SplitMonolithLocation(containerFile, inner))
            continue;
        if (container.IsOpen())
            container.Close();
        if (container.Open(containerFile, false, false, false, 0) != kFileOk)
            continue;
        int64_t dataPosition = 0;
        if (directory.FindMonolithMember(container, inner, &dataPosition))
            return candidate;
        container.Close();
    }
    return {};
}
