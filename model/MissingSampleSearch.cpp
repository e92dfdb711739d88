#include "model/MissingSampleSearch.h"

#include <cstring>
#include <strings.h>

#include "model/MissingSampleUi.h"
#include "model/SampleProvider.h"
#include "platform/files/DirectoryIterator.h"
#include "platform/files/Stream.h"

constinit ContentPath MissingSampleSearch::searchLocation;
constinit uint8_t MissingSampleSearch::rememberedAnswer = 0;
constinit bool MissingSampleSearch::nonInteractive = false;
constinit std::vector<ContentPath> MissingSampleSearch::recentFolders;
constinit MissingSampleSearch::PlaceProvider* MissingSampleSearch::placeProvider = nullptr;

namespace {

HeapString WindowsText(const ContentPath& path)
{
    HeapString text;
    path.ToWindowsText(text);
    return text;
}

bool SameNameIgnoringCase(const HeapString& a, const HeapString& b)
{
    const char* x = a.GetText();
    const char* y = b.GetText();
    return x != nullptr && y != nullptr && ::strcasecmp(x, y) == 0;
}

ContentPath Child(const ContentPath& folder, const HeapString& name, bool isFolder)
{
    ContentPath path = folder;
    path.Append(ContentPath::ContentPathFromName(name, isFolder));
    return path;
}

bool AsciiEqualsIgnoringCase(const char* a, const char* b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a == nullptr || b == nullptr)
        return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != lower(*b))
            return false;
    }
    return *a == *b;
}

bool IsContainerFile(const HeapString& name)
{
    const char* text = name.GetText();
    if (text == nullptr)
        return false;
    const char* dot = std::strrchr(text, '.');
    return dot != nullptr && AsciiEqualsIgnoringCase(dot + 1, "vps");
}

// The folder inner (empty = the root) of a container file: its files, then its folders.
ContentPath WalkContainer(const ContentPath& container, const ContentPath& inner, const HeapString& name,
                          int depth, int& budget, SampleProvider& provider)
{
    if (budget <= 0)
        return ContentPath();
    --budget;
    std::vector<HeapString> files;
    provider.ListContainerFolder(container, inner, 2, files);
    for (const HeapString& file : files) {
        if (AsciiEqualsIgnoringCase(file.GetText(), name.GetText())) {
            ContentPath member = inner;
            member.Append(ContentPath::ContentPathFromName(file, false));
            ContentPath location;
            if (location.MakeMonolithLocation(container, member))
                return location;
        }
    }
    if (depth >= MissingSampleSearch::kMaxDepth)
        return ContentPath();
    std::vector<HeapString> folders;
    provider.ListContainerFolder(container, inner, 1, folders);
    for (const HeapString& folder : folders) {
        if (budget <= 0)
            break;
        ContentPath below = inner;
        below.Append(ContentPath::ContentPathFromName(folder, true));
        ContentPath hit = WalkContainer(container, below, name, depth + 1, budget, provider);
        if (!hit.IsEmpty())
            return hit;
    }
    return ContentPath();
}

ContentPath WalkLevel(const ContentPath& folder, const HeapString& name, int depth, int& budget,
                      SampleProvider* containers)
{
    if (budget <= 0)
        return ContentPath();
    --budget;
    DirectoryIterator listing;
    if (listing.Begin(folder, HeapString("*")) != kFileOk)
        return ContentPath();
    // Files and folders in the listing's sorted order; a folder is searched when it is reached.
    while (listing.Next() == kFileOk) {
        const HeapString entryName = listing.GetName();
        const ContentPath entry = listing.GetEntryPath();
        if (!listing.IsDirectory()) {
            if (SameNameIgnoringCase(entryName, name))
                return entry;
            if (containers != nullptr && IsContainerFile(entryName) && depth < MissingSampleSearch::kMaxDepth) {
                ContentPath hit = WalkContainer(entry, ContentPath(), name, depth + 1, budget, *containers);
                if (!hit.IsEmpty())
                    return hit;
                if (budget <= 0)
                    break;
            }
            continue;
        }
        // A linked folder may lead back up the tree: links are never followed.
        if (depth >= MissingSampleSearch::kMaxDepth || listing.IsSymlink())
            continue;
        ContentPath hit = WalkLevel(entry, name, depth + 1, budget, containers);
        if (!hit.IsEmpty())
            return hit;
        if (budget <= 0)
            break;
    }
    return ContentPath();
}

// Tells the place provider the folder of a sample the search found.
const MissingSampleSearch::Outcome& Reported(const MissingSampleSearch::Outcome& outcome,
                                             const ContentPath& file)
{
    if (outcome.result == 0 && MissingSampleSearch::placeProvider != nullptr)
        MissingSampleSearch::placeProvider->OnFound(file.GetFolder());
    return outcome;
}

} // namespace

void MissingSampleSearch::Reset()
{
    searchLocation.Clear();
    rememberedAnswer = 0;
}

