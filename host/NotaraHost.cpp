// notara-host: a stand-in host that loads NotaraLib.so with dlopen and drives it only through its
// exports. "render" plays a Standard MIDI File in real time and records the output to a file;
// "window" opens the player window until it is closed; "info" prints the version and the library
// information.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/GmCollection.h"
#include "host/GmRouting.h"
#include "host/HostOptions.h"
#include "host/RecordingTarget.h"
#include "host/ProgramHelp.h"
#include "host/SmfReader.h"
#include "host/WavHeader.h"
#include "os/HostPath.h"
#include "os/PathParts.h"
#include "os/ReplacementFile.h"
#include "player/include/NotaraLib.h"

namespace notara::host {
namespace {

volatile sig_atomic_t interrupted = 0;
// Set by every interrupt; the render clears it before its finish so that only an interrupt during
// the finish stops the lead-in trim.
volatile sig_atomic_t finishInterrupted = 0;
// The number of the first signal caught: a render it stopped exits 128 + that number.
volatile sig_atomic_t caughtSignal = 0;
// The library's stop request while the window runs or instruments load: a dialog's modal loop or
// a long load holds the thread inside the library, so an interrupt must reach the library to give
// the thread back.
std::atomic<void (*)()> requestStop{nullptr};
// Set when the window's seconds were up: a load that this cancelled is not a failed load.
std::atomic<bool> secondsUp{false};
// When the program started (CLOCK_MONOTONIC seconds): the window's seconds count from here.
double programStart = 0.0;
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void OnInterrupt(int signal)
{
    interrupted = 1;
    finishInterrupted = 1;
    if (caughtSignal == 0)
        caughtSignal = signal;
    if (void (*stop)() = requestStop.load())
        stop();
}

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal or ssh session) set the flags instead of
// ending the process while it lives, from the program's start to its end: each step of a start
// (the library's load and start-up, the instruments' load) looks at them when it returns, and the
// recording is stopped and its file finished before the host leaves.
class InterruptCatcher
{
public:
    InterruptCatcher()
    {
        struct sigaction action {};
        action.sa_handler = &OnInterrupt;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &action, nullptr);
    }
    // The handlers stay until the process ends: a second Ctrl-C while the program leaves (the
    // library's destructors, the flush of stdout at exit) is heard as one more interrupt, so the
    // exit code stays the first signal's and the "Wrote" line of a take already in place is kept.
    // The library is unloaded by then: no interrupt reaches it.
    ~InterruptCatcher() { requestStop.store(nullptr); }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
};

// The exports the host calls, resolved by name.
struct Exports
{
    decltype(&VTPlexonLibInit) Init = nullptr;
    decltype(&VTPlexonLibDeInit) DeInit = nullptr;
    decltype(&VTPlexonLibGetVersion) GetVersion = nullptr;
    decltype(&VTPlexonLibSelectSampleCollection) SelectSampleCollection = nullptr;
    decltype(&VTPlexonLibLoadSlot) LoadSlot = nullptr;
    decltype(&VTPlexonLibGetLibInfo) GetLibInfo = nullptr;
    decltype(&VTPlexonLibPrepareRecord) PrepareRecord = nullptr;
    decltype(&VTPlexonLibStartRecord) StartRecord = nullptr;
    decltype(&VTPlexonLibStopRecord) StopRecord = nullptr;
    decltype(&VTPlexonLibPlayMidi) PlayMidi = nullptr;
    decltype(&VTPlexonLibMuteSlots) MuteSlots = nullptr;
    decltype(&OsPumpMessages) PumpMessages = nullptr;
    // Only render --gm --gain needs this one.
    decltype(&VTPlexonLibSetSlotParam) SetSlotParam = nullptr;
    // A render checks with it that its instruments have their samples (absent from older libraries).
    decltype(&VTPlexonLibGetSlotLoadReport) GetSlotLoadReport = nullptr;
    // Only the window command needs these.
    decltype(&VTPlexonLibOpenPlexonWindow) OpenPlexonWindow = nullptr;
    decltype(&VTPlexonLibSetNotifyProc) SetNotifyProc = nullptr;
    decltype(&OsRequestStop) RequestStop = nullptr;
};

template <typename F>
bool Resolve(void* library, const char* name, F& target)
{
    target = reinterpret_cast<F>(dlsym(library, name));
    if (target == nullptr)
        std::fprintf(stderr, "notara-host: the library lacks the export %s\n", name);
    return target != nullptr;
}

bool ResolveAll(void* library, Exports& e)
{
    bool ok = true;
    ok &= Resolve(library, "VTPlexonLibInit", e.Init);
    ok &= Resolve(library, "VTPlexonLibDeInit", e.DeInit);
    ok &= Resolve(library, "VTPlexonLibGetVersion", e.GetVersion);
    ok &= Resolve(library, "VTPlexonLibSelectSampleCollection", e.SelectSampleCollection);
    ok &= Resolve(library, "VTPlexonLibLoadSlot", e.LoadSlot);
    ok &= Resolve(library, "VTPlexonLibGetLibInfo", e.GetLibInfo);
    ok &= Resolve(library, "VTPlexonLibPrepareRecord", e.PrepareRecord);
    ok &= Resolve(library, "VTPlexonLibStartRecord", e.StartRecord);
    ok &= Resolve(library, "VTPlexonLibStopRecord", e.StopRecord);
    ok &= Resolve(library, "VTPlexonLibPlayMidi", e.PlayMidi);
    ok &= Resolve(library, "VTPlexonLibMuteSlots", e.MuteSlots);
    ok &= Resolve(library, "OsPumpMessages", e.PumpMessages);
    e.SetSlotParam = reinterpret_cast<decltype(e.SetSlotParam)>(dlsym(library, "VTPlexonLibSetSlotParam"));
    e.GetSlotLoadReport =
        reinterpret_cast<decltype(e.GetSlotLoadReport)>(dlsym(library, "VTPlexonLibGetSlotLoadReport"));
    // A stop cancels a load with it (the window requires it; a render takes it where it is).
    e.RequestStop = reinterpret_cast<decltype(e.RequestStop)>(dlsym(library, "OsRequestStop"));
    return ok;
}

