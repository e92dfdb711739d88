#include "os/asio/Asio.h"

#include "os/DebugOutput.h"
#include "os/DeviceFamilies.h"
#include "os/DeviceProbe.h"
#include "os/MessagePresenter.h"

#include <jack/jack.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace os::asio {
namespace {

constexpr int32_t kMaxChannels = 32;
constexpr const char* kJackName = "JACK";
constexpr const char* kTestName = "ASIO Test";

void Debug(const char* format, const char* text)
{
    char line[512];
    std::snprintf(line, sizeof line, format, text);
    WriteDebugOutput(line);
}

void JackError(const char* text)
{
    Debug("JACK: %s\n", text);
}

void InstallJackOutput()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&JackError);
        jack_set_info_function(&JackError);
    });
}

// ---- Opening a JACK client within a time limit ------------------------------------------------

// libjack opens its metadata store (a Berkeley DB environment in /dev/shm/jack_db-<uid>) inside
// jack_client_open, before it looks for a server. A process that ended while it held the store's
// lock leaves the lock held, and every later open of that user waits on it for good; a server
// that is stopped or hung holds the open up as well, once it has connected. The open is
// therefore a question of the family's probe: a late one is left behind, and closes the client
// itself should it ever return.
constexpr auto kAnswerLimit = os::kDeviceAnswerLimit;

// What opens and closes a client: libjack's calls unless a test put others in their place.
std::atomic<JackClientOpen> testOpen{nullptr};
std::atomic<JackClientClose> testClose{nullptr};
// The store's folder a test put in place of the user's, else empty.
std::mutex storeMutex;
std::string testStore;

std::string StoreFolder()
{
    {
        std::lock_guard<std::mutex> lock(storeMutex);
        if (!testStore.empty())
            return testStore;
    }
    char store[64];
    std::snprintf(store, sizeof store, "/dev/shm/jack_db-%u", unsigned(getuid()));
    return store;
}

jack_client_t* OpenClient()
{
    if (JackClientOpen open = testOpen.load())
        return static_cast<jack_client_t*>(open());
    jack_status_t status{};
    return jack_client_open("NotaraLib", JackNoStartServer, &status);
}

