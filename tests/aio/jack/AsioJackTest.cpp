#include <gtest/gtest.h>

#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioDriver.h"
#include "aio/AudioHost.h"
#include "aio/DeviceOwner.h"
#include "aio/DriverLayer.h"
#include "aio/DriverManager.h"
#include "aio/DriverOwner.h"
#include "aio/drivers/AsioDriver.h"
#include "os/DeviceFamilies.h"
#include "os/asio/Asio.h"
#include "tests/aio/AioTestSupport.h"

namespace {

using notara::test::AioEnvironment;
using notara::test::RestoredDeviceManager;
using Clock = std::chrono::steady_clock;

// A JACK server of the dummy backend at 48000 Hz with 256-frame periods and two ports each way,
// private to this test program. JACK's registry holds at most eight servers and frees the entry
// of a server that died without shutting down (the test that kills it) only when a server of the
// same name starts, so the servers take their names from a small pool, "notara-test-0" to
// "notara-test-7", each held through a lock file for the server's life.
class JackServer
{
public:
    JackServer()
    {
        for (int i = 0; i < 8 && lock_ < 0; ++i) {
            const std::string lockPath = "/tmp/notara-jack-test-" + std::to_string(i) + ".lock";
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                lock_ = fd;
                name_ = "notara-test-" + std::to_string(i);
            } else {
                ::close(fd);
            }
        }
        if (lock_ < 0)
            return;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        Launch();
    }
    ~JackServer()
    {
        Kill(SIGTERM);
        unsetenv("JACK_DEFAULT_SERVER");
        if (lock_ >= 0)
            ::close(lock_);
    }
    bool Up() const { return up_; }
    // A new server of the same name, after Kill.
    bool Restart()
    {
        if (lock_ < 0 || pid_ > 0)
            return false;
        Launch();
        return up_;
    }
    // SIGTERM (or the given signal), then SIGKILL after 10 s.
    void Kill(int signal)
    {
        if (pid_ <= 0)
            return;
        up_ = false;
        kill(pid_, signal);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    void Launch()
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r",
                   "48000", "-p", "256", "-C", "2", "-P", "2", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("probe", JackNoStartServer, &status)) {
                jack_client_close(c);
                up_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string name_;
    pid_t pid_ = -1;
    int lock_ = -1;
    bool up_ = false;
};

struct CountingOwner : DriverOwner
{
    void OnSampleRateChanged(int32_t) override {}
    void RequestReset() override { resets.fetch_add(1); }
    std::atomic<int> resets{0};
};

// Our process callback: writes 0.5 to every output and keeps the last input sample and size.
struct Engine
{
    std::atomic<int> calls{0};
    std::atomic<int32_t> frames{0};
    std::atomic<float> input{0.0f};
    std::atomic<int> holdMs{0}; // the next call holds JACK's process thread this long

