// A stand-in preloaded (LD_PRELOAD) into the programs the start tests run. Never installed.
//
//   NOTARA_TEST_JACK_LOG=FILE      a line "jack_client_open" is appended to FILE at each call
//   NOTARA_TEST_JACK=hang          jack_client_open never returns
//   NOTARA_TEST_JACK=open-hangs    the first jack_client_open answers with a client of a running
//                                  server (one that jack_client_close takes back), every later one
//                                  never returns: a probe that finds JACK, then an open of its
//                                  device that hangs
//   NOTARA_TEST_JACK=die-in-store  the process kills itself (SIGKILL) as soon as it holds a lock of
//                                  JACK's metadata store (/dev/shm/jack_db-<uid>), which it leaves
//                                  held for every later client of that user
//   NOTARA_TEST_ALSA_LOG=FILE      a line "snd_pcm_open NAME" is appended to FILE at each call,
//                                  and "alsa.conf PATH" at each read of ALSA's configuration
//                                  (ALSA_CONFIG_PATH, else a file alsa.conf): what any ALSA open
//                                  does first, and where the hooks that ask a sound server run
//   NOTARA_TEST_ALSA=hang          snd_pcm_open of "default" never returns (a sound server behind it
//                                  that hangs)
//   NOTARA_TEST_ALSA=slow          snd_pcm_open of "default" answers after half a second
//   NOTARA_TEST_ALSA=open-hangs    "default" answers the listing (its first open in each direction,
//                                  as ALSA's "null" device), and every later open of it never
//                                  returns: a format query, a stream's open
//   NOTARA_TEST_ALSA=stream-hangs  "default" answers every open without blocking mode (the listing,
//                                  a format query) as ALSA's "null" device, and a blocking open (a
//                                  stream's) never returns
//   NOTARA_TEST_ALSA=late          snd_pcm_open of "default" answers after 3 s, past the library's
//                                  limit; a dlclose of NotaraLib.so then waits, after the library is
//                                  closed, until every late open has returned into it
//   NOTARA_TEST_STOP_AT=PHASE      the process sends itself NOTARA_TEST_STOP_SIGNAL (a number) once,
//                                  when the phase is reached: "library" (NotaraLib.so is being
//                                  loaded), "probe" (a JACK client is being opened), "open" (with
//                                  NOTARA_TEST_JACK=open-hangs, the JACK open that hangs; with
//                                  NOTARA_TEST_ALSA=open-hangs or stream-hangs, the ALSA open that
//                                  hangs), "alsa"
//                                  (an ALSA PCM is being opened) or "load" (a patch file, *.vpi, is
//                                  being opened), or "dialog" (half a second after the process
//                                  first maps an X window: the Audio Setup dialog of a start, where
//                                  the store names a device that is not there)
//   NOTARA_TEST_STOP_DELAY=SECONDS the "dialog" phase's signal that many seconds (a decimal) after
//                                  the window is mapped, in place of half a second
// Otherwise every call goes on to the real function.
#include <X11/Xlib.h>
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

std::atomic<bool> stopSent{false};
std::atomic<void*> notaraLib{nullptr};
std::atomic<int> lateOpens{0};
std::atomic<int> jackOpens{0};
// The opens of ALSA's "default" so far, per stream (playback, capture).
std::atomic<int> defaultOpens[2];
// The client the first open of NOTARA_TEST_JACK=open-hangs answers with: nothing but its address.
char answeredClient;

bool EnvIs(const char* name, const char* value)
{
    const char* text = getenv(name);
    return text != nullptr && strcmp(text, value) == 0;
}

void StopAt(const char* phase, bool later = false)
{
    if (!EnvIs("NOTARA_TEST_STOP_AT", phase) || stopSent.exchange(true))
        return;
    const char* number = getenv("NOTARA_TEST_STOP_SIGNAL");
    const int signal = number != nullptr ? atoi(number) : SIGTERM;
    if (!later) {
        kill(getpid(), signal);
        return;
    }
    // Sent while the window is up and waits for an answer.
    const char* delayText = getenv("NOTARA_TEST_STOP_DELAY");
    const double delay = delayText != nullptr ? atof(delayText) : 0.5;
    std::thread([signal, delay] {
        const timespec wait{time_t(delay), long((delay - double(time_t(delay))) * 1e9)};
        nanosleep(&wait, nullptr);
        kill(getpid(), signal);
    }).detach();
}

bool EndsWith(const char* text, const char* end)
{
    const size_t n = strlen(text), m = strlen(end);
    return n >= m && strcmp(text + n - m, end) == 0;
}

void Log(const char* variable, const char* line);

void OpeningFile(const char* path)
{
    if (path == nullptr)
        return;
    if (EndsWith(path, ".vpi"))
        StopAt("load");
    const char* config = getenv("ALSA_CONFIG_PATH");
    if (config != nullptr ? strcmp(path, config) == 0 : EndsWith(path, "/alsa.conf")) {
        char line[512];
        snprintf(line, sizeof line, "alsa.conf %s\n", path);
        Log("NOTARA_TEST_ALSA_LOG", line);
    }
}

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The real function of a library that is loaded with NotaraLib, in the library's own scope, where
// RTLD_NEXT does not look.
template <typename F>
F Real(const char* library, const char* name)
{
    void* const handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

void Log(const char* variable, const char* line)
{
    const char* log = getenv(variable);
    if (log == nullptr)
        return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = write(fd, line, strlen(line));
        close(fd);
    }
}