bool ResolveWindow(void* library, Exports& e)
{
    bool ok = true;
    ok &= Resolve(library, "VTPlexonLibOpenPlexonWindow", e.OpenPlexonWindow);
    ok &= Resolve(library, "VTPlexonLibSetNotifyProc", e.SetNotifyProc);
    ok &= Resolve(library, "OsRequestStop", e.RequestStop);
    return ok;
}

// The build tree puts the host programs in host/ and the library one folder up.
std::string DefaultLibraryPath()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "NotaraLib.so";
    self[n] = '\0';
    return (std::filesystem::path(self).parent_path().parent_path() / "NotaraLib.so").string();
}

const char* LoadResultMeaning(int32_t result)
{
    switch (result) {
    case -1: return "bad slot, or the loading was cancelled";
    case -4: return "no free slot";
    case -5: return "the patch was written by a newer version";
    case -8: return "not a patch of the expected kind";
    case -10: return "the patch is missing or unreadable";
    default: return "the instrument did not load";
    }
}

double MonotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// With --freewheel the host's time is the sum of its pump timeouts: the library's render clock
// moves by exactly that much per pump, however fast it renders.
bool freewheel = false;
int64_t pumpedMs = 0;
// A pump answered -1 in freewheel, where sleeping instead would let no time pass.
bool pumpFailed = false;
// Set when the library said that the audio device stopped taking audio during a real-time render.
bool deviceStopped = false;

double Now()
{
    return freewheel ? double(pumpedMs) * 1e-3 : MonotonicSeconds();
}

// The seconds played out of the song's length, on one line of stderr that each update rewrites.
// Only on a terminal: a log or a pipe gets nothing from it.
class ProgressLine
{
public:
    ProgressLine(double start, double length) : enabled_(isatty(STDERR_FILENO) == 1), start_(start), length_(length) {}

    void Update(double now)
    {
        if (!enabled_ || now < nextUpdate_)
            return;
        nextUpdate_ = now + 0.25;
        double played = now - start_;
        played = played < 0.0 ? 0.0 : played > length_ ? length_ : played;
        std::fprintf(stderr, "\r%.1f of %.1f s ", played, length_);
        shown_ = true;
    }
    // Ends the line so that what follows starts on a line of its own.
    void End()
    {
        if (shown_)
            std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool enabled_;
    double start_;
    double length_;
    double nextUpdate_ = 0.0;
    bool shown_ = false;
};

// A freewheel render's threads (this one's pump, the output's render, the recorder's writer)
// hand the work to each other and seldom run at once: kept to the core this one runs on, each
// hand-off is a switch on that core instead of a wake-up sent to another, which costs several
// times as much. The threads the library starts later inherit the set (a sample's pitch analysis
// then runs on that core alone).
void KeepToOneCore()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Gives the library's GUI thread its timers and messages until `until` (CLOCK_MONOTONIC seconds)
// or an interrupt; the pump waits at most 40 ms at a time. A freewheel pump moves the render
// clock by up to 400 ms: each one costs the two threads a wake-up, and a song's events end the
// pumps at their own times whatever the slice.
void PumpUntil(const Exports& e, double until, ProgressLine* progress = nullptr)
{
    for (;;) {
        if (interrupted || pumpFailed)
            return;
        if (progress != nullptr)
            progress->Update(Now());
        const double left = until - Now();
        if (left <= 0.0)
            return;
        if (freewheel) {
            const double wanted = std::ceil(left * 1000.0 - 1e-6);
            const int32_t ms = wanted >= 400.0 ? 400 : wanted < 1.0 ? 1 : int32_t(wanted);
            if (e.PumpMessages(ms) < 0) {
                pumpFailed = true;
                return;
            }
            pumpedMs += ms;
            continue;
        }
        const int32_t ms = left >= 0.040 ? 40 : int32_t(left * 1000.0);
        if (e.PumpMessages(ms) < 0) {
            // Not the library's GUI thread (or not started): sleep out the slice instead.
            const double slice = left >= 0.040 ? 0.040 : left;
            timespec t{0, long(slice * 1e9)};
            nanosleep(&t, nullptr);
        }
    }
}

class Library
{
public:
    explicit Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            std::fprintf(stderr, "notara-host: cannot load %s: %s\n", path.c_str(), dlerror());
    }
    ~Library() { Close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* Get() const { return handle_; }
    void Close()
    {
        if (handle_ != nullptr)
            dlclose(handle_);
        handle_ = nullptr;
    }

private:
    void* handle_;
};

// The slot's volume (slot parameter 0, a gain in units of 1/10000): the collection's level moved
// by the decibels.
bool SetGmGain(const Exports& e, void* player, int32_t slot, double db)
{
    if (e.SetSlotParam == nullptr) {
        std::fprintf(stderr, "notara-host: the library lacks the export VTPlexonLibSetSlotParam\n");
        return false;
    }
    const double gain = kGmCollectionLevel * std::pow(10.0, db / 20.0);
    e.SetSlotParam(player, slot, 0, int32_t(std::lround(gain * 10000.0)));
    return true;
}

// Loads the library, checks its version and creates a player; kExitOk or kExitLibrary.
int OpenPlayer(Library& library, Exports& e, void*& player, bool window = false)
{
    if (library.Get() == nullptr || !ResolveAll(library.Get(), e) || (window && !ResolveWindow(library.Get(), e)))
        return kExitLibrary;
    const int32_t version = e.GetVersion();
    if (version != NOTARALIB_VERSION) {
        std::fprintf(stderr, "notara-host: library version 0x%08X, expected 0x%08X\n", unsigned(version),
                     unsigned(NOTARALIB_VERSION));
        return kExitLibrary;
    }
    player = nullptr;
    // The library's start may open a dialog (Audio Setup, when the stored device is not there):
    // from here a signal or the window's seconds end it as its Cancel. A stop that came before
    // this point is passed on now.
    requestStop.store(e.RequestStop);
    if (secondsUp.load() && e.RequestStop != nullptr)
        e.RequestStop();
    // Stopped while the library loaded: it is not started.
    if (interrupted)
        return kExitOk;
    const int32_t init = e.Init(&player, 0);
    if (init != 1 || player == nullptr) {
        std::fprintf(stderr, "notara-host: VTPlexonLibInit answered %d\n", init);
        return kExitLibrary;
    }
    return kExitOk;
}

int ExitCode(int code);

// The options' library with one player of it. Open loads the library, checks its version and
// creates the player (kExitOk or kExitLibrary); Finish destroys the player, unloads the library
// and answers the code it is given.
class PlayerSession
{
public:
    explicit PlayerSession(const HostOptions& options)
        : library_(options.lib.empty() ? DefaultLibraryPath() : options.lib)
    {
    }
    // kExitOk with a null player when a signal came while the library loaded or started.
    int Open(bool window = false) { return OpenPlayer(library_, e, player, window); }
    int Finish(int code)
    {
        requestStop.store(nullptr);
        if (player != nullptr)
            e.DeInit(player);
        player = nullptr;
        library_.Close();
        return code;
    }