void MissingSampleSearch::RememberFolder(const ContentPath& folder)
{
    if (folder.IsEmpty())
        return;
    for (size_t i = 0; i < recentFolders.size(); ++i) {
        if (recentFolders[i].Equals(folder, false)) {
            recentFolders.erase(recentFolders.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    recentFolders.insert(recentFolders.begin(), folder);
    if (recentFolders.size() > size_t(kMaxRecentFolders))
        recentFolders.resize(size_t(kMaxRecentFolders));
}

ContentPath MissingSampleSearch::WalkFor(const ContentPath& folder, const HeapString& name,
                                         int& folderBudget, SampleProvider* containers)
{
    if (folder.IsEmpty() || name.GetLength() == 0)
        return ContentPath();
    if (folder.GetLocationKind() == kMonolithLocation) {
        ContentPath container;
        ContentPath inner;
        if (containers == nullptr || !folder.SplitMonolithLocation(container, inner))
            return ContentPath();
        inner.FileToFolder();
        return WalkContainer(container, inner, name, 0, folderBudget, *containers);
    }
    return WalkLevel(folder, name, 0, folderBudget, containers);
}

MissingSampleSearch::Outcome MissingSampleSearch::Find(const ContentPath& location,
                                                      const ContentPath& searchFolder,
                                                      const AcquireRequest& request)
{
    Outcome outcome;
    if (request.pool == nullptr)
        return outcome;

    const ContentLocationKind kind = location.GetLocationKind();
    const bool findEnabled = kind != kAkaiLocation;
    bool autoEnabled = kind == kFileSystemLocation || kind == kMonolithLocation;

    // The file to look for: the sample file, or the container of a monolith member, which is
    // then rebuilt around the found container.
    ContentPath inner;
    ContentPath wanted = location;
    if (kind == kMonolithLocation) {
        wanted = location.GetContainerFile();
        inner = location.GetInnerPath();
    }
    const HeapString name = wanted.GetCount() > 0 ? wanted.GetElementName(wanted.GetCount() - 1)
                                                  : HeapString();
    auto relocate = [&](const ContentPath& file) {
        if (kind != kMonolithLocation)
            return file;
        ContentPath member;
        member.MakeMonolithLocation(file, inner);
        return member;
    };

    // True when the attempt settled the outcome: a sample, or a load error other than "missing".
    auto attempt = [&](const ContentPath& candidate) {
        bool fresh = false;
        SampleData* sample = request.pool->Acquire(candidate, request.toFloat, request.preloadBytes,
                                                   request.preloadStart, &fresh, request.loadData);
        if (sample != nullptr) {
            outcome = Outcome{0, sample, fresh, 0, {}};
            return true;
        }
        const int32_t code = request.pool->LastLoadResult();
        if (code == 1)
            return false;
        outcome = Outcome{-1, nullptr, false, code, candidate};
        return true;
    };

    if (autoEnabled && !searchLocation.IsEmpty() && name.GetLength() > 0
        && attempt(relocate(Child(searchLocation, name, false))))
        return outcome;

    const HeapString text = WindowsText(location);
    MissingSampleUi& ui = MissingSampleUi::Current();
    for (;;) {
        const int answer = (rememberedAnswer == MissingSampleUi::kAutoFind && autoEnabled)
                               ? MissingSampleUi::kAutoFind
                               : ui.Ask(text, findEnabled, autoEnabled);
        switch (answer) {
        case MissingSampleUi::kAutoFind: {
            if (!autoEnabled)
                return Outcome{1, nullptr, false, 0, {}};
            // The database first: each candidate that loads wins, one that does not is passed.
            for (ContentPath candidate = request.pool->NextQuickSearchCandidate(wanted, true, request.progress);
                 !candidate.IsEmpty();
                 candidate = request.pool->NextQuickSearchCandidate(wanted, false, request.progress)) {
                bool fresh = false;
                SampleData* sample = request.pool->Acquire(relocate(candidate), request.toFloat,
                                                           request.preloadBytes, request.preloadStart, &fresh,
                                                           request.loadData);
                if (sample != nullptr) {
                    searchLocation = candidate.GetFolder();
                    if (placeProvider != nullptr)
                        placeProvider->OnFound(searchLocation);
                    if (nonInteractive)
                        rememberedAnswer = MissingSampleUi::kAutoFind;
                    return Outcome{0, sample, fresh, 0, {}};
                }
            }
            // Containers are walked for plain samples; a member's container is a plain file.
            SampleProvider* containers = kind == kFileSystemLocation ? request.pool : nullptr;
            int budget = kMaxFolders;
            ContentPath hit = WalkFor(searchFolder, name, budget, containers);
            // A copy: recentFolders may change while a later load runs, never during this one.
            const std::vector<ContentPath> recent = recentFolders;
            for (size_t i = 0; hit.IsEmpty() && i < recent.size() && budget > 0; ++i)
                hit = WalkFor(recent[i], name, budget, containers);
            if (hit.IsEmpty() && budget > 0 && placeProvider != nullptr) {
                PathList places;
                placeProvider->CollectPlaces(places);
                for (const PathList* p = &places; hit.IsEmpty() && p && p->Element() && budget > 0; p = p->Next())
                    hit = WalkFor(*p->Element(), name, budget, containers);
            }
            if (!hit.IsEmpty()) {
                searchLocation = hit.GetFolder();
                if (nonInteractive)
                    rememberedAnswer = MissingSampleUi::kAutoFind;
                if (attempt(relocate(hit)))
                    return Reported(outcome, hit);
            }
            autoEnabled = false;
            ui.NothingFound();
            break;
        }
        case MissingSampleUi::kFind: {
            if (!findEnabled)
                return Outcome{1, nullptr, false, 0, {}};
            const ContentPath chosen = ui.ChooseFile(location);
            if (!chosen.IsEmpty() && attempt(chosen))
                return Reported(outcome, chosen);
            break;
        }
        case MissingSampleUi::kRetry:
            if (attempt(location))
                return outcome;
            break;
        case MissingSampleUi::kAbort:
            return Outcome{4, nullptr, false, 0, {}};
        default:
            return Outcome{1, nullptr, false, 0, {}};
        }
    }
}