    static int32_t Run(StreamBlock* block, int32_t, void* self, void*)
    {
        auto* e = static_cast<Engine*>(self);
        if (const int ms = e->holdMs.exchange(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        e->calls.fetch_add(1);
        e->frames.store(block->output.frames);
        if (block->input.channels > 0)
            e->input.store(block->input.buffers[0][block->input.frames - 1]);
        for (int32_t k = 0; k < block->output.channels; ++k)
            for (int32_t f = 0; f < block->output.frames; ++f)
                block->output.buffers[k][f] = 0.5f;
        return 0;
    }
};

// A second client of the test: hears our first output and plays 0.25 into our first input.
class ProbeClient
{
public:
    ProbeClient()
    {
        jack_status_t status{};
        client_ = jack_client_open("notara-probe", JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &ProbeClient::Process, this);
        jack_activate(client_);
        jack_connect(client_, "NotaraLib:out_1", jack_port_name(in_));
        jack_connect(client_, jack_port_name(out_), "NotaraLib:in_1");
    }
    ~ProbeClient()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    jack_client_t* Client() const { return client_; }
    float Heard() const { return heard_.load(); }

private:
    static int Process(jack_nframes_t frames, void* self)
    {
        auto* p = static_cast<ProbeClient*>(self);
        const auto* in = static_cast<const float*>(jack_port_get_buffer(p->in_, frames));
        auto* out = static_cast<float*>(jack_port_get_buffer(p->out_, frames));
        p->heard_.store(in[frames - 1]);
        for (jack_nframes_t f = 0; f < frames; ++f)
            out[f] = 0.25f;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::atomic<float> heard_{0.0f};
};

// A third client of the test: every registration and removal of one of our ports, in order
// ("+NotaraLib:out_1", "-NotaraLib:in_1").
class PortWatcher
{
public:
    PortWatcher()
    {
        jack_status_t status{};
        client_ = jack_client_open("notara-watcher", JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        jack_set_port_registration_callback(client_, &PortWatcher::Changed, this);
        jack_activate(client_);
    }
    ~PortWatcher()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    jack_client_t* Client() const { return client_; }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    static void Changed(jack_port_id_t id, int registered, void* self)
    {
        auto* w = static_cast<PortWatcher*>(self);
        jack_port_t* port = jack_port_by_id(w->client_, id);
        const char* name = port != nullptr ? jack_port_name(port) : "?";
        if (std::strncmp(name, "NotaraLib:", 10) != 0)
            return;
        std::lock_guard<std::mutex> lock(w->mutex_);
        w->events_.push_back((registered ? "+" : "-") + std::string(name));
    }

    jack_client_t* client_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

bool Connected(jack_client_t* client, const char* a, const char* b)
{
    jack_port_t* port = jack_port_by_name(client, a);
    return port != nullptr && jack_port_connected_to(port, b) != 0;
}

template <class Condition>
bool WaitFor(Condition condition, int seconds = 10)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

class AsioJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Up()) << "jackd did not start";
        os::EnableDeviceFamily(os::DeviceFamily::AsioJack, true);
        FindDriver();
    }
    void TearDown() override { DrvDestroy(); }

    void FindDriver()
    {
        // A server that has just taken its first client may turn the next one away on a busy
        // machine: the driver list is made again until it holds the server, for up to 10 s.
        int32_t device = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
            DrvGetDefaultDevice(&device);
            driver = dynamic_cast<AsioDriver*>(GetDriverManager()->Find(device));
            if (driver != nullptr || Clock::now() >= deadline)
                break;
            DrvDestroy();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_NE(driver, nullptr);
        char name[64] = {};
        int32_t size = sizeof name;
        DrvGetProperty("DeviceName", device, name, &size);
        ASSERT_STREQ(name, "JACK");
    }

    // Opens, enables every channel and starts.
    void Start()
    {
        ASSERT_EQ(DrvAcquire(driver->id, 1), 0);
        driver->SetOwner(&owner);
        DrvSetProcessCallback(driver->id, &Engine::Run, &engine, nullptr);
        int32_t size = 0, kind = 0;
        ASSERT_EQ(DrvGetPropertyInfo("PortDescription", driver->id, &size, &kind), 0);
        std::vector<char> list(size_t(size), 0);
        ASSERT_EQ(DrvGetProperty("PortDescription", driver->id, list.data(), &size), 0);
        int32_t count = 0;
        std::memcpy(&count, list.data(), 4);
        for (int32_t i = 0; i < count; ++i) {
            auto* r = reinterpret_cast<PortRecord*>(list.data() + 4 + 76 * i);
            r->active = r->enabled = 1;
        }
        ASSERT_EQ(DrvSetProperty("PortDescription", driver->id, list.data(), size), 0);
        ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    }

    // The "SkippedFrames" record: {spells, frames} of real time the switches lost.
    std::array<uint64_t, 2> Skipped()
    {
        std::array<uint64_t, 2> record{};
        int32_t size = int32_t(sizeof record);
        EXPECT_EQ(DrvGetProperty("SkippedFrames", driver->id, record.data(), &size), 0);
        return record;
    }

    // Started at the first test that runs in this process, stopped at its exit.
    static JackServer& Server()
    {
        static JackServer server;
        return server;
    }
    JackServer& server = Server();
    AioEnvironment env;
    AsioDriver* driver = nullptr;
    CountingOwner owner;
    Engine engine;
};

// An open of JACK that does not return until the test lets it (a store a dead client holds
// locked); it then opens nothing.
struct HeldOpen
{
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
};
HeldOpen& Held()
{
    static auto* held = new HeldOpen; // a thread of the code under test may outlive the test
    return *held;
}
void* HeldJackOpen()
{
    std::unique_lock<std::mutex> lock(Held().mutex);
    Held().released.wait(lock, [] { return Held().free; });
    return nullptr;
}

// A JACK that does not answer in time is listed as not answering and is not the default; chosen
// once it answers again, it opens and is JACK again under its own name, the one the store keeps.
TEST_F(AsioJackTest, AJackNotAnsweringIsListedAndAskedAgainWhenChosen)
{
    DrvDestroy();
    os::asio::SetJackClientCalls(&HeldJackOpen, nullptr);
    ASSERT_EQ(DrvCreate(0x10001, nullptr), 0);
    os::asio::SetJackClientCalls(nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(Held().mutex);
        Held().free = true;
    }
    Held().released.notify_all();
    AsioDriver* silent = nullptr;
    for (AudioDriver* d : GetDriverManager()->drivers) {
        char name[64] = {};
        int32_t size = sizeof name;
        if (DrvGetProperty("DeviceName", d->id, name, &size) == 0 && std::strcmp(name, os::asio::kJackSilentName) == 0)
            silent = dynamic_cast<AsioDriver*>(d);
    }
    ASSERT_NE(silent, nullptr);
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    EXPECT_NE(device, int32_t(silent->id));

    ASSERT_EQ(DrvAcquire(silent->id, 1), 0);
    char name[64] = {};
    int32_t size = sizeof name;
    ASSERT_EQ(DrvGetProperty("DeviceName", silent->id, name, &size), 0);
    EXPECT_STREQ(name, "JACK");
    DrvAcquire(silent->id, 0);
}

TEST_F(AsioJackTest, TheServerIsTheDefaultDeviceWithItsPortsSizeAndRate)
{
    ASSERT_EQ(DrvAcquire(driver->id, 1), 0);
    int32_t size = 0, kind = 0;
    ASSERT_EQ(DrvGetPropertyInfo("PortDescription", driver->id, &size, &kind), 0);
    EXPECT_EQ(size, 4 + 80 * 4); // 2 in, 2 out
    int32_t frames = 0;
    size = 4;
    ASSERT_EQ(DrvGetProperty("BufferSize", driver->id, &frames, &size), 0);
    EXPECT_EQ(frames, 256);
    int32_t rates[4] = {};
    size = sizeof rates;
    ASSERT_EQ(DrvGetProperty("SampleRateList", driver->id, rates, &size), 0);
    EXPECT_EQ(rates[0], 1);
    EXPECT_EQ(rates[1], 48000);
    // A stored 44100 is refused: the server's rate stays.
    int32_t rate = 44100;
    EXPECT_NE(DrvSetProperty("SampleRate", driver->id, &rate, 4), 0);
    size = 4;
    ASSERT_EQ(DrvGetProperty("SampleRate", driver->id, &rate, &size), 0);
    EXPECT_EQ(rate, 48000);
}

// A stored rate the server does not run at: the device manager restores the server's.
TEST_F(AsioJackTest, AStoredRateRestoresToTheServersRate)
{
    DrvDestroy(); // the device manager makes its own
    AioEnvironment::WriteInt("QK SampleRate", 44100);
    RestoredDeviceManager restored("JACK");
    ASSERT_EQ(restored.restored, 1);
    AudioDeviceManager* manager = restored.manager;
    EXPECT_EQ(manager->GetDeviceSampleRate(manager->GetAudioDevice()), 48000);
    EXPECT_TRUE(manager->IsRunning());
    restored.host.Stop();
}

// The stored channels (outputs 1 and 2, no inputs) are the only ports the start publishes, once,
// and a steady run asks for no reset: other clients may connect to the ports from the first.
TEST_F(AsioJackTest, TheStartPublishesTheStoredPortsOnceAndAsksForNoReset)
{
    DrvDestroy();
    PortWatcher watcher;
    ASSERT_NE(watcher.Client(), nullptr);
    RestoredDeviceManager restored("JACK");
    ASSERT_EQ(restored.restored, 1);
    AudioDeviceManager* manager = restored.manager;
    ASSERT_TRUE(WaitFor([&] { return watcher.Events().size() >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(watcher.Events(), (std::vector<std::string>{"+NotaraLib:out_1", "+NotaraLib:out_2"}));
    EXPECT_FALSE(manager->GetDeviceOwner()->IsResetPending());
    EXPECT_TRUE(Connected(watcher.Client(), "NotaraLib:out_1", "system:playback_1"));
    EXPECT_TRUE(Connected(watcher.Client(), "NotaraLib:out_2", "system:playback_2"));
    restored.host.Stop();
}

// A stop and a start (what a change of the active channels or of the rate makes) keep the ports
// and the connections another client made to them.
TEST_F(AsioJackTest, AStopAndAStartKeepThePortsAndTheirConnections)
{
    Start();
    ProbeClient probe;
    ASSERT_NE(probe.Client(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return probe.Heard() == 0.5f; }));
    PortWatcher watcher;
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return probe.Heard() == 0.0f; })) << "silent while stopped";
    ASSERT_EQ(DrvPrime(driver->id, 1), 0);
    EXPECT_TRUE(WaitFor([&] { return probe.Heard() == 0.5f; }));
    EXPECT_TRUE(Connected(probe.Client(), "NotaraLib:out_1", "notara-probe:in"));
    EXPECT_TRUE(Connected(probe.Client(), "NotaraLib:in_1", "notara-probe:out"));
    EXPECT_TRUE(watcher.Events().empty()) << watcher.Events().front();
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
}

// A reset closes the client and opens it again: the ports come back with the connections they
// had, those other clients made and no others.
TEST_F(AsioJackTest, AResetRestoresTheConnectionsThePortsHad)
{
    Start();
    ProbeClient probe;
    ASSERT_NE(probe.Client(), nullptr);
    ASSERT_EQ(jack_disconnect(probe.Client(), "NotaraLib:out_2", "system:playback_2"), 0);
    ASSERT_TRUE(WaitFor([&] { return probe.Heard() == 0.5f; }));
    ASSERT_EQ(DrvAcquire(driver->id, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return jack_port_by_name(probe.Client(), "NotaraLib:out_1") == nullptr; }));
    Start();
    EXPECT_TRUE(WaitFor([&] { return probe.Heard() == 0.5f; }));
    EXPECT_TRUE(Connected(probe.Client(), "NotaraLib:out_1", "notara-probe:in"));
    EXPECT_TRUE(Connected(probe.Client(), "NotaraLib:out_1", "system:playback_1"));
    EXPECT_TRUE(Connected(probe.Client(), "NotaraLib:in_1", "notara-probe:out"));
    EXPECT_FALSE(Connected(probe.Client(), "NotaraLib:out_2", "system:playback_2"));
    EXPECT_EQ(owner.resets.load(), 0);
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
}

TEST_F(AsioJackTest, AProbeClientHearsOurOutputAndFeedsOurInput)
{
    Start();
    ProbeClient probe;
    ASSERT_NE(probe.Client(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return probe.Heard() == 0.5f; }));
    EXPECT_TRUE(WaitFor([&] { return engine.input.load() == 0.25f; }));
    EXPECT_EQ(engine.frames.load(), 256);
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
}