// Whether the address lies in a mapping of a file of JACK's metadata store.
bool InJackStore(const void* address)
{
    FILE* maps = fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    const auto at = reinterpret_cast<unsigned long>(address);
    char line[1024];
    bool found = false;
    while (!found && fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0, to = 0;
        if (sscanf(line, "%lx-%lx", &from, &to) == 2 && at >= from && at < to)
            found = strstr(line, "/dev/shm/jack_db-") != nullptr;
    }
    fclose(maps);
    return found;
}

// The mode argument of an open that creates a file, else 0.
mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(args, int)) : 0;
}

int OpenNext(const char* symbol, const char* path, int flags, mode_t mode)
{
    OpeningFile(path);
    using Open = int (*)(const char*, int, ...);
    return Next<Open>(symbol)(path, flags, mode);
}

} // namespace

extern "C" {

jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    Log("NOTARA_TEST_JACK_LOG", "jack_client_open\n");
    StopAt("probe");
    const bool openHangs = EnvIs("NOTARA_TEST_JACK", "open-hangs");
    if (openHangs && jackOpens.fetch_add(1) == 0) {
        if (status != nullptr)
            *status = jack_status_t(0);
        return reinterpret_cast<jack_client_t*>(&answeredClient);
    }
    if (openHangs)
        StopAt("open");
    if (EnvIs("NOTARA_TEST_JACK", "hang") || openHangs)
        for (;;)
            pause();
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const Open next = Real<Open>("libjack.so.0", "jack_client_open");
    if (next == nullptr) {
        if (status != nullptr)
            *status = JackFailure;
        return nullptr;
    }
    return next(name, options, status);
}

int jack_client_close(jack_client_t* client)
{
    if (client == reinterpret_cast<jack_client_t*>(&answeredClient))
        return 0;
    using Close = int (*)(jack_client_t*);
    static const Close next = Real<Close>("libjack.so.0", "jack_client_close");
    return next != nullptr ? next(client) : -1;
}

int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode)
{
    char line[96];
    snprintf(line, sizeof line, "snd_pcm_open %s\n", name != nullptr ? name : "");
    Log("NOTARA_TEST_ALSA_LOG", line);
    StopAt("alsa");
    const bool isDefault = name != nullptr && strcmp(name, "default") == 0;
    if (isDefault && EnvIs("NOTARA_TEST_ALSA", "hang"))
        for (;;)
            pause();
    using Open = int (*)(snd_pcm_t**, const char*, snd_pcm_stream_t, int);
    static const Open next = Real<Open>("libasound.so.2", "snd_pcm_open");
    const bool openHangs = isDefault && EnvIs("NOTARA_TEST_ALSA", "open-hangs");
    const bool streamHangs = isDefault && EnvIs("NOTARA_TEST_ALSA", "stream-hangs");
    if (openHangs || streamHangs) {
        const bool answers = openHangs ? defaultOpens[stream == SND_PCM_STREAM_CAPTURE].fetch_add(1) == 0
                                       : (mode & SND_PCM_NONBLOCK) != 0;
        if (answers)
            return next != nullptr ? next(pcm, "null", stream, mode) : -ENODEV;
        StopAt("open");
        for (;;)
            pause();
    }
    if (isDefault && EnvIs("NOTARA_TEST_ALSA", "slow")) {
        const timespec half{0, 500000000};
        nanosleep(&half, nullptr);
    }
    const bool late = isDefault && EnvIs("NOTARA_TEST_ALSA", "late");
    if (late) {
        lateOpens.fetch_add(1);
        const timespec three{3, 0};
        nanosleep(&three, nullptr);
    }
    const int result = next != nullptr ? next(pcm, name, stream, mode) : -ENODEV;
    if (late)
        lateOpens.fetch_sub(1);
    return result;
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock next = Next<Lock>("pthread_mutex_lock");
    const int result = next(mutex);
    if (result == 0 && EnvIs("NOTARA_TEST_JACK", "die-in-store") && InJackStore(mutex))
        kill(getpid(), SIGKILL);
    return result;
}

void* dlopen(const char* path, int flags)
{
    if (path != nullptr && strstr(path, "NotaraLib") != nullptr)
        StopAt("library");
    using Open = void* (*)(const char*, int);
    static const Open next = Next<Open>("dlopen");
    void* const handle = next(path, flags);
    if (path != nullptr && strstr(path, "NotaraLib") != nullptr && handle != nullptr)
        notaraLib.store(handle);
    return handle;
}

int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static const Close next = Next<Close>("dlclose");
    const int result = next(handle);
    if (handle == notaraLib.load() && EnvIs("NOTARA_TEST_ALSA", "late")) {
        // The opens return into the closed library, and what called them goes on there.
        const timespec tick{0, 10000000};
        for (int i = 0; i < 1000 && lateOpens.load() > 0; ++i)
            nanosleep(&tick, nullptr);
        const timespec settle{0, 500000000};
        nanosleep(&settle, nullptr);
    }
    return result;
}

FILE* fopen(const char* path, const char* mode)
{
    OpeningFile(path);
    using Open = FILE* (*)(const char*, const char*);
    static const Open next = Next<Open>("fopen");
    return next(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    OpeningFile(path);
    using Open = FILE* (*)(const char*, const char*);
    static const Open next = Next<Open>("fopen64");
    return next(path, mode);
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenNext("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return OpenNext("open64", path, flags, mode);
}

int XMapWindow(Display* display, Window window)
{
    StopAt("dialog", true);
    using Map = int (*)(Display*, Window);
    static const Map next = Real<Map>("libX11.so.6", "XMapWindow");
    return next != nullptr ? next(display, window) : 0;
}

int XMapRaised(Display* display, Window window)
{
    StopAt("dialog", true);
    using Map = int (*)(Display*, Window);
    static const Map next = Real<Map>("libX11.so.6", "XMapRaised");
    return next != nullptr ? next(display, window) : 0;
}

} // extern "C"
