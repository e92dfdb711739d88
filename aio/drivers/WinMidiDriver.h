#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "aio/AudioDriver.h"
#include "os/midi/Midi.h"

class DriverManager;
class WinMidiDriver;

// One MIDI input device. Its callbacks run on the process's MIDI input thread.
class MidiInPort
{
public:
    static constexpr int32_t kSysexCapacity = 0x8000;
    static constexpr int32_t kHeaderCount = 3;
    static constexpr int32_t kHeaderBytes = 512;
    static constexpr int32_t kOpenAttempts = 10;

    MidiInPort(WinMidiDriver& owner, int32_t device) : owner_(owner), device_(device) {}
    virtual ~MidiInPort();
    MidiInPort(const MidiInPort&) = delete;
    MidiInPort& operator=(const MidiInPort&) = delete;

    // 1 success, 0 failure. A device that sends while being opened is tried again, ten times
    // in all.
    virtual int32_t Open(bool on);
    virtual bool IsOpen() const { return open_; }
    virtual void GetName(char (&name)[64]) const;

    // The input thread: a message word and its stamp in ms since the port started.
    void OnShortMessage(uint32_t message, uint32_t stamp);
    // The input thread: bytes of a SysEx header. Messages of 32768 bytes or more are dropped, and
    // so is a message cut short (by a status byte, or by a long error of the device).
    void OnSysexBytes(const uint8_t* data, uint32_t count);
    // The input thread: drops the message being collected.
    void DropSysex();

private:
    static void MidiInProc(os::MidiInHandle handle, uint32_t message, void* instance, uintptr_t p1,
                           uintptr_t p2);
    void CloseHandle();

    WinMidiDriver& owner_;
    int32_t device_;
    bool open_ = false;
    std::atomic<bool> dataSeen_{false};
    std::atomic<uint64_t> openTime_{0};
    std::atomic<bool> requeue_{false};
    os::MidiInHandle handle_ = nullptr;
    os::MidiHeader headers_[kHeaderCount];
    std::unique_ptr<uint8_t[]> headerData_;
    std::unique_ptr<uint8_t[]> sysex_; // the input thread only while open
    int32_t sysexFill_ = 0;
    bool inSysex_ = false;
    std::mutex closeMutex_;
    std::condition_variable closeSignal_;
    bool closed_ = false;
};

// One MIDI output device.
class MidiOutPort
{
public:
    explicit MidiOutPort(int32_t device) : device_(device) {}
    virtual ~MidiOutPort();
    MidiOutPort(const MidiOutPort&) = delete;
    MidiOutPort& operator=(const MidiOutPort&) = delete;

    virtual int32_t Open(bool on);
    virtual bool IsOpen() const { return handle_ != nullptr; }
    virtual void GetName(char (&name)[64]) const;
    // Lengths 1 to 3 become one message word; any other length sends nothing.
    void Send(const uint8_t* bytes, int32_t length);

private:
    int32_t device_;
    os::MidiOutHandle handle_ = nullptr;
};

// The one MIDI driver: every MIDI input and output device as a port of the device "WinMidi".
// Short input messages are stamped, queued in the event ring and handed to the MIDI input
// callback; SysEx input is assembled per port and handed to the callback.
class WinMidiDriver : public AudioDriver
{
public:
    explicit WinMidiDriver(MidiInputCallback* inputCallback);
    ~WinMidiDriver() override;

    int32_t SendMidi(const void* record) override;
    int32_t Acquire(bool on) override;
    bool IsAcquired() const override { return acquired_; }
    int32_t Prime(bool on) override;
    bool IsPrimed() const override { return primed_.load(std::memory_order_acquire); }

    // The input thread. t is in milliseconds on the multimedia clock.
    void DeliverShort(int32_t port, const uint8_t* data, int32_t length, uint64_t t);
    void DeliverSysex(int32_t port, const uint8_t* data, int32_t length);

    int32_t InputCount() const { return int32_t(inPorts_.size()); }
    int32_t OutputCount() const { return int32_t(outPorts_.size()); }

private:
    static const PropertyHandlers kProperties[];
    static WinMidiDriver& Self(AudioDriver& d) { return static_cast<WinMidiDriver&>(d); }
    static int32_t InfoDeviceName(AudioDriver& d, int32_t* size, int32_t* kind);
    static int32_t GetDeviceName(AudioDriver& d, void* buffer, int32_t* size);
    static int32_t InfoPortDescription(AudioDriver& d, int32_t* size, int32_t* kind);
    static int32_t GetPortDescription(AudioDriver& d, void* buffer, int32_t* size);
    static int32_t SetPortDescription(AudioDriver& d, const void* value, int32_t size);
    int32_t FullPortListSize() const;

    MidiInputCallback* inputCallback_;
    bool acquired_ = false;
    std::atomic<bool> primed_{false};
    std::vector<std::unique_ptr<MidiInPort>> inPorts_;
    std::vector<std::unique_ptr<MidiOutPort>> outPorts_;
};

// Registers the MIDI driver with the manager and makes it the manager's MIDI driver.
void EnumerateWinMidiDriver(DriverManager& manager);