    Exports e;
    void* player = nullptr;

private:
    Library library_;
};

int RunInfo(const HostOptions& options)
{
    // The library reads the switch once, at its start-up.
    freewheel = options.freewheel;
    if (freewheel)
        setenv("NOTARA_AUDIO_FREEWHEEL", "1", 1);
    // Nothing plays: no device is opened and no sound server asked.
    setenv("NOTARA_AUDIO_DEVICES", "none", 1);
    PlayerSession session(options);
    const int opened = session.Open();
    if (opened != kExitOk || interrupted)
        return session.Finish(ExitCode(opened));
    const Exports& e = session.e;
    void* player = session.player;
    LibInfo info{};
    e.GetLibInfo(player, &info);
    std::printf("version 0x%08X\n", unsigned(e.GetVersion()));
    std::printf("slots %d\nlatency %d ms\ncpu load %.0f %%\ncollection \"%s\"\n", info.slotCount,
                info.latency, double(info.cpuLoad), info.collectionName != nullptr ? info.collectionName : "");
    return session.Finish(kExitOk);
}

// Size of a file, or -1 when it cannot be read.
long long FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : (long long)size;
}

// Events queued before the library's audio has run its first block are dropped. The recorder's
// file grows only once that block's frames have reached it, so the file growing past its size at
// the start is the sign. False when that does not happen within `limit` seconds or on an interrupt.
// On the render clock the file grows whenever the recorder's writer thread gets to it, which
// would start the song at a different time in each render; there the audio has run its first
// blocks once the clock has moved by both driver buffers (each at most `latencyMs`), so a fixed
// lead-in of twice the latency and one pump is waited instead.
bool WaitForFirstFrames(const Exports& e, const std::string& path, double limit, int32_t latencyMs)
{
    if (freewheel) {
        PumpUntil(e, Now() + (2.0 * latencyMs + 40.0) * 1e-3);
        return !interrupted && !pumpFailed;
    }
    const long long atStart = FileSize(path);
    const double deadline = Now() + limit;
    while (!interrupted && !pumpFailed && Now() < deadline) {
        if (FileSize(path) > atStart)
            return true;
        PumpUntil(e, Now() + 0.005);
    }
    return false;
}

// What the library says of the slot's last load: the samples its instrument lacks (-1 without an
// instrument or without the export) and the lines of its report, each split at its tabs.
struct SlotReport
{
    int32_t missing = -1;
    std::string patch; // the patch file read or looked for
    // {samples, "missing" or "unreadable", path}, and what the readers say of an unreadable file
    // where they say more
    std::vector<std::vector<std::string>> files;
    bool cut = false; // the lines past files did not fit the longest text asked for
};

// The longest report asked for: some 40,000 files.
constexpr size_t kLongestReport = size_t(4) << 20;

SlotReport ReportOf(const Exports& e, void* player, int32_t slot)
{
    SlotReport report;
    if (e.GetSlotLoadReport == nullptr)
        return report;
    // The library cuts the report to the room given: a text it fills may be only the start, so it
    // is asked again with twice the room. Only whole lines of a cut report are read.
    std::string text;
    for (size_t size = 8192;; size *= 2) {
        std::vector<char> room(size);
        report.missing = e.GetSlotLoadReport(player, slot, room.data(), int32_t(size));
        const size_t length = strnlen(room.data(), size);
        if (length + 1 < size || size >= kLongestReport) {
            text.assign(room.data(), std::min(length, size - 1));
            report.cut = length + 1 >= size;
            break;
        }
    }
    if (report.cut)
        text.erase(text.rfind('\n') + 1);
    for (const char* line = text.c_str(); *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const std::string row(line, end != nullptr ? size_t(end - line) : std::strlen(line));
        line = end != nullptr ? end + 1 : line + row.size();
        std::vector<std::string> fields;
        for (size_t at = 0;;) {
            const size_t tab = row.find('\t', at);
            fields.push_back(row.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos || fields.size() == 4)
                break;
            at = tab + 1;
        }
        if (fields.size() == 2 && fields[0] == "patch")
            report.patch = fields[1];
        else if (fields.size() >= 3)
            report.files.push_back(std::move(fields));
    }
    return report;
}

// A failed load: its code, what it means, and the patch file the library looked for.
void ReportLoadFailure(const Exports& e, void* player, int32_t slot, int32_t instrument, int32_t result)
{
    // A load a stop cancelled: the stop is what is said.
    if (interrupted || secondsUp.load())
        return;
    const SlotReport report = ReportOf(e, player, slot);
    // The library's code only where no meaning of it is known.
    const std::string code = std::strcmp(LoadResultMeaning(result), LoadResultMeaning(0)) == 0
                                 ? " (the library answered " + std::to_string(result) + ")"
                                 : "";
    std::fprintf(stderr, "notara-host: slot %d, instrument %d: %s%s%s%s\n", slot, instrument,
                 LoadResultMeaning(result), report.patch.empty() ? "" : ": ", report.patch.c_str(), code.c_str());
    // A collection that is not there at all: the folder the library looked in is named (the
    // registered content folder, or the default one when none is registered) and how to name
    // another.
    const std::filesystem::path collection = std::filesystem::path(report.patch).parent_path();
    std::error_code ec;
    if (result == -10 && !report.patch.empty() && !std::filesystem::exists(collection, ec)) {
        std::fprintf(stderr,
                     "notara-host: there is no collection %s in the content folder %s; the folder a collection "
                     "lies in becomes the content folder with notara-collection make ... --register (or "
                     "notara-demo-content --register)\n",
                     collection.filename().c_str(), collection.parent_path().parent_path().c_str());
    }
}

