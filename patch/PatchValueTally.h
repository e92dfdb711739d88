#pragma once

#include <string>
#include <vector>

// Two per-read tallies of the patch reader, each written as one debug line when the read ends
// and only when it counted something:
// - values that a reader clamped or passed over because they would have reached outside a
//   record ("patch values out of range, clamped or skipped: target_n 2, releaseEnd 1");
// - module settings that were loaded and kept but have no object in this build to play them
//   ("module settings kept but not played in this build: FXDelay 1, LFO(sine) 3").
// Names are listed in the order they were first counted. The tallies belong to the thread that
// runs the read; outside a read counting does nothing, so element readers can be called alone.

// Counts one clamped or skipped value under its key name.
void TallyOutOfRange(const char* name);

// Counts `count` modules of one kind that are stored but not played.
void TallyKeptNotPlayed(const char* name, int count = 1);

// Installs the tallies of one read on the calling thread for its lifetime and writes their
// lines when it ends. A scope opened while another is active on the thread leaves the outer one
// in charge (it counts into it and writes nothing itself).
class PatchValueTallyScope
{
public:
    PatchValueTallyScope();
    ~PatchValueTallyScope();
    PatchValueTallyScope(const PatchValueTallyScope&) = delete;
    PatchValueTallyScope& operator=(const PatchValueTallyScope&) = delete;

    struct Entry
    {
        std::string name;
        int count;
    };

    // The lines this scope would write now; empty texts for tallies that are still 0.
    std::string OutOfRangeLine() const;
    std::string KeptNotPlayedLine() const;

private:
    friend void TallyOutOfRange(const char* name);
    friend void TallyKeptNotPlayed(const char* name, int count);

    std::vector<Entry> m_outOfRange;
    std::vector<Entry> m_keptNotPlayed;
    bool m_owner = false;
};
