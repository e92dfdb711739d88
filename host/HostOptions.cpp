#include "host/HostOptions.h"

#include "host/GmCollection.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace notara::host {
namespace {

constexpr double kMinGainDb = -60.0;
constexpr double kMaxGainDb = 24.0;

bool ParseInt(const char* text, int32_t& value)
{
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && ptr != text;
}

// Seconds: a finite number from 0 to a day, read without regard to the locale.
bool ParseSeconds(const char* text, double& value)
{
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && ptr != text && std::isfinite(value) && value >= 0.0 &&
           value <= 86400.0;
}

} // namespace

const char* HostUsage()
{
    return "usage:\n"
           "  notara-host -h|--help\n"
           "  notara-host render --midi FILE --out FILE.wav [--collection NAME]\n"
           "                     [--slot SLOT=INSTRUMENT]... [--lib PATH] [--preroll 0.2]\n"
           "                     [--tail 2] [--max-length 7200] [--aiff]\n"
           "                     [--freewheel] [--gm [--gain DB]]\n"
           "  --tail: seconds after the song's end, once the pedals are up and the notes off, for\n"
           "          the release tails to ring out before the slots are muted\n"
           "  --max-length: longer songs are refused (exit code 2)\n"
           "  --freewheel: render as fast as the library can on its null output (the stored one, else\n"
           "               \"MME Null Output\"); the stored audio device stays for real-time runs\n"
           "  --collection: the collection the instruments come from (default: the library's\n"
           "                own, \"Plexon Aurel\"; with --gm, \"GM\", which notara-collection\n"
           "                makes by default)\n"
           "  --gm: each channel program that plays a note gets a slot, loaded with instrument\n"
           "        bank * 128 + program + 1 of the collection (channel 10 uses bank 128)\n"
           "  --gain: decibels (-60 to 24) added to the level the collection gives its instruments\n"
           "  notara-host window [--collection NAME] [--slot SLOT=INSTRUMENT]... [--seconds 10]\n"
           "                     [--lib PATH]\n"
           "  window: opens the player window, prints \"window <handle>\" and a line for each notify\n"
           "          event, and hides it when it is closed or --seconds after the program started\n"
           "  notara-host info [--lib PATH]\n"
           "  info: prints the library's version and information\n"
           "exit codes: 0 done, 2 wrong use or an unreadable song, 3 the library or the audio device\n"
           "  failed, 4 an instrument did not load or lacks samples, 5 the recording failed or --out may\n"
           "  not be written, 6 the audio device stopped taking audio during the render or the window\n"
           "  (the take holds what was recorded),\n"
           "  130, 143, 129 (128 + the signal's number) the program was stopped by SIGINT\n"
           "  (Ctrl-C), SIGTERM or SIGHUP\n"
           "NOTARA_DRIVE_MAP (default C=/) names the folder each drive letter of a stored path\n"
           "  stands for; paths given here are host paths, which it does not move\n";
}

int ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    options = HostOptions{};
    if (argc < 2) {
        error = "no command";
        return kExitUsage;
    }
    options.command = argv[1];
    const bool render = options.command == "render";
    const bool window = options.command == "window";
    if (!render && !window && options.command != "info") {
        error = "unknown command \"" + options.command + "\"";
        return kExitUsage;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        // "--" ends the options; the commands take no other arguments.
        if (name == "--") {
            if (i + 1 < argc) {
                error = "unexpected argument \"" + std::string(argv[i + 1]) + "\" for " + options.command;
                return kExitUsage;
            }
            break;
        }
        if (render && name == "--aiff") {
            options.aiff = true;
            continue;
        }
        if (render && name == "--freewheel") {
            options.freewheel = true;
            continue;
        }
        if (render && name == "--gm") {
            options.gm = true;
            continue;
        }
        const bool known = name == "--lib" ||
                           (render && (name == "--midi" || name == "--out" || name == "--preroll" ||
                                       name == "--tail" || name == "--max-length" || name == "--gain")) ||
                           ((render || window) && (name == "--collection" || name == "--slot")) ||
                           (window && name == "--seconds");
        if (!known) {
            error = "unknown option \"" + name + "\" for " + options.command;
            return kExitUsage;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return kExitUsage;
        }
        const char* value = argv[++i];
        if (name == "--lib") {
            options.lib = value;
        } else if (name == "--midi") {
            options.midi = value;
        } else if (name == "--out") {
            options.out = value;
        } else if (name == "--collection") {
            options.collection = value;
            options.collectionGiven = true;
        } else if (name == "--slot") {
            const char* equals = std::strchr(value, '=');
            SlotAssignment slot;
            const std::string left = equals != nullptr ? std::string(value, equals) : std::string();
            if (equals == nullptr || !ParseInt(left.c_str(), slot.slot) ||
                !ParseInt(equals + 1, slot.instrument) || slot.slot < 0 || slot.slot > 31 ||
                slot.instrument < 0) {
                error = "--slot wants SLOT=INSTRUMENT with a slot 0..31 and an instrument >= 0, not \"" +
                        std::string(value) + "\"";
                return kExitUsage;
            }
            options.slots.push_back(slot);
        } else if (name == "--gain") {
            double db = 0.0;
            const char* end = value + std::strlen(value);
            const auto [ptr, ec] = std::from_chars(value, end, db);
            if (ec != std::errc() || ptr != end || ptr == value || !(db >= kMinGainDb && db <= kMaxGainDb)) {
                error = "--gain wants decibels from -60 to 24, not \"" + std::string(value) + "\"";
                return kExitUsage;
            }
            options.gainDb = db;
            options.gainGiven = true;
        } else if (name == "--preroll" || name == "--tail" || name == "--max-length" || name == "--seconds") {
            double& target = name == "--preroll"   ? options.preroll
                             : name == "--tail"    ? options.tail
                             : name == "--seconds" ? options.seconds
                                                   : options.maxLength;
            if (!ParseSeconds(value, target)) {
                error = name + " wants seconds from 0 to 86400, not \"" + std::string(value) + "\"";
                return kExitUsage;
            }
        }
    }
    if (render && (options.midi.empty() || options.out.empty())) {
        error = "render needs --midi and --out";
        return kExitUsage;
    }
    if (options.gainGiven && !options.gm) {
        error = "--gain sets the level of a General MIDI collection: it needs --gm";
        return kExitUsage;
    }
    if (options.gm && !options.slots.empty()) {
        error = "--gm chooses the slots itself: no --slot with it";
        return kExitUsage;
    }
    if (options.gm && !options.collectionGiven) {
        options.collection = kGmCollectionName;
        options.collectionGiven = true;
    }
    return kExitOk;
}

} // namespace notara::host