// A loaded instrument that lacks samples (its bank or sample files moved, or a sample the readers
// refuse) would play silence where they belong: each file it lacks is named, and false answered.
bool HasItsSamples(const Exports& e, void* player, int32_t slot, int32_t instrument)
{
    const SlotReport report = ReportOf(e, player, slot);
    if (report.missing <= 0)
        return true;
    std::fprintf(stderr, "notara-host: slot %d, instrument %d (%s): %d sample%s missing or unreadable\n", slot,
                 instrument, report.patch.c_str(), report.missing, report.missing == 1 ? " is" : "s are");
    for (const std::vector<std::string>& file : report.files) {
        // Not found: the file is gone, or (a bank or container changed since) the sample in it.
        std::error_code ec;
        // A file the readers know but do not read is named as they say (a Giga file of a later
        // version, as notara-collection names it).
        const char* why = file.size() > 3                        ? file[3].c_str()
                          : file[1] == "unreadable"              ? "the file is there, but the sample readers refuse its sample"
                          : std::filesystem::exists(file[2], ec) ? "the file is there, but not the sample"
                                                                 : "no such file";
        std::fprintf(stderr, "notara-host: slot %d, instrument %d: %s (%s sample%s): %s\n", slot, instrument,
                     file[2].c_str(), file[0].c_str(), file[0] == "1" ? "" : "s", why);
    }
    if (report.cut) {
        long long named = 0;
        for (const std::vector<std::string>& file : report.files)
            named += std::atoll(file[0].c_str());
        std::fprintf(stderr, "notara-host: slot %d, instrument %d: the list of files is cut here (%zu named); "
                     "the files of %lld more sample%s are not named\n",
                     slot, instrument, report.files.size(), std::max(report.missing - named, 0LL),
                     report.missing - named == 1 ? "" : "s");
    }
    return false;
}

// A load that answered -1 for a slot the options hold to 0..31, with no stop asked for: the user
// ended it ("Abort Loading" in the missing-sample dialog, or the progress dialog's Cancel).
bool AbortedByUser(int32_t result)
{
    return result == -1 && !interrupted && !secondsUp.load();
}

// Selects the collection when one is given and loads the --slot assignments; false (with a
// message) when an instrument does not load. With `lacking`, each instrument that lacks samples is
// named and sets it. With `abortLeavesEmpty` (the window), a load the user aborted leaves its slot
// empty, says so, and the other slots load.
bool LoadSlots(const Exports& e, void* player, const HostOptions& options, bool (&loaded)[NOTARALIB_SLOT_COUNT],
               bool* lacking = nullptr, bool abortLeavesEmpty = false)
{
    if (options.collectionGiven)
        e.SelectSampleCollection(player, options.collection.c_str());
    for (const SlotAssignment& slot : options.slots) {
        const int32_t result = e.LoadSlot(player, slot.slot, slot.instrument);
        if (abortLeavesEmpty && AbortedByUser(result)) {
            std::fprintf(stderr, "notara-host: slot %d, instrument %d: the user aborted its loading; the slot stays "
                                 "empty\n",
                         slot.slot, slot.instrument);
            continue;
        }
        if (result != 1) {
            ReportLoadFailure(e, player, slot.slot, slot.instrument, result);
            return false;
        }
        if (lacking != nullptr && !HasItsSamples(e, player, slot.slot, slot.instrument))
            *lacking = true;
        loaded[slot.slot] = true;
    }
    return true;
}

// One line per notify event, flushed at once for whoever reads the output while the window is
// open. Event 3's value is the address of its record, so the record's three numbers are printed.
int32_t PrintNotify(int32_t event, intptr_t value, void* user)
{
    if (event == NOTARALIB_NOTIFY_SLOT_PARAM && value != 0) {
        const auto* record = reinterpret_cast<const int32_t*>(value);
        std::printf("notify %d %d %d %d\n", event, record[0], record[1], record[2]);
    } else {
        std::printf("notify %d %lld\n", event, (long long)value);
    }
    std::fflush(stdout);
    if (event == NOTARALIB_NOTIFY_WINDOW_CLOSED)
        *static_cast<bool*>(user) = true;
    return 0;
}

