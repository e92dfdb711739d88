#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace notara::host {

// Exit codes of notara-host.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;   // usage, or the MIDI file cannot be read
constexpr int kExitLibrary = 3; // library, export, version, Init or audio device
constexpr int kExitLoad = 4;    // an instrument did not load
constexpr int kExitRecord = 5;  // the recording did not start, cannot be read back, holds nothing,
                                // ran out of room or cannot be put in place of --out
constexpr int kExitDevice = 6;  // the audio device stopped taking audio during a real-time run
// A render stopped by SIGINT, SIGTERM or SIGHUP exits 128 + the signal's number.

struct SlotAssignment
{
    int32_t slot = 0;
    int32_t instrument = 0;
};

struct HostOptions
{
    std::string command;            // "render", "window" or "info"
    std::string midi;
    std::string out;
    // The collection to select when collectionGiven: --collection, or with --gm and no
    // --collection the one notara-collection makes by default; else the library's own choice
    // ("Plexon Aurel") is kept.
    std::string collection;
    bool collectionGiven = false;
    std::vector<SlotAssignment> slots;
    std::string lib;                // empty: the default beside the program
    double preroll = 0.2;           // seconds before the first event
    double tail = 2.0;              // seconds the release tails ring after the song's end
    double maxLength = 7200.0;      // longest song render accepts, seconds
    bool aiff = false;
    // Render on the library's render clock, as fast as the engine goes, with only the null output.
    bool freewheel = false;
    // Route the song's channel programs to slots of a General MIDI collection (no --slot).
    bool gm = false;
    // --gm --gain DB: the level of the collection's instruments moved by DB decibels.
    bool gainGiven = false;
    double gainDb = 0.0;
    // window: how long the player window stays open unless it is closed first.
    double seconds = 10.0;
};

// Parses the command line (argv[0] is the program). kExitOk, or kExitUsage with a message.
int ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

const char* HostUsage();

} // namespace notara::host
