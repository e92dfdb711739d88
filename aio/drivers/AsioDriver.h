#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "aio/AudioDriver.h"
#include "aio/SampleConverter.h"
#include "aio/drivers/LostTimeMeter.h"
#include "os/asio/Asio.h"

class DriverManager;

// One ASIO-style driver seen from the host side: loads it, creates its double buffers, receives
// its callbacks and runs a small state machine on its buffer-switch thread (the audio thread).
// The state is an atomic: the GUI thread stores a new one (start, stop, enable change) and the
// next buffer switch acts on it; no lock is taken.
class AsioDevice
{
public:
    enum class State : int32_t { None, Idle, Starting, Running, Stopping };
    static constexpr int32_t kMaxChannels = 32;

    AsioDevice(const char* name, void* systemReference);
    virtual ~AsioDevice();
    AsioDevice(const AsioDevice&) = delete;
    AsioDevice& operator=(const AsioDevice&) = delete;

    int32_t Open();
    int32_t Close();
    int32_t Start();
    int32_t Stop();
    bool IsOpen() const { return open_; }
    bool IsRunning() const { return running_; }
    State CurrentState() const { return state_.load(std::memory_order_acquire); }
    int32_t Inputs() const { return inputs_; }
    int32_t Outputs() const { return outputs_; }
    // Bytes per sample of a direction's type, 0 when the type has none.
    static int32_t WidthOfType(int32_t type);

    // The device whose driver is loaded, or null; the static callbacks act on it alone.
    static AsioDevice* Current();
    // The ASIO callbacks, public so that tests reach them as a driver would.
    static void BufferSwitch(int32_t index, bool direct);
    static void* BufferSwitchTimeInfo(void* timeInfo, int32_t index, bool direct);
    static void SampleRateDidChange(double rate);
    static int32_t AsioMessage(int32_t selector, int32_t value, void* message, double* opt);

protected:
    // The enabled channels' buffers of one half; runs on the buffer-switch thread.
    virtual void OnBufferSwitch(void* const* inputs, int32_t inputCount,
                                const int32_t* inputNumbers, void* const* outputs,
                                int32_t outputCount, const int32_t* outputNumbers) = 0;
    void SetState(State state) { state_.store(state, std::memory_order_release); }
    int32_t ReadChannelTypes();

    char name_[33] = {};
    void* systemReference_;
    bool open_ = false;
    bool running_ = false;
    bool inputMonitor_ = false;
    int32_t inputs_ = 0;
    int32_t outputs_ = 0;
    int32_t inputType_ = -1;
    int32_t outputType_ = -1;
    int32_t inputWidth_ = 0;
    int32_t outputWidth_ = 0;
    int32_t preferred_ = 0;
    int32_t knownRate_ = 0;
    // Bit 0 active (gets a buffer at start), bit 1 enabled (exchanged), bit 2 input, bit 3 output.
    std::atomic<int32_t> inFlags_[kMaxChannels];
    std::atomic<int32_t> outFlags_[kMaxChannels];
    DriverOwner* deviceOwner_ = nullptr;
    // The real time the switches lost, when the driver's switches keep to real time (`clocked_`,
    // as of the last open; `measured_` once any open was).
    LostTimeMeter lostTime_;
    std::atomic<bool> clocked_{false};
    bool measured_ = false;

private:
    void HandleSwitch(int32_t index);
    void NoteSwitch();
    void ZeroOutputs(int32_t index);

    std::vector<os::asio::BufferInfo> entries_;
    int32_t entryCount_ = 0;
    void* inLists_[2][kMaxChannels] = {};
    void* outLists_[2][kMaxChannels] = {};
    int32_t inNumbers_[kMaxChannels] = {};
    int32_t outNumbers_[kMaxChannels] = {};
    int32_t enabledIn_ = 0;
    int32_t enabledOut_ = 0;
    int32_t inBytes_ = 0;
    int32_t outBytes_ = 0;
    int32_t switchRate_ = 0; // the driver's rate at the start, for the lost time
    os::asio::Callbacks callbacks_;
    std::atomic<State> state_{State::None};
};

class AsioDriver : public AudioDriver, public AsioDevice
{
public:
    AsioDriver(const char* name, void* systemReference);
    ~AsioDriver() override;

    int32_t Acquire(bool on) override;
    bool IsAcquired() const override { return IsOpen(); }
    int32_t Prime(bool on) override;
    bool IsPrimed() const override { return IsRunning(); }
    int32_t SetOwner(DriverOwner* newOwner) override;

    int32_t SetSampleRate(int32_t rate);
    // Whether a kernel exchanges each direction's data (false for types without one).
    bool ExchangesInput() const { return inKernel_; }
    bool ExchangesOutput() const { return outKernel_; }

    // The last positive output latency any ASIO driver reported.
    static void ResetLastLatency();

protected:
    void OnBufferSwitch(void* const* inputs, int32_t inputCount, const int32_t* inputNumbers,
                        void* const* outputs, int32_t outputCount,
                        const int32_t* outputNumbers) override;

private:
    static const PropertyHandlers kProperties[];
    bool ConfigureConverter(SampleConverter& converter, int32_t type, bool input);
    void FreeBuffers();
    std::vector<PortRecord> Ports(bool input) const;
    int32_t StoreFlags(const void* value, int32_t size, bool active, bool enabled);

    static int32_t InfoDeviceName(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetDeviceName(AudioDriver&, void*, int32_t*);
    static int32_t InfoPortDescription(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetPortDescription(AudioDriver&, void*, int32_t*);
    static int32_t SetPortDescription(AudioDriver&, const void*, int32_t);
    static int32_t InfoStreamDescription(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetStreamDescription(AudioDriver&, void*, int32_t*);
    static int32_t InfoPortFlag(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetPortFlag(AudioDriver&, void*, int32_t*);
    static int32_t SetEnableAudioPort(AudioDriver&, const void*, int32_t);
    static int32_t SetActiveAudioPort(AudioDriver&, const void*, int32_t);
    static int32_t InfoLatency(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetLatency(AudioDriver&, void*, int32_t*);
    static int32_t InfoBufferSize(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetBufferSize(AudioDriver&, void*, int32_t*);
    static int32_t InfoRateList(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetRateList(AudioDriver&, void*, int32_t*);
    static int32_t GetSampleRate(AudioDriver&, void*, int32_t*);
    static int32_t SetSampleRateProperty(AudioDriver&, const void*, int32_t);
    static int32_t InfoClockList(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetClockList(AudioDriver&, void*, int32_t*);
    static int32_t InfoClock(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetClock(AudioDriver&, void*, int32_t*);
    static int32_t SetClock(AudioDriver&, const void*, int32_t);
    static int32_t InfoControlPanel(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetControlPanel(AudioDriver&, void*, int32_t*);
    static int32_t GetDeviceDescription(AudioDriver&, void*, int32_t*);
    static int32_t GetSkippedFrames(AudioDriver&, void*, int32_t*);

    int32_t requestedRate_ = 44100;
    SampleConverter inConverter_;
    SampleConverter outConverter_;
    bool inKernel_ = false;
    bool outKernel_ = false;
    std::vector<std::vector<float>> inFloats_;
    std::vector<std::vector<float>> outFloats_;
    std::vector<float*> inPointers_;
    std::vector<float*> outPointers_;
    std::vector<int32_t> inBlockNumbers_;
    std::vector<int32_t> outBlockNumbers_;
};

// Registers one AsioDriver per listed ASIO-style driver; the first becomes the default device.
void EnumerateAsioDrivers(DriverManager& manager);