// The time from the last switch before the new size to the first after the restart is lost to
// the host, and counted as a spell of its own: at least the time the test took between the two.
// (A loaded machine may hold a switch late before it: a read in that stall counts it, so the new
// size is asked for only once switches have come after the read.)
TEST_F(AsioJackTest, ANewBufferSizeSilencesUntilTheRestart)
{
    Start();
    ProbeClient probe;
    ASSERT_TRUE(WaitFor([&] { return probe.Heard() == 0.5f; }));
    const std::array<uint64_t, 2> before = Skipped();
    const auto asked = Clock::now();
    const int read = engine.calls.load();
    ASSERT_TRUE(WaitFor([&] { return engine.calls.load() >= read + 2; }));
    ASSERT_EQ(jack_set_buffer_size(probe.Client(), 512), 0);
    ASSERT_TRUE(WaitFor([&] { return owner.resets.load() > 0; }));
    EXPECT_TRUE(WaitFor([&] { return probe.Heard() == 0.0f; }));
    const int calls = engine.calls.load();
    const auto silent = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(engine.calls.load(), calls);
    // The restart the owner asks for: closed, opened again at the new size, started.
    ASSERT_EQ(DrvAcquire(driver->id, 0), 0);
    const std::array<uint64_t, 2> during = Skipped();
    const auto restart = Clock::now();
    Start();
    EXPECT_TRUE(WaitFor([&] { return engine.frames.load() == 512; }));
    const std::array<uint64_t, 2> after = Skipped();
    const double seconds = std::chrono::duration<double>(restart - silent).count();
    const double most = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_GE(double(after[1] - before[1]), seconds * 48000 - 256) << seconds << " s";
    EXPECT_LE(double(after[1] - before[1]), most * 48000) << most << " s";
    EXPECT_GE(after[0], before[0] + 1);
    // Read while the device was closed, the gap so far; never more than it came to.
    EXPECT_GE(double(during[1] - before[1]), (seconds - 0.05) * 48000 - 256);
    EXPECT_LE(during[1], after[1]);
    EXPECT_LE(during[0], after[0]);
    EXPECT_EQ(jack_set_buffer_size(probe.Client(), 256), 0);
}

