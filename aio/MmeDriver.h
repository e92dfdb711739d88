#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "aio/AudioDriver.h"
#include "os/wave/Wave.h"
#include "platform/pxl/Thread.h"
#include "platform/pxl/Win32Event.h"

class DriverManager;

// Plays through one waveOut device and optionally records from one waveIn device, with two
// 16-bit buffers per direction. A worker thread of its own waits for a played output buffer,
// converts the recorded input, calls the process callback and queues the refilled output.
// The worker allocates nothing and takes no lock: every buffer is made at Acquire.
class MmeDriver : public AudioDriver, public VT::PXL::Thread
{
public:
    explicit MmeDriver(uint32_t waveOutDevice);
    ~MmeDriver() override;

    int32_t Acquire(bool on) override;
    bool IsAcquired() const override { return acquired_; }
    int32_t Prime(bool on) override;
    bool IsPrimed() const override { return primed_; }
    void Run() override;

    const char* Name() const { return name_; }
    int32_t OutputChannels() const { return outChannels_; }
    int32_t InputChannels() const { return inChannels_; }
    int32_t OutputFrames() const { return outFrames_; }
    int32_t InputDevice() const { return inDevice_; }
    uint64_t OutputWakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }
    // True while every output buffer is queued to the device and the worker is not rendering:
    // none waits for the worker, and the device can take each of them.
    bool OutputsQueued() const;

private:
    static const PropertyHandlers kProperties[];

    void ReadName();
    void Probe();
    void ProbeInputChannels();
    void FreeBuffers();
    // Stops and closes, stores the value through `store`, then opens and restarts as before.
    template <class Store> int32_t Reacquire(Store store);
    void RefillOutputs();
    static void RefillOnDevice(void* driver);
    void ConvertInput(const int16_t* data);
    void ConvertOutput(int16_t* data);
    bool PortListWrite(const void* value, int32_t size, bool setActive, bool setEnabled);
    int32_t FullPortListSize() const;

    // Property handlers.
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
    static int32_t SetLatency(AudioDriver&, const void*, int32_t);
    static int32_t GetInLatency(AudioDriver&, void*, int32_t*);
    static int32_t SetInLatency(AudioDriver&, const void*, int32_t);
    static int32_t InfoBufferSize(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetBufferSize(AudioDriver&, void*, int32_t*);
    static int32_t SetBufferSize(AudioDriver&, const void*, int32_t);
    static int32_t GetInBufferSize(AudioDriver&, void*, int32_t*);
    static int32_t SetInBufferSize(AudioDriver&, const void*, int32_t);
    static int32_t InfoRateList(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetRateList(AudioDriver&, void*, int32_t*);
    static int32_t GetSampleRate(AudioDriver&, void*, int32_t*);
    static int32_t SetSampleRate(AudioDriver&, const void*, int32_t);
    static int32_t InfoInDeviceList(AudioDriver&, int32_t*, int32_t*);
    static int32_t GetInDeviceList(AudioDriver&, void*, int32_t*);
    static int32_t SetInDevice(AudioDriver&, const void*, int32_t);
    static int32_t GetActiveInDevice(AudioDriver&, void*, int32_t*);
    static int32_t GetDeviceDescription(AudioDriver&, void*, int32_t*);
    static int32_t GetPlayPosition(AudioDriver&, void*, int32_t*);
    static int32_t GetSkippedFrames(AudioDriver&, void*, int32_t*);

    uint32_t outDevice_;
    char name_[72] = {};
    int32_t inDevice_ = -1;
    char inName_[72] = "no device";
    int32_t rate_ = 44100;
    int32_t outFrames_ = 4096;
    int32_t inFrames_ = 4096;
    int32_t outChannels_ = 2;
    // The output device's sound system answered none of its format queries (it did not answer in
    // time, said once on stderr, or was not asked): it is not opened.
    bool outSilent_ = false;
    int32_t inChannels_ = 2;
    std::vector<double> rates_;

    struct WaveBuffer
    {
        os::wave::WaveHeader header;
        std::vector<int16_t> data;
    };
    WaveBuffer outBuffers_[2];
    WaveBuffer inBuffers_[2];
    std::atomic<int32_t> nextOut_{-1};
    int32_t nextIn_ = -1;
    std::vector<std::vector<float>> outFloats_;
    std::vector<std::vector<float>> inFloats_;
    std::vector<float*> outPointers_;
    std::vector<float*> inPointers_;
    std::vector<int32_t> outNumbers_;
    std::vector<int32_t> inNumbers_;
    std::vector<PortRecord> outPorts_;
    std::vector<PortRecord> inPorts_;

    os::wave::WaveOutHandle waveOut_ = nullptr;
    os::wave::WaveInHandle waveIn_ = nullptr;
    os::wave::WaveFormat format_;
    VT::PXL::Win32Event quit_;
    VT::PXL::Win32Event outDone_;
    VT::PXL::Win32Event inDone_;
    VT::PXL::Win32Event ended_;
    std::atomic<uint64_t> wakeUps_{0};
    std::atomic<bool> refilling_{false}; // the worker is inside RefillOutputs
    bool acquired_ = false;
    bool primed_ = false;
};

// Registers one MmeDriver per waveOut device, in device order (of the endpoint lists the caller
// enumerated).
void EnumerateMmeDrivers(DriverManager& manager);
