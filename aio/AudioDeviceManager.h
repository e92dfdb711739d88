#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "aio/AudioDriver.h"
#include "aio/AudioEngine.h"
#include "aio/AudioEvent.h"
#include "aio/MidiClockTracker.h"
#include "aio/StreamBlock.h"

class DeviceOwner;
struct EventRing;

// The device side of the audio library: creates the driver layer, opens the device named in
// the preferences ("QK ..." keys), routes each block's buffers to the engine, reads the block's
// queued events out of the event ring and answers the Audio Setup dialog's questions.
//
// Threads: the device operations run on the GUI thread; OnAudioBlock, RouteBlock,
// GetRingEvent, ProcessMidiClock and RewindRing on the driver's audio thread; QueueEvent on any
// thread (the ring takes any number of writers).
class AudioDeviceManager : public AudioEngine
{
public:
    static constexpr int kChannels = 32;

    explicit AudioDeviceManager(AudioHost* host);
    ~AudioDeviceManager() override;

    // ---- engine operations the device manager supplies
    bool IsChannelDisabled(bool isOutput, int32_t channel) const override;
    bool IsRunning() override;
    int32_t GetRingEvent(int32_t frame, MidiMessage* out, int32_t kind, int32_t* next) override;
    void RewindRing() override;
    void GetTimeInfo(TimeInfo& info) override;
    const int32_t* GetInputPortMap() const { return currentInputPorts_; }
    const int32_t* GetOutputPortMap() const { return currentOutputPorts_; }
    virtual int32_t Init(void* systemReference);
    virtual int32_t Stop();
    virtual void SendMidiOut(const MidiMessage& message);
    virtual void SetChannelDisabled(bool isOutput, int32_t channel, bool flag);
    // 1 when the saved device was opened and started. On the render clock a saved device that
    // is not listed (or none) is played by the null output kRenderStandIn, which is not stored;
    // so is the null output a first start plays when no device of the machine would (said once).
    virtual int32_t RestoreDevice();
    static constexpr const char* kRenderStandIn = "MME Null Output";
    // -1 without an open audio device (nothing written), else 0.
    virtual int32_t WritePreferences();

    // ---- devices and properties (GUI thread)
    int32_t ListAudioDevices(std::vector<int32_t>& list);
    int32_t ListMidiDevices(std::vector<int32_t>& list);
    int32_t GetDeviceName(int32_t device, std::string& name);
    int32_t GetDeviceDescription(int32_t device);
    int32_t GetPortCount(int32_t device, bool isOutput);
    int32_t GetPortName(int32_t device, bool isOutput, int32_t n, std::string& name);
    int32_t SetPortDescription(int32_t device, int32_t port, bool isOutput, bool enabled, bool active);
    int32_t SetPortActive(int32_t device, int32_t port, bool isOutput, bool on);
    int32_t SetPortEnabled(int32_t device, int32_t port, bool isOutput, bool on);
    bool HasControlPanel(int32_t device);
    bool SupportsControlPanel(int32_t device);
    bool SupportsBufferSize(int32_t device);
    int32_t IsLatencyWritable(int32_t device, bool* flag);
    int32_t IsInputLatencyWritable(int32_t device, bool* flag);
    int32_t GetSampleRateList(int32_t device, std::vector<int32_t>& rates);
    int32_t GetLatencyRange(int32_t device, int32_t* minimum, int32_t* maximum);
    int32_t GetInputLatencyRange(int32_t device, int32_t* minimum, int32_t* maximum);
    int32_t GetInputDeviceList(int32_t device, std::vector<DeviceListEntry>& list);
    int32_t GetActiveInputDevice(int32_t device, DeviceListEntry* entry);
    int32_t SetInputDevice(int32_t device, const DeviceListEntry& entry);
    using AudioEngine::GetDeviceSampleRate;
    int32_t GetDeviceSampleRate(int32_t device);
    int32_t SetDeviceSampleRate(int32_t device, int32_t rate);
    int32_t GetDeviceLatency(int32_t device);
    int32_t GetDeviceInputLatency(int32_t device);
    int32_t GetDeviceBufferSize(int32_t device);
    int32_t SetDeviceLatency(int32_t device, int32_t ms);
    int32_t GetLatency() const { return latency_; }
    // How often the open output fell behind real time so far that it restarted its clock, and
    // the frames it skipped then (only the null device does); zeros when the driver does not say.
    // `gone`: how many of those times were a reset that found the device no longer there.
    struct SkippedOutput
    {
        uint64_t restarts = 0;
        uint64_t frames = 0;
        uint64_t gone = 0;
    };
    SkippedOutput GetSkippedOutput();
    int32_t SetDeviceInputLatency(int32_t device, int32_t ms);
    int32_t AcquireDevice(int32_t device, bool open);
    // True when the driver started (or stopped) streaming.
    bool PrimeDevice(int32_t device, bool start);
    void ApplyChannelMap(int32_t device, const int32_t* channels, int32_t count, bool isOutput);
    int32_t ApplyMidiPorts(int32_t midiDevice, const int32_t* flags, int32_t count, bool isOutput);
    int32_t GetDefaultDevice();
    // Any thread. Dropped before the first block (no ring known) and when the ring is full.
    void QueueEvent(const AudioEvent& event);