// JACK goes on without a client it finds late: the cycles our client missed while its process
// thread was held are counted, once, and a steady run before and after loses next to nothing.
TEST_F(AsioJackTest, CyclesTheClientMissesAreCounted)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return engine.calls.load() > 20; }));
    const std::array<uint64_t, 2> before = Skipped();
    const auto start = Clock::now();
    engine.holdMs.store(300);
    ASSERT_TRUE(WaitFor([&] { return engine.holdMs.load() == 0; }));
    const int calls = engine.calls.load();
    ASSERT_TRUE(WaitFor([&] { return engine.calls.load() > calls + 20; }));
    const std::array<uint64_t, 2> after = Skipped();
    const double most = std::chrono::duration<double>(Clock::now() - start).count();
    // Less the period the held switch itself delivered, one forgiven as jitter and one of jitter.
    EXPECT_GE(double(after[1] - before[1]), 0.3 * 48000 - 3 * 256);
    EXPECT_LE(double(after[1] - before[1]), most * 48000) << most << " s";
    EXPECT_GE(after[0], before[0] + 1);
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
}

// A lost server takes the connections with it: on the next server the ports get the default
// connections, not those an earlier reset remembered and the user has removed since.
TEST_F(AsioJackTest, APortOnANewServerGetsTheDefaultConnections)
{
    Start();
    {
        ProbeClient probe;
        ASSERT_NE(probe.Client(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return probe.Heard() == 0.5f; }));
        // A reset remembers out_1's connections, the probe's among them, and restores them.
        ASSERT_EQ(DrvAcquire(driver->id, 0), 0);
        Start();
        ASSERT_TRUE(WaitFor([&] { return Connected(probe.Client(), "NotaraLib:out_1", "notara-probe:in"); }));
        ASSERT_EQ(jack_disconnect(probe.Client(), "NotaraLib:out_1", "notara-probe:in"), 0);
    }
    server.Kill(SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return owner.resets.load() > 0; }));
    ASSERT_EQ(DrvAcquire(driver->id, 0), 0);
    DrvDestroy();
    ASSERT_TRUE(server.Restart()) << "jackd did not start again";
    ProbeClient probe;
    ASSERT_NE(probe.Client(), nullptr);
    FindDriver();
    Start();
    EXPECT_TRUE(WaitFor([&] { return Connected(probe.Client(), "NotaraLib:out_1", "system:playback_1"); }));
    EXPECT_FALSE(Connected(probe.Client(), "NotaraLib:out_1", "notara-probe:in"));
    ASSERT_EQ(DrvPrime(driver->id, 0), 0);
}

// The time since the lost server's last cycle is lost to the host, and read as it grows while
// no server answers the reset.
TEST_F(AsioJackTest, AServerThatGoesAwayAsksForAResetAndIsNotFoundAgain)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return engine.calls.load() > 0; }));
    const std::array<uint64_t, 2> before = Skipped();
    server.Kill(SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return owner.resets.load() > 0; }));
    EXPECT_EQ(DrvAcquire(driver->id, 0), 0);
    EXPECT_EQ(DrvAcquire(driver->id, 1), os::asio::kNotPresent);
    const std::array<uint64_t, 2> gone = Skipped();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::array<uint64_t, 2> later = Skipped();
    EXPECT_GE(gone[0], before[0] + 1);
    EXPECT_GE(double(later[1] - gone[1]), 0.2 * 48000 - 256);
    EXPECT_EQ(later[0], gone[0]);
}

} // namespace
