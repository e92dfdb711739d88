#pragma once

#include <cstdint>
#include <vector>

#include "platform/text/ContentPath.h"
#include "platform/text/PathList.h"

class ProgressReport;
class SampleProvider;
struct SampleData;

// The process-wide state of the search for samples that are not where a patch says, and the
// search itself. GUI thread only.
class MissingSampleSearch
{
public:
    static constexpr int kMaxRecentFolders = 16;
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxFolders = 20000;

    // The folder where the last sample was found; the next missing sample is tried there first.
    static ContentPath searchLocation;
    // 3 (Auto-Find) once a search has found a sample while nonInteractive is set: later misses
    // of the same load search without asking.
    static uint8_t rememberedAnswer;
    // The "autoSearchNonInteractive" preference.
    static bool nonInteractive;
    // Folders of recently loaded first samples, newest first, distinct, at most 16.
    static std::vector<ContentPath> recentFolders;

    // Further places for Auto-Find, walked in list order after its own folders, and the
    // receiver of the folder of every sample Auto-Find or Find found.
    class PlaceProvider
    {
    public:
        virtual ~PlaceProvider() = default;
        virtual void CollectPlaces(PathList& out) = 0;
        virtual void OnFound(const ContentPath& folder) = 0;
    };
    // Null unless the player installed one.
    static PlaceProvider* placeProvider;

    // Forgets the location and the answer (at the start and end of every load).
    static void Reset();
    // Puts a folder first in recentFolders.
    static void RememberFolder(const ContentPath& folder);

    // What one search ended with.
    struct Outcome
    {
        // 0 a sample was acquired; 1 ignore it; 4 stop loading; -1 a load at a new location
        // failed with loadResult (the caller asks its error question).
        int result = 1;
        SampleData* sample = nullptr;
        bool newlyLoaded = false;
        int32_t loadResult = 0;
        // With -1: the file whose load failed (the one the user chose, or a search found), which
        // the error question names rather than the missing one.
        ContentPath failedAt;
    };

    // The arguments of the acquisitions the search makes.
    struct AcquireRequest
    {
        SampleProvider* pool = nullptr;
        bool toFloat = false;
        int32_t preloadBytes = 0;
        int32_t preloadStart = 0;
        bool loadData = true;
        // The loader's progress dialog, shown by the database step; may be null.
        ProgressReport* progress = nullptr;
    };

    // Looks for the sample of a location that failed to open: first in searchLocation, then as
    // the user answers (Auto-Find asks the pool's QuickSearch database, then walks searchFolder
    // and the recent folders, containers included).
    static Outcome Find(const ContentPath& location, const ContentPath& searchFolder,
                        const AcquireRequest& request);

    // Depth-first, in sorted order, below folder: the first file whose name equals name ignoring
    // case. Symbolic links are not followed; at most kMaxDepth levels; folderBudget counts down
    // the folders visited. Empty when nothing matches.
    // With containers, a ".vps" container file counts as a folder at its place in the order: its
    // files are matched first (ASCII case-insensitive), then its folders are descended in stored
    // order, each counting as a folder; a hit is a monolith location. A folder inside a
    // container (a monolith location) is walked from there.
    static ContentPath WalkFor(const ContentPath& folder, const HeapString& name, int& folderBudget,
                               SampleProvider* containers = nullptr);
};
