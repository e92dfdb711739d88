#pragma once
// An ASIO-style host interface: a list of drivers, a loader, and calls that mirror the ASIO host
// functions one for one. Two drivers exist: "JACK", a client of a running JACK server (its
// process thread is the audio thread), and "ASIO Test", a scripted double whose callbacks the
// test calls itself. The calls act on the driver loaded last.
//
// Results: 0 success; kNotPresent when no driver is loaded or its server went away; kRefused
// for anything else the driver refuses.

#include <cstdint>
#include <string>
#include <vector>

namespace os::asio {

constexpr int32_t kOk = 0;
constexpr int32_t kNotPresent = -1000;
constexpr int32_t kRefused = -998;

// Sample types.
enum SampleType : int32_t {
    kInt16MSB = 0,
    kInt24MSB = 1,
    kInt32MSB = 2,
    kFloat32MSB = 3,
    kFloat64MSB = 4,
    kInt16LSB = 16,
    kInt24LSB = 17,
    kInt32LSB = 18,
    kFloat32LSB = 19,
    kFloat64LSB = 20,
    kInt32LSB16 = 24,
    kInt32LSB24 = 27,
};

// asioMessage selectors.
constexpr int32_t kSelectorSupported = 1;
constexpr int32_t kEngineVersion = 2;
constexpr int32_t kResetRequest = 3;
constexpr int32_t kBufferSizeChange = 4;
constexpr int32_t kResyncRequest = 5;
constexpr int32_t kLatenciesChanged = 6;
constexpr int32_t kSupportsTimeInfo = 7;
constexpr int32_t kSupportsTimeCode = 8;
constexpr int32_t kMmcCommand = 9;
constexpr int32_t kSupportsInputMonitor = 10;
// AsioFuture selector.
constexpr int32_t kSetInputMonitor = 0x23111961;

struct ChannelInfo
{
    int32_t channel = 0; // in
    bool isInput = false; // in
    bool isActive = false;
    int32_t group = 0;
    int32_t type = kFloat32LSB;
    char name[32] = {};
};

struct BufferInfo
{
    bool isInput = false;
    int32_t channel = 0;
    void* buffers[2] = {nullptr, nullptr};
};

struct Callbacks
{
    void (*bufferSwitch)(int32_t index, bool direct) = nullptr;
    void (*sampleRateDidChange)(double rate) = nullptr;
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt) = nullptr;
    void* (*bufferSwitchTimeInfo)(void* timeInfo, int32_t index, bool direct) = nullptr;
};

struct ClockSource
{
    int32_t index = 0;
    int32_t channel = -1;
    int32_t group = -1;
    bool isCurrent = false;
    char name[32] = {};
};

struct InputMonitor
{
    int32_t input = -1;
    int32_t output = 0;
    int32_t gain = 0;
    bool state = false;
    int32_t pan = 0;
};

// ---- Driver list and loader --------------------------------------------------------------

// The entry of a JACK whose client did not open within the time limit (2 s; a line on stderr
// says why): loading it opens the JACK driver, which asks again.
constexpr const char* kJackSilentName = "JACK (not answering)";

// The drivers present now, in order: "JACK" when a server answers (kJackSilentName when the
// question is not answered in time), then "ASIO Test" when its family is on.
std::vector<std::string> ListDrivers();
// Loads a driver by name (the previous one is removed first). kNotPresent when it is not listed.
int32_t LoadDriver(const char* name);
void RemoveCurrentDriver();

// ---- Host calls (on the loaded driver) -----------------------------------------------------

int32_t AsioInit(void* systemReference);
int32_t AsioExit();
int32_t AsioGetChannels(int32_t* inputs, int32_t* outputs);
int32_t AsioGetChannelInfo(ChannelInfo* info);
int32_t AsioGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                          int32_t* granularity);
int32_t AsioCreateBuffers(BufferInfo* infos, int32_t count, int32_t frames,
                          const Callbacks* callbacks);
int32_t AsioDisposeBuffers();
int32_t AsioStart();
int32_t AsioStop();
int32_t AsioOutputReady();
int32_t AsioGetLatencies(int32_t* input, int32_t* output);
int32_t AsioCanSampleRate(double rate);
int32_t AsioGetSampleRate(double* rate);
int32_t AsioSetSampleRate(double rate);
int32_t AsioGetClockSources(ClockSource* sources, int32_t* count);
int32_t AsioSetClockSource(int32_t index);
int32_t AsioControlPanel();
int32_t AsioFuture(int32_t selector, void* options);
// Whether the loaded driver takes the start-and-stop round that follows its opening. "JACK" does
// not: its channels are ports other clients connect to, and the round would publish a port for
// every channel and take most of them away again before the stored channels are applied.
bool WantsStartRoundAtOpen();
// Whether the loaded driver's buffer switches keep to real time, so that time they lose can be
// measured against SwitchClockNow: JACK's do (its process thread runs on the server's clock);
// the double's do once a test sets their clock.
bool SwitchesKeepRealTime();
// The clock buffer switches are measured against, in nanoseconds: the monotonic clock (the one
// a host times its song by), or the test's clock once set. Safe on the audio thread.
int64_t SwitchClockNow();

// Tests: what opens a JACK client for the probe and the driver, and what closes one the probe
// opened or that was opened too late (both null: libjack's own). An open that never returns
// stands for a JACK that does not answer: where it waits says what holds it up.
using JackClientOpen = void* (*)();
using JackClientClose = void (*)(void* client);
void SetJackClientCalls(JackClientOpen open, JackClientClose close);
// Tests: the folder taken for JACK's metadata store (null: the user's, /dev/shm/jack_db-<uid>).
void SetJackStoreFolder(const char* folder);

// ---- The scripted double ("ASIO Test") -----------------------------------------------------

struct TestDriverSetup
{
    int32_t inputs = 2;
    int32_t outputs = 2;
    int32_t inputType = kFloat32LSB;
    int32_t outputType = kFloat32LSB;
    // Per-channel types when not empty (index = channel), else the direction's type.
    std::vector<int32_t> inputTypes;
    std::vector<int32_t> outputTypes;
    std::vector<double> rates = {44100.0, 48000.0};
    double rate = 44100.0;
    int32_t inputLatency = 256;
    int32_t outputLatency = 256;
    int32_t bufferSize = 256;
};

// Applies to the next load of "ASIO Test"; resets the control-panel count.
void SetTestDriverSetup(const TestDriverSetup& setup);
// The clock SwitchClockNow reads from now on, in nanoseconds, which also makes the double's
// switches keep to real time; -1: the monotonic clock again, the double's switches keep none.
void SetTestSwitchClock(int64_t ns);
// Changes the reported latencies of the loaded double at once.
void SetTestDriverLatencies(int32_t input, int32_t output);

// What the double was last given, for the test to drive it.
struct TestDriverState
{
    bool loaded = false;
    bool initialised = false;
    bool started = false;
    std::vector<BufferInfo> buffers;
    int32_t frames = 0;
    Callbacks callbacks;
    int32_t outputReadyCalls = 0;
    int32_t controlPanelCalls = 0; // since the last SetTestDriverSetup

    int32_t inputMonitorCalls = 0;
    double rate = 0.0;
};
TestDriverState GetTestDriverState();

} // namespace os::asio
