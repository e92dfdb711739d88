#pragma once

// The player's side of the preferences: reading and writing them in the registry store, the
// search list and the window position. The variables themselves live in settings/Preferences.h.
#include "settings/Preferences.h"

#include "platform/text/ContentPath.h"
#include "platform/text/PathList.h"
#include <string>

// Process-wide run-time state next to the stored settings.
struct WindowPosition
{
    int32_t x = 0;
    int32_t y = 0;
};

class Preferences
{
public:
    static constexpr int kSearchListSize = 100;

    // Reads every setting from the process-wide registry store (user value, else machine value,
    // else the default). Runs once at start-up, right after the store is opened. A setting the
    // user key lacks, or holds otherwise than it was taken, is written there at once.
    static void ReadAll();
    // Writes under the user root the settings that changed since ReadAll (every setting when
    // nothing was read), so that players sharing the store keep each other's changes. Runs once
    // at shut-down, before the store closes.
    static void WriteAll();
    // Empties the search list and the last load/save location, and forgets the settings as read.
    static void ReleaseLists();

    // Puts the folder at the front of the search list; a folder already listed moves there, and
    // a 101st distinct folder drops the oldest.
    static void AddSearchPath(const ContentPath& folder);
    // The folder of entry index (0..99, most recent first); empty for an empty entry.
    static void GetSearchPath(int32_t index, ContentPath& out);
    // ContentDir as a folder location.
    static void GetContentDirPath(ContentPath& out);

    // ContentDir when nothing is stored: <data home>/NotaraLib/Content in its Windows form, where
    // <data home> is $XDG_DATA_HOME when set and absolute, else $HOME/.local/share. Every reader of
    // the key uses this default.
    static std::string DefaultContentDir();

    // The locations of the stored favourites, favourite by favourite, each in location order.
    // The list is emptied first. With filter set only plain folders and places inside monolith
    // containers are kept. The store is back on the product key when this returns, also when
    // it throws.
    static void CollectFavouritePaths(PathList& out, bool filter);
    // Installs (or removes) the missing-sample search's further places: the search list, the
    // content folder and the favourites.
    static void InstallSearchPlaces(bool on);
    // Tests: called with each location text before it is parsed.
    static void (*favouriteParseHook)(const HeapString& text);

    // The last load/save location ("lastLoadSavePath").
    static ContentPath lastLoadSavePath;
};

// The player window's top-left corner ("Window.PositionX", "Window.PositionY").
void GetWindowPosition(WindowPosition& out);
void SetWindowPosition(const WindowPosition& position);