// Asks the library to stop (through requestStop) once a deadline has passed: the time limit holds
// while a dialog's modal loop keeps the thread inside the library, its start included. A deadline
// that passes before the library has started is passed on by OpenPlayer, through secondsUp.
class StopAtDeadline
{
public:
    StopAtDeadline() : thread_([this] { Run(); }) {}
    ~StopAtDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }
    StopAtDeadline(const StopAtDeadline&) = delete;
    StopAtDeadline& operator=(const StopAtDeadline&) = delete;

    // Seconds from now.
    void Arm(double seconds)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            deadline_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(seconds));
            armed_ = true;
        }
        changed_.notify_one();
    }
    // Once this returns the library is never asked to stop from here: it may be unloaded.
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
    }
    bool Passed() const { return passed_.load(); }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ending_) {
            if (!armed_) {
                changed_.wait(lock);
            } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !ending_ &&
                       std::chrono::steady_clock::now() >= deadline_) {
                armed_ = false;
                passed_.store(true);
                secondsUp.store(true);
                if (void (*stop)() = requestStop.load())
                    stop();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_{};
    bool armed_ = false;
    bool ending_ = false;
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

int RunWindow(const HostOptions& options)
{
    // The seconds count from the program's start and bound the library's start (a dialog it opens
    // there) and a load that waits for an answer too.
    StopAtDeadline deadline;
    const double end = programStart + options.seconds;
    deadline.Arm(end - MonotonicSeconds());
    PlayerSession session(options);
    auto finish = [&](int code) {
        deadline.Disarm();
        return session.Finish(code);
    };
    const int opened = session.Open(true);
    if (opened != kExitOk || interrupted)
        return finish(ExitCode(opened));
    const Exports& e = session.e;
    void* player = session.player;
    // Whether a device runs from the start: one that stops taking audio while the instruments load
    // is named when the window opens, and is a device that stopped all the same.
    LibInfo started{};
    e.GetLibInfo(player, &started);
    // An interrupt while an instrument loads (a missing sample's dialog waiting for an answer,
    // say) ends the load as cancelled.
    if (interrupted)
        e.RequestStop();
    bool closed = false;
    int code = kExitOk;
    bool loaded[NOTARALIB_SLOT_COUNT] = {};
    if (!LoadSlots(e, player, options, loaded, nullptr, true) && !interrupted) {
        if (deadline.Passed())
            std::fprintf(stderr, "notara-host: the seconds were up before the instruments had loaded\n");
        else
            code = kExitLoad;
    } else if (!interrupted && (deadline.Passed() || MonotonicSeconds() >= end)) {
        std::fprintf(stderr, "notara-host: the seconds were up before the window opened\n");
    } else if (!interrupted) {
        e.SetNotifyProc(player, &PrintNotify, &closed);
        const int32_t handle = e.OpenPlexonWindow(player, 0, 1);
        if (handle == 0) {
            std::fprintf(stderr, "notara-host: VTPlexonLibOpenPlexonWindow answered 0\n");
            code = kExitLibrary;
        } else {
            std::printf("window %d\n", handle);
            std::fflush(stdout);
            LibInfo opening{};
            e.GetLibInfo(player, &opening);
            while (!closed && !interrupted && !deadline.Passed() && Now() < end)
                PumpUntil(e, std::min(end, Now() + 0.040));
            // A device that ran and stopped taking audio is named by the library.
            LibInfo ending{};
            e.GetLibInfo(player, &ending);
            if ((started.latency != 0 || opening.latency != 0) && ending.latency == 0)
                code = kExitDevice;
            e.OpenPlexonWindow(player, 0, 0);
        }
    }
    return finish(ExitCode(code));
}

// A song without a note renders a silent file: said before it plays.
void WarnOfSilentSong(const std::string& midi, const SmfSong& song)
{
    const bool anyNote = std::any_of(song.events.begin(), song.events.end(), [](const SmfEvent& event) {
        return (event.status & 0xF0) == 0x90 && event.data2 > 0;
    });
    if (!anyNote)
        std::fprintf(stderr, "notara-host: %s holds no notes: the recording will be silent\n", midi.c_str());
}

// The format follows --aiff, not the name: a name that says another format (the other one, or
// one the render does not write, such as .mp3) is pointed out.
void WarnOfExtension(const HostOptions& options)
{
    std::string extension = std::filesystem::path(options.out).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool saysAiff = extension == ".aif" || extension == ".aiff";
    if (extension.empty() || (options.aiff ? saysAiff : extension == ".wav"))
        return;
    if (options.aiff)
        std::fprintf(stderr, "notara-host: %s: --aiff writes an AIFF file, though the name ends in %s\n",
                     options.out.c_str(), extension.c_str());
    else if (saysAiff)
        std::fprintf(stderr, "notara-host: %s: a WAV file is written, though the name ends in %s (--aiff writes AIFF)\n",
                     options.out.c_str(), extension.c_str());
    else
        std::fprintf(stderr,
                     "notara-host: %s: a WAV file is written, though the name ends in %s (the render writes WAV, "
                     "or AIFF with --aiff)\n",
                     options.out.c_str(), extension.c_str());
}

// Samples the recorder had to cut at full scale, counted in the finished file: a --gain or a
// song too loud for the instruments' level is heard as distortion.
void WarnOfClipping(const std::string& out, bool aiff)
{
    uint64_t clipped = 0;
    std::string error;
    if (CountClippedSamples(out, aiff, clipped, error) && clipped > 0)
        std::fprintf(stderr, "notara-host: %llu samples of %s are clipped at full scale (a lower --gain avoids that)\n",
                     (unsigned long long)clipped, out.c_str());
}

// The library's warnings about a finished recording name the file it records, the render's own
// hidden one, and count that file's frames before its lead-in is cut. What it prints while the
// recording stops is held and passed on naming `out` instead, without that count (the "Wrote"
// line gives the take's length).
template <typename Call>
auto NamingOut(const std::string& recording, const std::string& out, Call call)
{
    std::fflush(stderr);
    const int held = memfd_create("notara-messages", MFD_CLOEXEC);
    const int saved = held >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
    if (saved < 0 || dup2(held, STDERR_FILENO) < 0) {
        if (saved >= 0)
            close(saved);
        if (held >= 0)
            close(held);
        return call();
    }
    const auto result = call();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = pread(held, buffer, sizeof buffer, off_t(text.size()))) > 0;)
        text.append(buffer, size_t(got));
    close(held);
    for (size_t at = 0; (at = text.find(recording, at)) != std::string::npos; at += out.size())
        text.replace(at, recording.size(), out);
    text = std::regex_replace(text, std::regex(" The file holds [0-9]+ frames\\."), "");
    std::fputs(text.c_str(), stderr);
    return result;
}

