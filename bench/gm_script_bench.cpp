// scripts/gm.sh run a second time over the same song and bank (the build up to date, the collection
// kept: what a user waits for from the second play on) against FluidSynth's command line rendering
// that song with that bank to a file. Both render as fast as they can (gm.sh --freewheel,
// fluidsynth -F); each time is the whole process, wall clock, from start to exit.
//
// The song is one that notara-gm-song writes, NOTARA_GM_BENCH_SECONDS long (default 10, so that a
// single run of the benchmark stays short); the bank is TimGM6mb, gm.sh's default. The first run of
// gm.sh, which may build and make the collection under build/gm, is not timed. gm.sh works in this
// checkout as a user's run does: its collection under build/gm is then TimGM6mb's (a user's next
// run with another bank makes that one again). A missing bank, fluidsynth, notara-gm-song or
// package that gm.sh would install skips the benchmarks.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kFluidSynth = "/usr/bin/fluidsynth";
// No run of either takes this long on any machine the project builds on; one that does is stopped.
constexpr auto kRunLimit = std::chrono::minutes(30);

// The program with its arguments, its output (both streams) to `log`, in a process group of its
// own; its exit status, or -1 when it could not be started or ran past the limit (then stopped).
int Run(const std::vector<std::string>& arguments, const fs::path& log)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    const int started = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The last lines of a log, for an error message.
std::string Tail(const fs::path& log)
{
    std::string text;
    if (std::FILE* f = std::fopen(log.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, got);
        std::fclose(f);
    }
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

struct Setup
{
    std::string missing; // what is missing: the benchmarks are skipped
    std::string error;   // what failed: the benchmarks report it
    fs::path folder;     // the scratch folder: the song, the renders, the logs
    fs::path song;
    double songSeconds = 0;

    ~Setup()
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }
};

int SongSeconds()
{
    const char* given = std::getenv("NOTARA_GM_BENCH_SECONDS");
    const int seconds = given != nullptr ? std::atoi(given) : 0;
    return seconds > 0 ? seconds : 10;
}

fs::path GmScript() { return fs::path(NOTARA_SOURCE_DIR) / "scripts" / "gm.sh"; }

// Once per process: the tools looked for, the song written.
const Setup& TheSetup()
{
    static Setup setup;
    static bool done = false;
    if (done)
        return setup;
    done = true;
    std::error_code ec;
    const fs::path songTool = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "host" / "notara-gm-song";
    if (!fs::exists(kBank))
        setup.missing = std::string("missing outside file: ") + kBank + " (timgm6mb-soundfont)";
    else if (access(kFluidSynth, X_OK) != 0)
        setup.missing = std::string("missing outside file: ") + kFluidSynth + " (fluidsynth)";
    else if (ec || access(songTool.c_str(), X_OK) != 0)
        setup.missing = "missing outside file: " + songTool.string() + " (build notara-gm-song)";
    if (!setup.missing.empty())
        return setup;

    std::string pattern = (fs::temp_directory_path() / "notara-gm-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        setup.error = "no scratch folder can be made";
        return setup;
    }
    setup.folder = pattern;
    // gm.sh installs what it misses: a benchmark installs nothing.
    const fs::path packages = setup.folder / "packages.log";
    if (Run({"/bin/bash", (fs::path(NOTARA_SOURCE_DIR) / "scripts" / "setup.sh").string(), "demo", "--missing"}, packages) !=
        0) {
        setup.error = "scripts/setup.sh demo --missing failed: " + Tail(packages);
        return setup;
    }
    if (const std::string missing = Tail(packages); missing.find_first_not_of(" \n") != std::string::npos) {
        setup.missing = "missing outside file: the packages gm.sh would install: " + missing;
        return setup;
    }
    setup.songSeconds = SongSeconds();
    setup.song = setup.folder / "song.mid";
    const fs::path log = setup.folder / "song.log";
    if (Run({songTool.string(), "--out", setup.song.string(), "--seconds", std::to_string(SongSeconds())}, log) != 0) {
        setup.error = "notara-gm-song failed: " + Tail(log);
        return setup;
    }
    return setup;
}

// Once per process: gm.sh's first run, untimed; empty, or why it failed.
const std::string& FirstGmRun(const Setup& setup)
{
    static const std::string failed = [&setup] {
        const fs::path log = setup.folder / "gm-first.log";
        if (Run({"/bin/bash", GmScript().string(), "--freewheel", setup.song.string(), kBank}, log) != 0)
            return "the first run of gm.sh failed: " + Tail(log);
        return std::string();
    }();
    return failed;
}

// Runs the command once per iteration, timed whole.
void TimeRuns(benchmark::State& state, const std::vector<std::string>& command, const fs::path& log)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = Run(command, log);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != 0) {
            state.SkipWithError((command[0] + " exited with " + std::to_string(status) + ": " + Tail(log)).c_str());
            return;
        }
        state.SetIterationTime(took.count());
    }
}

bool Ready(benchmark::State& state, const Setup& setup)
{
    if (!setup.missing.empty() || !setup.error.empty()) {
        state.SkipWithError((setup.missing.empty() ? setup.error : setup.missing).c_str());
        return false;
    }
    state.counters["song_s"] = setup.songSeconds;
    return true;
}

void BM_GmScriptSecondRun(benchmark::State& state)
{
    const Setup& setup = TheSetup();
    if (!Ready(state, setup))
        return;
    if (const std::string& failed = FirstGmRun(setup); !failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    TimeRuns(state, {"/bin/bash", GmScript().string(), "--freewheel", setup.song.string(), kBank},
             setup.folder / "gm.log");
}
BENCHMARK(BM_GmScriptSecondRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FluidSynthCommandLine(benchmark::State& state)
{
    const Setup& setup = TheSetup();
    if (!Ready(state, setup))
        return;
    TimeRuns(state,
             {kFluidSynth, "-n", "-i", "-q", "-r", "44100", "-F", (setup.folder / "fluidsynth.wav").string(), kBank,
              setup.song.string()},
             setup.folder / "fluidsynth.log");
}
BENCHMARK(BM_FluidSynthCommandLine)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