// libjack keeps the signal mask of the thread that opened its first client (a question's thread,
// which blocks every signal) and puts it on the thread that closes its last one: the caller's own
// mask is put back, or a close on the GUI thread would leave the host deaf to every signal.
void CloseClient(jack_client_t* client)
{
    sigset_t mask;
    const bool kept = pthread_sigmask(SIG_SETMASK, nullptr, &mask) == 0;
    if (JackClientClose close = testClose.load())
        close(client);
    else
        jack_client_close(client);
    if (kept)
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

struct JackOpening final : os::DeviceQuestion
{
    jack_client_t* client = nullptr;
    // The question's thread while it asks, else 0: where it waits says what holds JACK up.
    std::atomic<pid_t> asker{0};
    void Ask() override
    {
        asker.store(gettid());
        client = OpenClient();
        asker.store(0);
    }
    void Abandon() override
    {
        if (client != nullptr)
            CloseClient(client);
    }
};

// The close of a client, asked within the same limit as its open: a server stopped or hung holds
// jack_client_close (its deactivation waits for the server's answer) for good. A late close is
// left behind and finishes by itself should the server ever answer; `keep` is what the client's
// callbacks still reach until then.
struct JackClosing final : os::DeviceQuestion
{
    JackClosing(jack_client_t* client, std::shared_ptr<void> keep) : client(client), keep(std::move(keep)) {}
    jack_client_t* client;
    std::shared_ptr<void> keep;
    void Ask() override { CloseClient(client); }
};

// Reads of a thread's current call at most, where it is between calls.
constexpr int kSyscallReads = 20;

// Whether the thread waits on the store: on a lock inside a file of the store's folder (a futex
// whose word lies in a mapping of such a file), or in the pause between attempts at a store whose
// lock is held (Berkeley DB sleeps a while and tries again; the folder then exists). A server
// that does not answer holds the thread in a read of its socket instead.
bool WaitsOnStore(pid_t thread, const std::string& store)
{
    if (thread == 0)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(thread));
    // A thread that pauses between attempts runs for a moment between its pauses, and on a loaded
    // machine may wait to run there: the file then says "running" and names no call. It is read
    // again a few times, a millisecond apart, until it names one.
    long number = -1;
    unsigned long first = 0;
    bool read = false;
    for (int attempt = 0; attempt < kSyscallReads && !read; ++attempt) {
        if (attempt > 0) {
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
        FILE* file = std::fopen(path, "re");
        if (file == nullptr)
            return false;
        char text[16] = {};
        read = std::fscanf(file, "%ld %lx", &number, &first) == 2;
        const bool running = !read && std::fscanf(file, "%15s", text) == 1 && std::strcmp(text, "running") == 0;
        std::fclose(file);
        if (!read && !running)
            return false;
    }
    if (!read)
        return false;
    bool pause = number == SYS_nanosleep || number == SYS_clock_nanosleep || (number == SYS_pselect6 && first == 0);
#ifdef SYS_select
    pause = pause || (number == SYS_select && first == 0);
#endif
    if (pause) {
        struct stat info {};
        return stat(store.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (number != SYS_futex)
        return false;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    const std::string prefix = store + "/";
    bool inStore = false;
    char line[1024];
    while (!inStore && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long from = 0, to = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &from, &to, &pathAt) < 2 || first < from || first >= to)
            continue;
        inStore = pathAt > 0 && std::strncmp(line + pathAt, prefix.c_str(), prefix.size()) == 0;
    }
    std::fclose(maps);
    return inStore;
}

enum class JackAnswer { Answered, Absent, Silent };

// Says once per time limit missed which family is left out, what holds it up and what clears it:
// the store only when the open waits on it; a server that does not answer (one stopped or hung)
// otherwise.
void ReportSilentJack(const JackOpening* opening)
{
    const std::string store = StoreFolder();
    char line[512];
    if (opening != nullptr && WaitsOnStore(opening->asker.load(), store))
        std::snprintf(line, sizeof line,
                      "JACK did not answer within %d s and is left out of the audio devices; its store "
                      "%s is held by a JACK program that ended while using it: when no JACK program of "
                      "this user is running, remove that folder (rm -r %s)",
                      int(kAnswerLimit.count()), store.c_str(), store.c_str());
    else
        std::snprintf(line, sizeof line,
                      "JACK did not answer within %d s and is left out of the audio devices; a JACK server "
                      "that does not answer (one stopped or hung) holds it up: continue or restart it",
                      int(kAnswerLimit.count()));
    ReportToUser(line);
}

// A client of a running server (Answered), none when no server runs (Absent), or none when the
// open did not return in time (Silent, said on stderr).
jack_client_t* OpenJackClient(JackAnswer& answer)
{
    auto opening = std::make_shared<JackOpening>();
    os::DeviceProbe& probe = DeviceProbeOf(DeviceFamily::AsioJack);
    probe.Begin(opening);
    os::DeviceAnswer asked = os::DeviceAnswer::Answered;
    // The question that still hangs when late: this one, or one left behind earlier.
    const std::shared_ptr<os::DeviceQuestion> hanging = probe.Finish(os::DeviceAnswerDeadline(), asked);
    switch (asked) {
    case os::DeviceAnswer::Answered:
        answer = opening->client != nullptr ? JackAnswer::Answered : JackAnswer::Absent;
        return opening->client;
    case os::DeviceAnswer::NoThread:
        // No thread to ask on (the process is out of them): JACK is not asked.
        Debug("JACK: %s\n", "not asked: no thread could be started for the question");
        answer = JackAnswer::Absent;
        return nullptr;
    case os::DeviceAnswer::NotAsked:
        // Put after the start's time was up (what a dialog ended by a stop puts back): nothing is
        // known of JACK, and nothing is said of it.
        Debug("JACK: %s\n", "not asked: the start's time was up");
        answer = JackAnswer::Absent;
        return nullptr;
    case os::DeviceAnswer::Late:
        break;
    }
    answer = JackAnswer::Silent;
    // Within one start, a question that still hangs is said once, however often JACK is asked
    // again meanwhile (each later question waits for it).
    static std::shared_ptr<os::DeviceQuestion> reported;
    if (hanging != reported || !os::InDeviceStart())
        ReportSilentJack(dynamic_cast<const JackOpening*>(hanging.get()));
    reported = hanging;
    return nullptr;
}

// What both drivers share: the buffer halves, the callbacks and the one clock source.
class Driver
{
public:
    virtual ~Driver() = default;
    virtual int32_t Init() = 0;
    virtual int32_t Exit() = 0;
    virtual int32_t GetChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual int32_t GetChannelInfo(ChannelInfo* info) = 0;
    virtual int32_t GetBufferSize(int32_t* frames) = 0;
    virtual int32_t Register(const BufferInfo& info, int32_t entry) = 0;
    virtual void Unregister() = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t GetLatencies(int32_t* input, int32_t* output) = 0;
    virtual int32_t GetSampleRate(double* rate) = 0;
    virtual int32_t CanSampleRate(double rate) = 0;
    virtual int32_t SetSampleRate(double rate) = 0;
    virtual const char* ClockName() const = 0;
    virtual int32_t ControlPanel() { return kOk; }
    virtual int32_t Future(int32_t, void*) { return kRefused; }
    virtual void OutputReady() {}
    virtual bool WantsStartRoundAtOpen() const { return true; }
    virtual bool KeepsRealTime() const { return false; }

    int32_t CreateBuffers(BufferInfo* infos, int32_t count, int32_t frames,
                          const Callbacks* callbacks)
    {
        if (infos == nullptr || count < 0 || frames <= 0 || callbacks == nullptr)
            return kRefused;
        DisposeBuffers();
        int32_t inputs = 0, outputs = 0;
        GetChannels(&inputs, &outputs);
        for (int32_t i = 0; i < count; ++i) {
            const BufferInfo& info = infos[i];
            if (info.channel < 0 || info.channel >= (info.isInput ? inputs : outputs))
                return kRefused;
        }
        halves_.assign(size_t(count) * 2, std::vector<uint8_t>(size_t(frames) * 8, 0));
        entries_.assign(infos, infos + count);
        for (int32_t i = 0; i < count; ++i) {
            infos[i].buffers[0] = halves_[size_t(2 * i)].data();
            infos[i].buffers[1] = halves_[size_t(2 * i + 1)].data();
            entries_[size_t(i)] = infos[i];
            const int32_t registered = Register(infos[i], i);
            if (registered != kOk) {
                DisposeBuffers();
                return registered;
            }
        }
        frames_ = frames;
        callbacks_ = *callbacks;
        return kOk;
    }

    int32_t DisposeBuffers()
    {
        Unregister();
        entries_.clear();
        halves_.clear();
        frames_ = 0;
        callbacks_ = Callbacks{};
        return kOk;
    }

    const std::vector<BufferInfo>& Entries() const { return entries_; }
    int32_t Frames() const { return frames_; }
    const Callbacks& CallbacksRecord() const { return callbacks_; }

protected:
    std::vector<BufferInfo> entries_;
    std::vector<std::vector<uint8_t>> halves_;
    int32_t frames_ = 0;
    Callbacks callbacks_;
};

// ---- JACK ------------------------------------------------------------------------------------

// The connections our ports had when they went away (a channel turned off, the client closed for
// a reset), by short port name: the next port of that name takes them up again. Forgotten when
// the server is lost. Drivers are opened and closed on one thread (the GUI thread).
std::map<std::string, std::vector<std::string>>& RememberedConnections()
{
    static std::map<std::string, std::vector<std::string>> connections;
    return connections;
}

// A JACK client whose ports outlive the ASIO buffers. The client is activated at the first start
// and stays active until it is closed; a port is registered when a start first needs its channel
// and stays while later starts need it. A stop and a start (a change of the active channels or of
// the rate) therefore keep the ports and every connection other clients made to them: a stop only
// withdraws the exchange, and the process callback writes silence meanwhile. A port that goes
// away leaves its connections behind for the next port of its name, so that a reset (the client
// closed and opened again) restores them.
class JackDriver final : public Driver
{
public:
    ~JackDriver() override { Exit(); }

    int32_t Init() override
    {
        if (client_ != nullptr)
            return kOk;
        InstallJackOutput();
        JackAnswer answer = JackAnswer::Absent;
        client_ = OpenJackClient(answer);
        if (client_ == nullptr)
            return kNotPresent;
        gone_.store(false);
        serverFrames_.store(int32_t(jack_get_buffer_size(client_)));
        link_ = std::make_shared<Link>();
        link_->driver.store(this);
        jack_set_process_callback(client_, &JackDriver::Process, link_.get());
        jack_set_buffer_size_callback(client_, &JackDriver::BufferSizeChanged, link_.get());
        jack_set_sample_rate_callback(client_, &JackDriver::RateChanged, link_.get());
        jack_on_shutdown(client_, &JackDriver::Shutdown, link_.get());
        Collect(capture_, JackPortIsPhysical | JackPortIsOutput);
        Collect(playback_, JackPortIsPhysical | JackPortIsInput);
        return kOk;
    }

    int32_t Exit() override
    {
        if (client_ == nullptr)
            return kOk;
        Stop();
        DisposeBuffers();
        // A server that went away took its connections with it, and what we remember of them
        // may be older than what the user changed since: the next server's ports get the
        // default connections.
        if (gone_.load())
            RememberedConnections().clear();
        else
            for (bool input : {true, false})
                for (auto& slot : PortsOf(input))
                    if (jack_port_t* port = slot.load())
                        Remember(port);
        // Deactivates (after the last process callback, which silenced every output) and takes
        // the ports away, or is left behind at the deadline.
        Close();
        for (bool input : {true, false})
            for (auto& slot : PortsOf(input))
                slot.store(nullptr);
        client_ = nullptr;
        active_ = false;
        capture_.clear();
        playback_.clear();
        return kOk;
    }

    // The start after opening would publish every channel's port and take the ports of the
    // channels the stored settings turn off away again.
    bool WantsStartRoundAtOpen() const override { return false; }
    bool KeepsRealTime() const override { return true; }

    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override
    {
        if (!Alive())
            return kNotPresent;
        *inputs = int32_t(capture_.size());
        *outputs = int32_t(playback_.size());
        return kOk;
    }

    int32_t GetChannelInfo(ChannelInfo* info) override
    {
        if (!Alive())
            return kNotPresent;
        const auto& list = info->isInput ? capture_ : playback_;
        if (info->channel < 0 || info->channel >= int32_t(list.size()))
            return kRefused;
        info->type = kFloat32LSB;
        info->group = 0;
        info->isActive = false;
        for (const BufferInfo& e : entries_)
            info->isActive |= e.isInput == info->isInput && e.channel == info->channel;
        std::snprintf(info->name, sizeof info->name, "%s", list[size_t(info->channel)].c_str());
        return kOk;
    }

    int32_t GetBufferSize(int32_t* frames) override
    {
        if (!Alive())
            return kNotPresent;
        *frames = int32_t(jack_get_buffer_size(client_));
        return kOk;
    }

    // The ports are made at the start, when the client is active and may connect them.
    int32_t Register(const BufferInfo&, int32_t) override { return Alive() ? kOk : kNotPresent; }

    void Unregister() override
    {
        Withdraw();
        messageCallback_.store(nullptr);
        rateCallback_.store(nullptr);
    }

    int32_t Start() override
    {
        if (!Alive())
            return kNotPresent;
        if (exchange_.load() != nullptr)
            return kOk;
        if (callbacks_.bufferSwitch == nullptr)
            return kRefused;
        messageCallback_.store(callbacks_.asioMessage);
        rateCallback_.store(callbacks_.sampleRateDidChange);
        if (!active_) {
            if (jack_activate(client_) != 0)
                return kRefused;
            active_ = true;
        }
        // This start's channels: the ports no entry needs go, the missing ones are made.
        bool wanted[2][kMaxChannels] = {};
        for (const BufferInfo& e : entries_)
            wanted[e.isInput ? 1 : 0][e.channel] = true;
        for (bool input : {true, false}) {
            auto& ports = PortsOf(input);
            for (int32_t k = 0; k < kMaxChannels; ++k) {
                jack_port_t* port = ports[size_t(k)].load();
                if (port == nullptr || wanted[input ? 1 : 0][k])
                    continue;
                ports[size_t(k)].store(nullptr);
                if (!Quiesce())
                    continue; // the process callback may still hold it: it stays registered
                Remember(port);
                jack_port_unregister(client_, port);
            }
        }
        auto exchange = std::make_unique<Exchange>();
        exchange->frames = frames_;
        exchange->bufferSwitch = callbacks_.bufferSwitch;
        for (const BufferInfo& e : entries_) {
            auto& slot = PortsOf(e.isInput)[size_t(e.channel)];
            jack_port_t* port = slot.load();
            if (port == nullptr) {
                port = MakePort(e.isInput, e.channel);
                if (port == nullptr)
                    return kRefused;
                slot.store(port);
            }
            exchange->slots.push_back({port, e.isInput, {e.buffers[0], e.buffers[1]}});
        }
        index_ = 0;
        exchangeOwner_ = std::move(exchange);
        exchange_.store(exchangeOwner_.get());
        return kOk;
    }

    int32_t Stop() override
    {
        if (client_ != nullptr)
            Withdraw();
        return kOk;
    }

    int32_t GetLatencies(int32_t* input, int32_t* output) override
    {
        if (!Alive())
            return kNotPresent;
        const int32_t frames = int32_t(jack_get_buffer_size(client_));
        *input = frames + FirstPortLatency(capture_, JackCaptureLatency);
        *output = frames + FirstPortLatency(playback_, JackPlaybackLatency);
        return kOk;
    }

    int32_t GetSampleRate(double* rate) override
    {
        if (!Alive())
            return kNotPresent;
        *rate = double(jack_get_sample_rate(client_));
        return kOk;
    }

    int32_t CanSampleRate(double rate) override
    {
        double current = 0.0;
        const int32_t r = GetSampleRate(&current);
        if (r != kOk)
            return r;
        return rate == current ? kOk : kRefused;
    }

    int32_t SetSampleRate(double rate) override { return CanSampleRate(rate); }

    const char* ClockName() const override { return kJackName; }

private:
    // What the process callback exchanges while started: one slot per ASIO buffer.
    struct Slot
    {
        jack_port_t* port;
        bool isInput;
        void* halves[2];
    };
    struct Exchange
    {
        std::vector<Slot> slots;
        int32_t frames = 0;
        void (*bufferSwitch)(int32_t, bool) = nullptr;
    };
    using PortTable = std::array<std::atomic<jack_port_t*>, kMaxChannels>;

    // What JACK's callbacks are given: the driver while it has the client. A close left behind
    // takes the driver away (the callbacks then do nothing), and the link lives until that close
    // returns, should it ever.
    struct Link
    {
        std::atomic<JackDriver*> driver{nullptr};
        std::atomic<int32_t> inside{0}; // callbacks running
    };

    // Runs `call` with the driver the link still has, if any.
    template <typename Call>
    static void Through(void* link, Call call)
    {
        auto* l = static_cast<Link*>(link);
        l->inside.fetch_add(1);
        if (JackDriver* d = l->driver.load())
            call(*d);
        l->inside.fetch_sub(1);
    }

    // Closes the client within the limit of a question: a late close is said in one line that
    // names the server and is left behind, with the driver taken out of its callbacks' reach.
    void Close()
    {
        auto closing = std::make_shared<JackClosing>(client_, link_);
        const os::DeviceAnswer answer = DeviceProbeOf(DeviceFamily::AsioJack).Ask(closing, os::DeviceAnswerDeadline());
        if (answer == os::DeviceAnswer::NoThread)
            CloseClient(client_);
        // Not put, as the start's time was up: left as a late one is, but nothing was heard of the
        // server to be said.
        if (answer == os::DeviceAnswer::Late || answer == os::DeviceAnswer::NotAsked) {
            link_->driver.store(nullptr);
            for (int i = 0; i < 5000 && link_->inside.load() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The close may never have been put (an earlier question of JACK still hangs): the
            // client's callbacks may come for as long as the process lives, and the link stays
            // (held from a static, on the one thread that opens and closes drivers).
            static auto* const leftBehind = new std::vector<std::shared_ptr<Link>>();
            leftBehind->push_back(link_);
            if (answer == os::DeviceAnswer::NotAsked) {
                Debug("JACK: %s\n", "the close is left behind: the start's time was up");
                link_.reset();
                return;
            }
            char line[320];
            std::snprintf(line, sizeof line,
                          "JACK did not answer within %d s as the audio device closed; a JACK server that does "
                          "not answer (one stopped or hung) holds it up: the close is left to it",
                          int(kAnswerLimit.count()));
            ReportToUser(line);
        }
        link_.reset();
    }

    bool Alive() const { return client_ != nullptr && !gone_.load(std::memory_order_acquire); }
    PortTable& PortsOf(bool input) { return input ? inPorts_ : outPorts_; }

    // Waits until the process callback has left whatever it read before the caller's last store:
    // what the caller took out of its reach may then be freed. False when it does not leave.
    bool Quiesce()
    {
        for (int i = 0; i < 5000 && inside_.load(); ++i) {
            if (gone_.load())
                return !inside_.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !inside_.load();
    }

    // Ends the exchange: returns after the last buffer switch.
    void Withdraw()
    {
        if (exchange_.exchange(nullptr) == nullptr)
            return;
        if (Quiesce())
            exchangeOwner_.reset();
        else
            exchangeOwner_.release(); // still read by a callback that never returned: kept
    }

    jack_port_t* MakePort(bool input, int32_t channel)
    {
        char name[32];
        std::snprintf(name, sizeof name, "%s_%d", input ? "in" : "out", channel + 1);
        jack_port_t* port = jack_port_register(client_, name, JACK_DEFAULT_AUDIO_TYPE,
                                               input ? JackPortIsInput : JackPortIsOutput, 0);
        if (port == nullptr)
            return nullptr;
        const char* ours = jack_port_name(port);
        // A port of a name we had before takes up its connections; a new one goes to the
        // physical port of its channel.
        std::vector<std::string> theirs;
        const auto remembered = RememberedConnections().find(name);
        if (remembered != RememberedConnections().end()) {
            theirs = remembered->second;
        } else {
            const auto& list = input ? capture_ : playback_;
            if (channel < int32_t(list.size()))
                theirs.push_back(list[size_t(channel)]);
        }
        for (const std::string& other : theirs) {
            const int error = input ? jack_connect(client_, other.c_str(), ours)
                                    : jack_connect(client_, ours, other.c_str());
            if (error != 0 && error != EEXIST)
                Debug("JACK: could not connect %s\n", other.c_str());
        }
        if (remembered != RememberedConnections().end() && !theirs.empty()) {
            char line[160];
            std::snprintf(line, sizeof line, "%s: %zu connection(s) restored", ours, theirs.size());
            Debug("JACK: %s\n", line);
        }
        return port;
    }

    void Remember(jack_port_t* port)
    {
        std::vector<std::string> names;
        if (const char** connected = jack_port_get_all_connections(client_, port)) {
            for (int i = 0; connected[i] != nullptr; ++i)
                names.emplace_back(connected[i]);
            jack_free(connected);
        }
        RememberedConnections()[jack_port_short_name(port)] = std::move(names);
    }

    void Collect(std::vector<std::string>& list, unsigned long flags)
    {
        list.clear();
        const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
        if (names == nullptr)
            return;
        for (int i = 0; names[i] != nullptr && int32_t(list.size()) < kMaxChannels; ++i)
            list.emplace_back(names[i]);
        jack_free(names);
    }

    int32_t FirstPortLatency(const std::vector<std::string>& list, jack_latency_callback_mode_t mode)
    {
        if (list.empty())
            return 0;
        jack_port_t* port = jack_port_by_name(client_, list[0].c_str());
        if (port == nullptr)
            return 0;
        jack_latency_range_t range{};
        jack_port_get_latency_range(port, mode, &range);
        return int32_t(range.max);
    }

    // JACK's process thread: the audio thread. Every output is silent unless the exchange
    // fills it; a buffer size other than the buffers' exchanges nothing until the restart.
    static int Process(jack_nframes_t frames, void* link)
    {
        Through(link, [frames](JackDriver& d) { d.Render(frames); });
        return 0;
    }

    void Render(jack_nframes_t frames)
    {
        inside_.store(true);
        for (auto& slot : outPorts_)
            if (jack_port_t* port = slot.load())
                if (auto* out = static_cast<float*>(jack_port_get_buffer(port, frames)))
                    std::memset(out, 0, size_t(frames) * sizeof(float));
        const Exchange* x = exchange_.load();
        if (x != nullptr && int32_t(frames) == x->frames) {
            const int32_t index = index_;
            const size_t bytes = size_t(frames) * sizeof(float);
            for (const Slot& s : x->slots)
                if (s.isInput)
                    if (auto* in = static_cast<const float*>(jack_port_get_buffer(s.port, frames)))
                        std::memcpy(s.halves[index], in, bytes);
            x->bufferSwitch(index, true);
            for (const Slot& s : x->slots)
                if (!s.isInput)
                    if (auto* out = static_cast<float*>(jack_port_get_buffer(s.port, frames)))
                        std::memcpy(out, s.halves[index], bytes);
            index_ = index ^ 1;
        }
        inside_.store(false);
    }

    // JACK calls this at every activation as well: only a new size asks for a reset.
    static int BufferSizeChanged(jack_nframes_t frames, void* link)
    {
        Through(link, [frames](JackDriver& d) {
            if (d.serverFrames_.exchange(int32_t(frames)) == int32_t(frames))
                return;
            if (auto message = d.messageCallback_.load())
                message(kResetRequest, 0, nullptr, nullptr);
        });
        return 0;
    }

    static int RateChanged(jack_nframes_t rate, void* link)
    {
        Through(link, [rate](JackDriver& d) {
            if (auto changed = d.rateCallback_.load())
                changed(double(rate));
        });
        return 0;
    }

    static void Shutdown(void* link)
    {
        Through(link, [](JackDriver& d) {
            d.gone_.store(true, std::memory_order_release);
            if (auto message = d.messageCallback_.load())
                message(kResetRequest, 0, nullptr, nullptr);
        });
    }

    jack_client_t* client_ = nullptr;
    std::shared_ptr<Link> link_;
    std::vector<std::string> capture_;
    std::vector<std::string> playback_;
    PortTable inPorts_{};
    PortTable outPorts_{};
    std::unique_ptr<Exchange> exchangeOwner_;
    std::atomic<const Exchange*> exchange_{nullptr};
    std::atomic<bool> inside_{false};
    std::atomic<bool> gone_{false};
    std::atomic<int32_t> serverFrames_{0};
    std::atomic<int32_t (*)(int32_t, int32_t, void*, double*)> messageCallback_{nullptr};
    std::atomic<void (*)(double)> rateCallback_{nullptr};
    bool active_ = false;
    int32_t index_ = 0;
};

// ---- The scripted double -----------------------------------------------------------------

std::mutex testMutex;
TestDriverSetup& TestSetup()
{
    static TestDriverSetup setup;
    return setup;
}

class TestDriver;
std::atomic<TestDriver*> loadedTest{nullptr};
// The test's clock in nanoseconds, -1 while it has none.
std::atomic<int64_t> testClock{-1};
// Counted across loads: the control panel re-opens the driver.
std::atomic<int32_t> controlPanelCalls{0};

class TestDriver final : public Driver
{
public:
    TestDriver()
    {
        std::lock_guard<std::mutex> lock(testMutex);
        setup_ = TestSetup();
        rate_ = setup_.rate;
        inputLatency_.store(setup_.inputLatency);
        outputLatency_.store(setup_.outputLatency);
        loadedTest.store(this);
    }
    ~TestDriver() override { loadedTest.store(nullptr); }

    int32_t Init() override
    {
        initialised_ = true;
        return kOk;
    }
    int32_t Exit() override
    {
        initialised_ = false;
        DisposeBuffers();
        return kOk;
    }
    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override
    {
        if (!initialised_)
            return kNotPresent;
        *inputs = std::min(setup_.inputs, kMaxChannels);
        *outputs = std::min(setup_.outputs, kMaxChannels);
        return kOk;
    }
    int32_t GetChannelInfo(ChannelInfo* info) override
    {
        if (!initialised_)
            return kNotPresent;
        const int32_t count = info->isInput ? setup_.inputs : setup_.outputs;
        if (info->channel < 0 || info->channel >= count)
            return kRefused;
        const auto& types = info->isInput ? setup_.inputTypes : setup_.outputTypes;
        info->type = size_t(info->channel) < types.size()
                         ? types[size_t(info->channel)]
                         : (info->isInput ? setup_.inputType : setup_.outputType);
        std::snprintf(info->name, sizeof info->name, "Test %s %d", info->isInput ? "In" : "Out",
                      info->channel + 1);
        return kOk;
    }
    int32_t GetBufferSize(int32_t* frames) override
    {
        *frames = setup_.bufferSize;
        return initialised_ ? kOk : kNotPresent;
    }
    int32_t Register(const BufferInfo&, int32_t) override { return kOk; }
    void Unregister() override {}
    int32_t Start() override
    {
        started_ = true;
        return kOk;
    }
    int32_t Stop() override
    {
        started_ = false;
        return kOk;
    }
    int32_t GetLatencies(int32_t* input, int32_t* output) override
    {
        *input = inputLatency_.load();
        *output = outputLatency_.load();
        return kOk;
    }
    int32_t GetSampleRate(double* rate) override
    {
        *rate = rate_;
        return kOk;
    }
    int32_t CanSampleRate(double rate) override
    {
        return std::find(setup_.rates.begin(), setup_.rates.end(), rate) != setup_.rates.end()
                   ? kOk
                   : kRefused;
    }
    int32_t SetSampleRate(double rate) override
    {
        const int32_t r = CanSampleRate(rate);
        if (r == kOk)
            rate_ = rate;
        return r;
    }
    const char* ClockName() const override { return "Internal"; }
    int32_t ControlPanel() override
    {
        controlPanelCalls.fetch_add(1);
        return kOk;
    }
    int32_t Future(int32_t selector, void*) override
    {
        if (selector != kSetInputMonitor)
            return kRefused;
        ++inputMonitorCalls_;
        return kOk;
    }
    void OutputReady() override { outputReadyCalls_.fetch_add(1); }
    bool KeepsRealTime() const override { return testClock.load() >= 0; }

    void SetLatencies(int32_t input, int32_t output)
    {
        inputLatency_.store(input);
        outputLatency_.store(output);
    }

    TestDriverState State() const
    {
        TestDriverState s;
        s.loaded = true;
        s.initialised = initialised_;
        s.started = started_;
        s.buffers = entries_;
        s.frames = frames_;
        s.callbacks = callbacks_;
        s.outputReadyCalls = outputReadyCalls_.load();
        s.controlPanelCalls = controlPanelCalls.load();
        s.inputMonitorCalls = inputMonitorCalls_;
        s.rate = rate_;
        return s;
    }

private:
    TestDriverSetup setup_;
    double rate_ = 44100.0;
    bool initialised_ = false;
    bool started_ = false;
    std::atomic<int32_t> inputLatency_{0};
    std::atomic<int32_t> outputLatency_{0};
    std::atomic<int32_t> outputReadyCalls_{0};
    int32_t inputMonitorCalls_ = 0;
};

std::unique_ptr<Driver> loaded;

JackAnswer ProbeJack()
{
    InstallJackOutput();
    JackAnswer answer = JackAnswer::Absent;
    if (jack_client_t* probe = OpenJackClient(answer))
        CloseClient(probe);
    return answer;
}

} // namespace

std::vector<std::string> ListDrivers()
{
    std::vector<std::string> names;
    if (IsDeviceFamilyEnabled(DeviceFamily::AsioJack)) {
        const JackAnswer answer = ProbeJack();
        if (answer == JackAnswer::Answered)
            names.emplace_back(kJackName);
        else if (answer == JackAnswer::Silent)
            names.emplace_back(kJackSilentName);
    }
    if (IsDeviceFamilyEnabled(DeviceFamily::AsioTest))
        names.emplace_back(kTestName);
    return names;
}

int32_t LoadDriver(const char* name)
{
    RemoveCurrentDriver();
    if (name == nullptr)
        return kNotPresent;
    // The entry of a JACK that did not answer asks again when it is opened.
    if (std::strcmp(name, kJackName) == 0 || std::strcmp(name, kJackSilentName) == 0)
        loaded = std::make_unique<JackDriver>();
    else if (std::strcmp(name, kTestName) == 0 && IsDeviceFamilyEnabled(DeviceFamily::AsioTest))
        loaded = std::make_unique<TestDriver>();
    return loaded ? kOk : kNotPresent;
}

void RemoveCurrentDriver()
{
    loaded.reset();
}

int32_t AsioInit(void*)
{
    return loaded ? loaded->Init() : kNotPresent;
}

int32_t AsioExit()
{
    return loaded ? loaded->Exit() : kNotPresent;
}

int32_t AsioGetChannels(int32_t* inputs, int32_t* outputs)
{
    if (inputs == nullptr || outputs == nullptr)
        return kRefused;
    return loaded ? loaded->GetChannels(inputs, outputs) : kNotPresent;
}

int32_t AsioGetChannelInfo(ChannelInfo* info)
{
    if (info == nullptr)
        return kRefused;
    return loaded ? loaded->GetChannelInfo(info) : kNotPresent;
}

int32_t AsioGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                          int32_t* granularity)
{
    if (!loaded)
        return kNotPresent;
    int32_t frames = 0;
    const int32_t r = loaded->GetBufferSize(&frames);
    if (r != kOk)
        return r;
    for (int32_t* out : {minimum, maximum, preferred})
        if (out != nullptr)
            *out = frames;
    if (granularity != nullptr)
        *granularity = 0;
    return kOk;
}

int32_t AsioCreateBuffers(BufferInfo* infos, int32_t count, int32_t frames,
                          const Callbacks* callbacks)
{
    return loaded ? loaded->CreateBuffers(infos, count, frames, callbacks) : kNotPresent;
}

int32_t AsioDisposeBuffers()
{
    return loaded ? loaded->DisposeBuffers() : kNotPresent;
}

int32_t AsioStart()
{
    return loaded ? loaded->Start() : kNotPresent;
}

int32_t AsioStop()
{
    return loaded ? loaded->Stop() : kNotPresent;
}

int32_t AsioOutputReady()
{
    if (!loaded)
        return kNotPresent;
    loaded->OutputReady();
    return kOk;
}

int32_t AsioGetLatencies(int32_t* input, int32_t* output)
{
    if (input == nullptr || output == nullptr)
        return kRefused;
    return loaded ? loaded->GetLatencies(input, output) : kNotPresent;
}

int32_t AsioCanSampleRate(double rate)
{
    return loaded ? loaded->CanSampleRate(rate) : kNotPresent;
}

int32_t AsioGetSampleRate(double* rate)
{
    if (rate == nullptr)
        return kRefused;
    return loaded ? loaded->GetSampleRate(rate) : kNotPresent;
}

int32_t AsioSetSampleRate(double rate)
{
    return loaded ? loaded->SetSampleRate(rate) : kNotPresent;
}

int32_t AsioGetClockSources(ClockSource* sources, int32_t* count)
{
    if (!loaded)
        return kNotPresent;
    if (sources == nullptr || count == nullptr || *count < 1)
        return kRefused;
    sources[0] = ClockSource{};
    sources[0].isCurrent = true;
    std::snprintf(sources[0].name, sizeof sources[0].name, "%s", loaded->ClockName());
    *count = 1;
    return kOk;
}

int32_t AsioSetClockSource(int32_t index)
{
    if (!loaded)
        return kNotPresent;
    return index == 0 ? kOk : kRefused;
}

int32_t AsioControlPanel()
{
    return loaded ? loaded->ControlPanel() : kNotPresent;
}

int32_t AsioFuture(int32_t selector, void* options)
{
    return loaded ? loaded->Future(selector, options) : kNotPresent;
}

bool WantsStartRoundAtOpen()
{
    return !loaded || loaded->WantsStartRoundAtOpen();
}

bool SwitchesKeepRealTime()
{
    return loaded && loaded->KeepsRealTime();
}

int64_t SwitchClockNow()
{
    const int64_t test = testClock.load(std::memory_order_relaxed);
    if (test >= 0)
        return test;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetTestSwitchClock(int64_t ns)
{
    testClock.store(ns < 0 ? -1 : ns);
}

void SetJackClientCalls(JackClientOpen open, JackClientClose close)
{
    testOpen.store(open);
    testClose.store(close);
}

void SetJackStoreFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(storeMutex);
    testStore = folder != nullptr ? folder : "";
}

void SetTestDriverSetup(const TestDriverSetup& setup)
{
    std::lock_guard<std::mutex> lock(testMutex);
    TestSetup() = setup;
    controlPanelCalls.store(0);
}

void SetTestDriverLatencies(int32_t input, int32_t output)
{
    if (TestDriver* d = loadedTest.load())
        d->SetLatencies(input, output);
}

TestDriverState GetTestDriverState()
{
    if (TestDriver* d = loadedTest.load())
        return d->State();
    return TestDriverState{};
}

} // namespace os::asio
