#pragma once

// "QuickSearch.db" in the installation folder lists folders (plain or inside monolith
// containers) where samples lie, as records of a four-character decimal length and that many
// bytes of "@" coded location text. The missing-sample search asks it for the next folder that
// holds a file of the wanted name. Only read, never written.

#include "platform/text/ContentPath.h"

class DiskFile;

// Where a search shows how far it is: show gets context and one line of text and answers true
// when the user cancelled. The dialog lives in a higher layer, which passes its update down.
struct QuickSearchProgress
{
    bool (*show)(void* context, const char* line) = nullptr;
    void* context = nullptr;
};

class TQuickSearchDb
{
public:
    // Longest location text of a record.
    static constexpr int32_t kMaxRecordText = 2048;

    // The installation folder's "QuickSearch.db".
    static ContentPath GetPath();
    static bool Exists();
    // (Re)opens the database on stream and searches from its start; the empty path when it does
    // not open.
    static ContentPath Open(DiskFile& stream, const ContentPath& wanted, const QuickSearchProgress& progress);
    // From the stream's position on: the first record's folder with wanted's file name where
    // that file exists (a plain path, or a monolith location whose member is found); the empty
    // path at the end, on a damaged or short record, or when the search is cancelled. Called
    // again, it goes on after the record that gave the last candidate.
    static ContentPath Search(DiskFile& stream, const ContentPath& wanted, const QuickSearchProgress& progress);
};