    // ---- the take's clock
    // While a recording runs in real time its frames are the song's clock: from the block it
    // begins with, a queued song event (AudioEvent::onTakeClock) lands at the frame its time
    // gives at the device's rate counted from the take's start, however the device asks for its
    // periods (in bursts, late, or slower than real time). A song event whose frame the device
    // has not reached waits for it, so the take keeps the spacing the events were sent with, but
    // never more than kTakeHoldMs past the frame the block's own clock gives it (a sound server
    // that takes nothing for 2 s after each time it fell behind leaves the take seconds behind
    // real time on a busy machine); one whose frame is past lands at the start of the block, as
    // before. A live event (a MIDI input, the
    // keyboard panel) follows the block's clock and is never held by the take's. A device that
    // was stopped and started again (a reset) lost the time between: the take's clock counts
    // the frames it lacks then as lost and goes on from the real time of the first block after
    // it. Audio thread: the block being processed is the take's first; the take starts at
    // `startUs` (the recording's start, on the events' clock) or at that block's own start when
    // that is earlier (the device was already running). A device that took no audio for a while
    // after `startUs` (a sound server that asks late at the start) gives a block that starts
    // later: the take's clock counts the frames of that time before it, and the answer is their
    // count, which the take begins with as silence (nothing played then), so that the take's
    // frames keep the times from its start. 0 otherwise.
    static constexpr int64_t kTakeHoldMs = 20000;
    uint64_t AnchorTakeClock(uint64_t startUs);
    // Any thread: true with the take's start (microseconds on the events' clock) and the frames
    // its clock counted lost to a device's restart, while the take's clock runs.
    bool GetTakeClockStart(uint64_t* startUs, uint64_t* lostFrames = nullptr) const;
    // GUI thread, once the recorder takes no more blocks: the events follow the device's blocks
    // again.
    void EndTakeClock() { takeClock_.store(false, std::memory_order_release); }

    // ---- state
    int32_t GetAudioDevice() const { return audioDevice_; }
    int32_t GetMidiDevice() const { return midiDevice_; }
    int32_t GetInstanceNumber() const { return instance_; }
    const int32_t* OutputChannelMap() const { return outputMap_; }
    const int32_t* InputChannelMap() const { return inputMap_; }
    const int32_t* MidiInPorts() const { return midiInPorts_; }
    const int32_t* MidiOutPorts() const { return midiOutPorts_; }
    const std::vector<int32_t>& AudioDevices() const { return audioDevices_; }
    uint32_t GetSampleCounter() const { return sampleCounter_; }
    EventRing* GetEventRing() const { return ring_.load(std::memory_order_acquire); }
    DeviceOwner* GetDeviceOwner() const { return owner_; }
    // The preference key of a setting for this instance: "QK Name" or "QK 1 Name".
    std::string PreferenceKey(const char* name) const;

    // The process callback installed in the drivers (audio thread).
    static int32_t OnAudioBlock(StreamBlock* block, int32_t reserved, void* context1, void* context2);
    // The MIDI input callback (MIDI input thread).
    static int32_t OnMidiInput(void* event, int32_t reserved, void* context1, void* context2);

    // Tests: the instance number the next device manager takes.
    static void SetNextInstanceNumber(int32_t number);
    // Off for a run that plays through no device (the host's "info"): the managers made while it
    // is off open no audio or MIDI device, store no default device and say nothing of the stored
    // one. The device lists are still made (from the families the caller left on).
    static void SetOpensDevices(bool on);
    static bool OpensDevices();

protected:
    void ProcessMidiClock(int32_t frames);
    void RestartTakeClock();
    void RouteBlock(const StreamBlock& block);

private:
    int32_t ReadPrefInt(const char* name, int32_t defaultValue);
    std::string ReadPrefString(const char* name, bool* found = nullptr);
    void WritePrefInt(const char* name, int32_t value);
    void WritePrefString(const char* name, const char* value);
    int32_t GetIntProperty(const char* name, int32_t device, int32_t fallback);
    void SeedDefaultDevice();
    int32_t OpenStoredDevice();

    int32_t audioDevice_ = -1;
    int32_t midiDevice_ = -1;
    std::vector<int32_t> audioDevices_;
    std::vector<int32_t> midiDevices_;
    int32_t inputMap_[kChannels];
    int32_t outputMap_[kChannels];
    int32_t midiInPorts_[kChannels] = {};
    int32_t midiOutPorts_[kChannels] = {};
    uint8_t outputDisabled_[kChannels] = {};
    uint8_t inputDisabled_[kChannels] = {};
    int32_t currentInputPorts_[kChannels] = {};
    int32_t currentOutputPorts_[kChannels] = {};
    uint32_t sampleCounter_ = 0;
    // The take's clock: its start (microseconds), written by the audio thread before it raises
    // takeClock_; the frames of its clock before the current block (the blocks it took and the
    // frames lost to a restart: audio thread only), the lost ones (read by the stop), and the
    // mark of a device primed since the last block (a restart).
    std::atomic<bool> takeClock_{false};
    std::atomic<uint64_t> takeStartUs_{0};
    uint64_t takeFrames_ = 0;
    std::atomic<uint64_t> takeLostFrames_{0};
    std::atomic<bool> primed_{false};
    std::atomic<EventRing*> ring_{nullptr};
    int32_t blockFrames_ = 0;
    std::size_t readAtBlockStart_ = 0;
    int32_t latency_ = 10;
    MidiClockTracker tracker_;
    int32_t instance_;
    DeviceOwner* owner_ = nullptr;
    // The stored device last reported absent: each absent name is told once.
    std::string reportedAbsent_;
    // The device a first start opens without storing it (the null output while no device of the
    // machine plays).
    std::string unseededDevice_;
    // The device a first start found playing its format, stored once it has started.
    std::string seedCandidate_;
    // The open device stands in for one the store names or would name (the render clock's, or the
    // first start's null output): what it runs with is not stored, until a device is chosen in
    // the Audio Setup dialog.
    bool standIn_ = false;
};

// Whether any device manager's Init has run without its Stop (the callbacks' running flag).
bool IsAudioLibraryRunning();