// What a signal that stopped the render or the window makes of an exit code: 128 + its number, so
// that scripts stop, with a line that names it; the code itself otherwise.
int ExitCode(int code)
{
    const int signal = caughtSignal;
    if (signal == 0)
        return code;
    std::fprintf(stderr, "notara-host: stopped by %s\n",
                 signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    return 128 + signal;
}

// The recording stopped: it is read back, its lead-in (the `leadInSeconds` recorded before the
// song's clock started) is cut, and it is renamed over `out`. A recording that cannot be used is
// removed and leaves `out` as it was. temporaryFolder: where the recording lies when not beside
// `out` (a full disk there is named as that folder's).
int FinishRecording(const HostOptions& options, const std::string& recording, const std::string& temporaryFolder,
                    const std::string& out, double leadInSeconds, double wallSeconds, double spanSeconds, int32_t latencyMs)
{
    auto fail = [&](int code) {
        unlink(recording.c_str());
        std::error_code ec;
        if (std::filesystem::exists(out, ec))
            std::fprintf(stderr, "notara-host: %s is left as it was\n", out.c_str());
        return ExitCode(code);
    };
    // Messages name --out, not the recording's own file.
    auto named = [&](const std::string& text) {
        return text.compare(0, recording.size(), recording) == 0 ? out + text.substr(recording.size()) : text;
    };
    if (pumpFailed) {
        std::fprintf(stderr, "notara-host: the library's pump failed during a freewheel render\n");
        return fail(kExitLibrary);
    }
    WavInfo wav;
    std::string error;
    auto readHeader = [&] {
        return options.aiff ? ReadAiffFileHeader(recording, wav, error) : ReadWavFileHeader(recording, wav, error);
    };
    if (!readHeader()) {
        // The library does not report its write errors: a full disk leaves a file it cannot read.
        std::fprintf(stderr, "notara-host: the recording was not written whole (%s)\n", named(error).c_str());
        return fail(kExitRecord);
    }
    // Judged by what was recorded: a whole recording that leaves little room is kept.
    std::string reason;
    if (RecordingIsShort(wav.Seconds(), spanSeconds, latencyMs) && RanOutOfRoom(recording, reason, temporaryFolder)) {
        std::fprintf(stderr, "notara-host: the recording of %s ran out of room (%s); it is incomplete\n",
                     out.c_str(), reason.c_str());
        return fail(kExitRecord);
    }
    // The frames recorded before the song's clock started go, so that the file begins the
    // preroll before the song's first event. In real time the audio's periods make that count
    // uncertain by one period, so no sound is ever cut: the lead-in ends at the first sound at the
    // latest (nothing plays before the song).
    const uint64_t leadIn = uint64_t(std::max(0.0, leadInSeconds * double(wav.sampleRate)) + 0.5);
    uint64_t silent = 0;
    finishInterrupted = 0;
    if (!CountSilentLeadingFrames(recording, options.aiff, leadIn, silent, error)) {
        std::fprintf(stderr, "notara-host: %s\n", named(error).c_str());
        return fail(kExitRecord);
    }
    // A trim that cannot be written (no room, no right) or that an interrupt stopped leaves the
    // recording whole with its lead-in: it is still the take, and it is kept.
    if (!TrimLeadingFrames(recording, options.aiff, std::min(leadIn, silent), error, &finishInterrupted))
        std::fprintf(stderr, "notara-host: %s\n", named(error).c_str());
    if (!readHeader()) {
        std::fprintf(stderr, "notara-host: %s\n", named(error).c_str());
        return fail(kExitRecord);
    }
    if (wav.dataBytes == 0) {
        // A device that stopped taking audio before the song's clock started is the reason.
        if (deviceStopped) {
            std::fprintf(stderr, "notara-host: no audio reached the recording %s before the audio device stopped\n",
                         out.c_str());
            return fail(kExitDevice);
        }
        std::fprintf(stderr, "notara-host: %s holds no audio\n", out.c_str());
        return fail(kExitRecord);
    }
    if (!PutRecordingInPlace(recording, out, error)) {
        std::fprintf(stderr, "notara-host: %s; it is kept as %s\n", error.c_str(), recording.c_str());
        return ExitCode(kExitRecord);
    }
    if (freewheel)
        std::printf("Rendered %.2f s in %.2f s (%.1f\u00d7 real time)\n", wav.Seconds(), wallSeconds,
                    wallSeconds > 0.0 ? wav.Seconds() / wallSeconds : 0.0);
    WarnOfClipping(out, options.aiff);
    std::printf("Wrote %s (%.2f s)\n", out.c_str(), wav.Seconds());
    return ExitCode(deviceStopped ? kExitDevice : kExitOk);
}

int RunRender(const HostOptions& options)
{
    // A write past the file-size limit fails (EFBIG) and the render says it ran out of room,
    // instead of the signal ending it without a word and leaving its recording.
    signal(SIGXFSZ, SIG_IGN);
    SmfSong song;
    std::string error;
    if (!ReadSmfFile(options.midi, song, error)) {
        std::fprintf(stderr, "notara-host: %s\n", error.c_str());
        return kExitUsage;
    }
    // A damaged or hostile file can describe a song of years, which would play in real time.
    if (song.length > options.maxLength) {
        std::fprintf(stderr, "notara-host: %s: the song lasts %.1f s (%.1f hours), longer than --max-length %.0f s\n",
                     options.midi.c_str(), song.length, song.length / 3600.0, options.maxLength);
        return kExitUsage;
    }
    WarnOfSilentSong(options.midi, song);
    WarnOfExtension(options);
    // The library reads the drive map too: a malformed one is named before it leads to a content
    // folder that cannot be found.
    const std::string driveMap = os::DriveMapProblem();
    if (!driveMap.empty())
        std::fprintf(stderr, "notara-host: %s\n", driveMap.c_str());
    GmRouting routing;
    if (options.gm && !routing.Plan(song.events, error)) {
        std::fprintf(stderr, "notara-host: %s: %s\n", options.midi.c_str(), error.c_str());
        return kExitUsage;
    }
    std::error_code ec;
    const std::string out = std::filesystem::absolute(options.out, ec).lexically_normal().string();
    if (ec) {
        std::fprintf(stderr, "notara-host: %s: %s\n", options.out.c_str(), ec.message().c_str());
        return kExitUsage;
    }
    // What --out names is checked before anything loads: a missing folder, a file that may not be
    // written, another render of it.
    int unfollowed = 0;
    const std::string target = os::ResolveReplacementTarget(out, unfollowed);
    if (unfollowed != 0) {
        std::fprintf(stderr, "notara-host: %s: %s\n", out.c_str(), os::DescribeReplaceError(unfollowed, out).c_str());
        return kExitRecord;
    }
    struct stat folder;
    if (stat(os::FolderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        std::fprintf(stderr, "notara-host: %s: the folder %s does not exist\n", out.c_str(),
                     os::FolderOf(target).c_str());
        return kExitUsage;
    }
    // The recording is read back once written: a folder or a device (/dev/full, /dev/null) in
    // its place can hold none, so it is refused before the song plays.
    if (std::filesystem::exists(out, ec) && !std::filesystem::is_regular_file(out, ec)) {
        std::fprintf(stderr, "notara-host: %s: not a regular file; --out names the WAV or AIFF file to write\n",
                     out.c_str());
        return kExitUsage;
    }
    if (const int refused = os::CheckReplaceable(target); refused != 0) {
        std::fprintf(stderr, "notara-host: %s: %s\n", out.c_str(), os::DescribeReplaceError(refused, out).c_str());
        return kExitRecord;
    }
    RenderClaim claim;
    std::string unclaimed;
    const RenderClaim::Outcome claimed = claim.Take(target, unclaimed);
    if (claimed == RenderClaim::Outcome::Held) {
        std::fprintf(stderr, "notara-host: another render of %s is running; it is left to that one\n", out.c_str());
        return kExitRecord;
    }
    if (claimed == RenderClaim::Outcome::Blocked) {
        std::fprintf(stderr, "notara-host: %s: no render of it can be claimed (%s); it is left as it was\n",
                     out.c_str(), unclaimed.c_str());
        return kExitRecord;
    }
    if (claimed == RenderClaim::Outcome::Unavailable)
        std::fprintf(stderr, "notara-host: %s: a second render of it at the same time would not be refused (%s)\n",
                     out.c_str(), unclaimed.c_str());

    // The library reads the switch once, at its start-up.
    freewheel = options.freewheel;
    if (freewheel) {
        setenv("NOTARA_AUDIO_FREEWHEEL", "1", 1);
        KeepToOneCore();
    }
    PlayerSession session(options);
    const int opened = session.Open();
    if (opened != kExitOk || interrupted)
        return session.Finish(ExitCode(opened));
    const Exports& e = session.e;
    void* player = session.player;
    // A stop while the instruments load cancels the load; nothing is recorded yet, so --out is
    // left as it was.
    requestStop.store(e.RequestStop);
    if (interrupted && e.RequestStop != nullptr)
        e.RequestStop();
    auto finish = [&](int code) {
        requestStop.store(nullptr);
        return session.Finish(code);
    };

    const double loadStart = MonotonicSeconds();
    bool loaded[NOTARALIB_SLOT_COUNT] = {};
    // Every instrument that lacks samples is named before the render is refused.
    bool lacking = false;
    if (!LoadSlots(e, player, options, loaded, &lacking))
        return finish(ExitCode(kExitLoad));
    // A missing program of a melodic bank other than 0 falls back to bank 0, a missing drum kit
    // to the standard kit.
    for (const GmProgram& program : routing.Programs()) {
        int32_t number = GmInstrumentNumber(program.bank, program.program);
        int32_t result = e.LoadSlot(player, program.slot, number);
        const int32_t fallback = program.bank == kGmDrumBank ? GmInstrumentNumber(kGmDrumBank, 0)
                                                             : GmInstrumentNumber(0, program.program);
        if (result == -10 && fallback != number) {
            std::fprintf(stderr, "notara-host: channel %d: instrument %d is missing; %d plays instead\n",
                         program.channel + 1, number, fallback);
            number = fallback;
            result = e.LoadSlot(player, program.slot, number);
        }
        if (result != 1) {
            ReportLoadFailure(e, player, program.slot, number, result);
            return finish(ExitCode(kExitLoad));
        }
        if (!HasItsSamples(e, player, program.slot, number))
            lacking = true;
        loaded[program.slot] = true;
        if (options.gainGiven && !SetGmGain(e, player, program.slot, options.gainDb))
            return finish(kExitLibrary);
    }
    // Without --gm channel N plays slot N - 1: when no channel that plays a note has its slot
    // filled, one line says so instead of a line per channel.
    bool allSkipped = false;
    if (!options.gm) {
        bool anyNote = false;
        allSkipped = std::none_of(song.events.begin(), song.events.end(), [&](const SmfEvent& event) {
            const bool note = (event.status & 0xF0) == 0x90 && event.data2 > 0;
            anyNote = anyNote || note;
            return note && loaded[event.status & 0x0F];
        }) && anyNote;
        if (allSkipped)
            std::fprintf(stderr, "notara-host: no channel of %s that plays notes has an instrument (--slot SLOT=INSTRUMENT "
                                 "fills slot SLOT for channel SLOT + 1; --gm plays a General MIDI collection): the "
                                 "recording will be silent\n",
                         options.midi.c_str());
    }
    if (interrupted) {
        std::fprintf(stderr, "notara-host: interrupted before the recording started\n");
        return finish(ExitCode(kExitOk));
    }
    requestStop.store(nullptr);
    // A render has no one to answer a box: from here every box the library would show (the
    // recording's end saying it is incomplete, say) is written on stderr instead, and its Cancel
    // taken, so that the render always ends. A signal now stops the song, not the library.
    if (e.RequestStop != nullptr)
        e.RequestStop();
    if (lacking)
        return finish(kExitLoad);
    const int loadedCount = int(std::count(std::begin(loaded), std::end(loaded), true));
    std::printf("Loaded %d instruments in %.2f s\n", loadedCount, MonotonicSeconds() - loadStart);

    LibInfo info{};
    e.GetLibInfo(player, &info);
    if (info.latency == 0) {
        std::fprintf(stderr, "notara-host: no audio device is running (latency 0); the Audio Setup dialog chooses "
                             "one (its button on the rack of \"notara-host window\"), or --audio-device NAME of "
                             "notara-collection make or notara-demo-content stores one (\"MME Null Output\" always "
                             "runs)\n");
        return finish(kExitLibrary);
    }

    // An interrupt from here on stops the song, and one during the finish leaves the complete
    // recording untrimmed rather than killing the trim half-way.
    if (interrupted) {
        std::fprintf(stderr, "notara-host: interrupted before the recording started\n");
        return finish(ExitCode(kExitOk));
    }

    // The recording goes to a folder of its own beside --out (what a killed render left there goes
    // first) and replaces --out only once it is whole.
    RecordingPlace place;
    if (!place.Make(target, claimed == RenderClaim::Outcome::Taken, error)) {
        std::fprintf(stderr, "notara-host: the recording of %s did not start: %s\n", out.c_str(), error.c_str());
        return finish(ExitCode(kExitRecord));
    }
    const std::string& recording = place.Path();
    const int32_t mode = options.aiff ? 1 : 0;
    e.PrepareRecord(player, recording.c_str(), mode);
    if (e.StartRecord(player) != 1) {
        std::fprintf(stderr, "notara-host: the recording of %s did not start\n", out.c_str());
        unlink(recording.c_str());
        return finish(ExitCode(kExitRecord));
    }

    // The render's wall time runs from the first pump to the stop: loading is not counted.
    const double wallStart = MonotonicSeconds();
    // The recording takes the audio from here on; the lead-in before the song's clock is cut
    // from the finished file. The take's frames keep their times from here (a device that takes
    // no audio for a while after the start begins the take with that time silent), so the
    // lead-in is the time from here to the song's clock.
    const double recordStart = Now();
    constexpr double kFirstFramesLimit = 10.0;
    if (!WaitForFirstFrames(e, recording, kFirstFramesLimit, info.latency) && !interrupted) {
        // A device that stopped taking audio is named by the library.
        LibInfo now{};
        e.GetLibInfo(player, &now);
        if (now.latency != 0)
            std::fprintf(stderr, "notara-host: no audio reached the recording %s within %.0f s\n", out.c_str(),
                         kFirstFramesLimit);
        else
            std::fprintf(stderr, "notara-host: no audio reached the recording %s before the audio device stopped\n",
                         out.c_str());
        e.StopRecord(player);
        unlink(recording.c_str());
        return finish(now.latency != 0 ? kExitLibrary : kExitDevice);
    }

    auto send = [&](int channel, uint8_t status, uint8_t data1, uint8_t data2) {
        HostMidiEvent message{};
        message.slot = channel;
        message.status = status;
        message.data1 = data1;
        message.data2 = data2;
        e.PlayMidi(player, &message);
    };
    bool reported[16] = {};
    bool played[NOTARALIB_SLOT_COUNT] = {};
    // The song's clock starts once the audio runs; the preroll counts from there.
    const double clockStart = Now();
    const double t0 = clockStart + options.preroll;
    ProgressLine progress(t0, song.length);
    for (const SmfEvent& event : song.events) {
        PumpUntil(e, t0 + event.seconds, &progress);
        if (interrupted || pumpFailed)
            break;
        const int channel = event.status & 0x0F;
        if (options.gm) {
            int32_t slots[kGmSlotCount];
            const int32_t count = routing.Route(event, slots);
            for (int32_t k = 0; k < count; ++k) {
                send(slots[k], event.status, event.data1, event.data2);
                played[slots[k]] = true;
            }
            continue;
        }
        if (!loaded[channel]) {
            if (!reported[channel] && !allSkipped) {
                progress.End();
                std::fprintf(stderr, "notara-host: channel %d has no instrument in slot %d; its events are skipped\n",
                             channel + 1, channel);
            }
            reported[channel] = true;
            continue;
        }
        send(channel, event.status, event.data1, event.data2);
        played[channel] = true;
    }
    PumpUntil(e, t0 + song.length, &progress);
    // The song ends as a player would end it: the pedals go up, the release tails ring out, and
    // only then are the notes still sounding let go and the slots muted. All notes off comes
    // after the tail because the library fades every voice of the channel within a few
    // milliseconds on it, those in their release too.
    auto sendToPlayedChannels = [&](uint8_t controller) {
        for (int slot = 0; slot < NOTARALIB_SLOT_COUNT; ++slot)
            if (played[slot])
                send(slot, uint8_t(0xB0 | (slot & 0x0F)), controller, 0);
    };
    if (!interrupted) {
        sendToPlayedChannels(64);
        PumpUntil(e, Now() + options.tail, &progress);
    }
    if (!interrupted)
        sendToPlayedChannels(123);
    progress.End();
    if (interrupted)
        std::fprintf(stderr, "notara-host: interrupted; stopping the recording\n");
    e.MuteSlots(player, 1);
    const double spanSeconds = Now() - recordStart;
    NamingOut(recording, out, [&] { return e.StopRecord(player); });
    // A device that stopped taking audio is named by the library; the take keeps what it had. (An
    // interrupted render's code is the signal's: it does not wait for the library's answer.) Asked
    // once the take has stopped at the tail's end: the answer waits while a running device takes
    // nothing for a moment (a sound server after it fell behind), which the take must not hold.
    if (!freewheel && !interrupted) {
        LibInfo ending{};
        e.GetLibInfo(player, &ending);
        deviceStopped = ending.latency == 0;
    }
    const double wallSeconds = MonotonicSeconds() - wallStart;
    finish(kExitOk);
    return FinishRecording(options, recording, place.TemporaryFolder(), out, clockStart - recordStart, wallSeconds,
                           spanSeconds, info.latency);
}

} // namespace
} // namespace notara::host

int main(int argc, char** argv)
{
    using namespace notara::host;
    programStart = MonotonicSeconds();
    if (AnswerHelp(argc, argv, HostUsage()))
        return kExitOk;
    HostOptions options;
    std::string error;
    if (ParseHostOptions(argc, argv, options, error) != kExitOk) {
        std::fprintf(stderr, "notara-host: %s\n%s", error.c_str(), HostUsage());
        return kExitUsage;
    }
    InterruptCatcher catcher;
    if (options.command == "window")
        return RunWindow(options);
    return options.command == "info" ? RunInfo(options) : RunRender(options);
}
