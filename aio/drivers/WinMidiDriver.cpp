#include "aio/drivers/WinMidiDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "aio/AudioEvent.h"
#include "aio/DriverErrors.h"
#include "aio/DriverManager.h"
#include "aio/EventRing.h"
#include "os/TimeGetTime.h"
#include "os/DeviceFamilies.h"
#include "platform/pxl/FatalError.h"

namespace {

constexpr uint32_t kDriverUserMessage = 0x4002;
constexpr uint8_t kActiveSensing = 0xFE;
constexpr const char* kDeviceName = "WinMidi";

// The MIDI output record the device manager sends: byte count (1..3), port, the bytes.
struct MidiOutRecord
{
    int32_t length;
    int32_t port;
    uint8_t bytes[4];
};

// The product name of a device, "Error" when its capabilities cannot be read.
void DeviceName(bool (*caps)(uint32_t, char (&)[32]), int32_t device, char (&name)[64])
{
    char product[32] = {};
    if (!caps(uint32_t(device), product))
        std::snprintf(product, sizeof product, "Error");
    std::snprintf(name, sizeof name, "%s", product);
}

} // namespace

// ---- MidiInPort ---------------------------------------------------------------------------------

MidiInPort::~MidiInPort()
{
    Open(false);
}

void MidiInPort::GetName(char (&name)[64]) const
{
    DeviceName(&os::MidiInGetDevCaps, device_, name);
}

void MidiInPort::MidiInProc(os::MidiInHandle handle, uint32_t message, void* instance, uintptr_t p1,
                            uintptr_t p2)
{
    auto* port = static_cast<MidiInPort*>(instance);
    switch (message) {
    case os::kMimOpen:
        port->openTime_.store(os::TimeGetTime(), std::memory_order_release);
        VT::PXL::DebugPrintf("\nMidi Open");
        break;
    case os::kMimClose: {
        VT::PXL::DebugPrintf("\nMidi Close");
        std::lock_guard lock(port->closeMutex_);
        port->closed_ = true;
        port->closeSignal_.notify_all();
        break;
    }
    case os::kMimData:
        port->dataSeen_.store(true, std::memory_order_release);
        if (p1 != kActiveSensing)
            port->OnShortMessage(uint32_t(p1), uint32_t(p2));
        break;
    case os::kMimLongData: {
        VT::PXL::DebugPrintf("\nMidi SysEx");
        auto* header = reinterpret_cast<os::MidiHeader*>(p1);
        port->OnSysexBytes(header->data, header->bytesRecorded);
        if (port->requeue_.load(std::memory_order_acquire)) {
            os::MidiInPrepareHeader(handle, header);
            os::MidiInAddBuffer(handle, header);
        }
        break;
    }
    case os::kMimLongError: {
        // A message cut short: what was collected of it is dropped, never joined to the next.
        VT::PXL::DebugPrintf("\nincomplete midi Message");
        port->DropSysex();
        auto* header = reinterpret_cast<os::MidiHeader*>(p1);
        if (header != nullptr && port->requeue_.load(std::memory_order_acquire)) {
            os::MidiInPrepareHeader(handle, header);
            os::MidiInAddBuffer(handle, header);
        }
        break;
    }
    default:
        VT::PXL::DebugPrintf("\nunknown Midi Message");
        break;
    }
}

void MidiInPort::CloseHandle()
{
    os::MidiInClose(handle_);
    std::unique_lock lock(closeMutex_);
    closeSignal_.wait_for(lock, std::chrono::milliseconds(5000), [&] { return closed_; });
    handle_ = nullptr;
}

int32_t MidiInPort::Open(bool on)
{
    if (on == open_)
        return 1;
    if (on) {
        for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
            dataSeen_.store(false, std::memory_order_release);
            closed_ = false;
            if (os::MidiInOpen(&handle_, uint32_t(device_), &MidiInProc, this) != 0) {
                handle_ = nullptr;
                return 0;
            }
            os::MidiInMessage(handle_, kDriverUserMessage, 0, 0);
            if (!dataSeen_.load(std::memory_order_acquire))
                break;
            // The device sent while opening: its state is unknown, so start again.
            os::MidiInReset(handle_);
            CloseHandle();
        }
        if (handle_ == nullptr)
            return 0;
        open_ = true;
        sysex_ = std::make_unique<uint8_t[]>(kSysexCapacity);
        sysexFill_ = 0;
        inSysex_ = false;
        headerData_ = std::make_unique<uint8_t[]>(size_t(kHeaderCount) * kHeaderBytes);
        for (int i = 0; i < kHeaderCount; ++i) {
            headers_[i] = os::MidiHeader{headerData_.get() + i * kHeaderBytes, uint32_t(kHeaderBytes), 0, 0};
            os::MidiInPrepareHeader(handle_, &headers_[i]);
            os::MidiInAddBuffer(handle_, &headers_[i]);
        }
        requeue_.store(true, std::memory_order_release);
        return os::MidiInStart(handle_) == 0 ? 1 : 0;
    }
    requeue_.store(false, std::memory_order_release);
    os::MidiInMessage(handle_, kDriverUserMessage, 0, 0);
    os::MidiInReset(handle_);
    os::MidiInStop(handle_);
    for (os::MidiHeader& header : headers_) {
        for (int i = 0; i < 100 && !(header.flags & os::kMidiHeaderDone); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        os::MidiInUnprepareHeader(handle_, &header);
    }
    CloseHandle();
    open_ = false;
    sysex_.reset();
    headerData_.reset();
    return 1;
}

void MidiInPort::OnShortMessage(uint32_t message, uint32_t stamp)
{
    const uint64_t opened = openTime_.load(std::memory_order_acquire);
    if (opened == 0)
        return;
    uint64_t t = opened + stamp;
    const uint64_t now = os::TimeGetTime();
    if (t > now)
        t = now;
    const uint8_t bytes[4] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16),
                              uint8_t(message >> 24)};
    owner_.DeliverShort(device_, bytes, 3, t);
}

void MidiInPort::OnSysexBytes(const uint8_t* data, uint32_t count)
{
    if (!sysex_)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        // A message start or another status inside a message ends it unfinished: what was
        // collected is dropped, so that no record joins two messages.
        if (inSysex_ && b >= 0x80 && b < 0xF8 && b != 0xF7)
            DropSysex();
        if (b == 0xF0)
            inSysex_ = true;
        if (inSysex_) {
            sysex_[size_t(sysexFill_++)] = b;
            if (sysexFill_ == kSysexCapacity) { // too long: dropped
                sysexFill_ = 0;
                inSysex_ = false;
            }
        }
        if (b == 0xF7 && inSysex_) {
            owner_.DeliverSysex(device_, sysex_.get(), sysexFill_);
            sysexFill_ = 0;
            inSysex_ = false;
        }
    }
}

void MidiInPort::DropSysex()
{
    sysexFill_ = 0;
    inSysex_ = false;
}

// ---- MidiOutPort --------------------------------------------------------------------------------

MidiOutPort::~MidiOutPort()
{
    Open(false);
}

void MidiOutPort::GetName(char (&name)[64]) const
{
    DeviceName(&os::MidiOutGetDevCaps, device_, name);
}

int32_t MidiOutPort::Open(bool on)
{
    if (on == IsOpen())
        return 1;
    if (!on) {
        os::MidiOutClose(handle_);
        handle_ = nullptr;
        return 1;
    }
    if (os::MidiOutOpen(&handle_, uint32_t(device_)) != 0) {
        handle_ = nullptr;
        return 0;
    }
    return 1;
}

void MidiOutPort::Send(const uint8_t* bytes, int32_t length)
{
    if (!IsOpen() || length < 1 || length > 3)
        return;
    uint32_t message = bytes[0];
    if (length >= 2)
        message |= uint32_t(bytes[1]) << 8;
    if (length == 3)
        message |= uint32_t(bytes[2]) << 16;
    os::MidiOutShortMsg(handle_, message);
}

// ---- WinMidiDriver ------------------------------------------------------------------------------

const AudioDriver::PropertyHandlers WinMidiDriver::kProperties[] = {
    {"DeviceName", InfoDeviceName, GetDeviceName, nullptr},
    {"PortDescription", InfoPortDescription, GetPortDescription, SetPortDescription},
};

WinMidiDriver::WinMidiDriver(MidiInputCallback* inputCallback) : AudioDriver(1), inputCallback_(inputCallback)
{
    RegisterProperties(kProperties, int(std::size(kProperties)));
}

WinMidiDriver::~WinMidiDriver()
{
    Acquire(false);
}

int32_t WinMidiDriver::Acquire(bool on)
{
    if (on && !acquired_) {
        const uint32_t ins = os::MidiInGetNumDevs();
        const uint32_t outs = os::MidiOutGetNumDevs();
        for (uint32_t i = 0; i < ins; ++i)
            inPorts_.push_back(std::make_unique<MidiInPort>(*this, int32_t(i)));
        for (uint32_t i = 0; i < outs; ++i)
            outPorts_.push_back(std::make_unique<MidiOutPort>(int32_t(i)));
        acquired_ = true;
    } else if (!on) {
        inPorts_.clear(); // each port closes itself
        outPorts_.clear();
        acquired_ = false;
    }
    return 0;
}

int32_t WinMidiDriver::Prime(bool on)
{
    primed_.store(on, std::memory_order_release);
    return 0;
}

int32_t WinMidiDriver::SendMidi(const void* record)
{
    if (record == nullptr)
        return 0;
    MidiOutRecord r;
    std::memcpy(&r, record, sizeof r);
    if (r.port >= 0 && r.port < OutputCount())
        outPorts_[size_t(r.port)]->Send(r.bytes, r.length);
    return 0;
}

void WinMidiDriver::DeliverShort(int32_t port, const uint8_t* data, int32_t length, uint64_t t)
{
    if (!primed_.load(std::memory_order_acquire) || ring == nullptr)
        return;
    if (length == 0) {
        VT::PXL::DebugPrintf("\n!!lost!!");
        return;
    }
    // Built here and copied into the ring: the audio thread may consume a ring cell and hand it
    // back before the callback has finished with it.
    AudioEvent event;
    event.length = 3;
    event.slot = port;
    std::memcpy(event.bytes, data, 3);
    event.time = t * 1000;
    event.kind = AudioEvent::kKindQueued;
    ring->Queue(event);
    if (MidiInputCallback callback = *inputCallback_)
        callback(&event, 0, context1, context2);
}

void WinMidiDriver::DeliverSysex(int32_t port, const uint8_t* data, int32_t length)
{
    if (!primed_.load(std::memory_order_acquire))
        return;
    MidiInputCallback callback = *inputCallback_;
    if (callback == nullptr)
        return;
    AudioEvent record;
    record.length = length;
    record.slot = port;
    record.longBytes = data;
    callback(&record, 0, context1, context2);
}

int32_t WinMidiDriver::InfoDeviceName(AudioDriver&, int32_t* size, int32_t* kind)
{
    *size = int32_t(std::strlen(kDeviceName)) + 1;
    *kind = 0;
    return 0;
}

int32_t WinMidiDriver::GetDeviceName(AudioDriver&, void* buffer, int32_t* size)
{
    if (!buffer || *size <= 0)
        return kDrvErrNotAvailable;
    const int32_t length = int32_t(std::strlen(kDeviceName));
    const int32_t n = std::min(length, *size - 1);
    std::memcpy(buffer, kDeviceName, size_t(n));
    static_cast<char*>(buffer)[n] = 0;
    *size = n;
    return 0;
}

int32_t WinMidiDriver::FullPortListSize() const
{
    return 4 + kPortListEntrySize * (InputCount() + OutputCount());
}

int32_t WinMidiDriver::InfoPortDescription(AudioDriver& d, int32_t* size, int32_t* kind)
{
    *size = Self(d).FullPortListSize();
    *kind = 1;
    return 0;
}

int32_t WinMidiDriver::GetPortDescription(AudioDriver& d, void* buffer, int32_t* size)
{
    WinMidiDriver& m = Self(d);
    if (!buffer || *size < 4)
        return kDrvErrNotAvailable;
    char* out = static_cast<char*>(buffer);
    const int32_t count = std::min(m.InputCount() + m.OutputCount(), (*size - 4) / kPortRecordStride);
    std::memcpy(out, &count, 4);
    for (int32_t i = 0; i < count; ++i) {
        const bool output = i >= m.InputCount();
        const int32_t index = output ? i - m.InputCount() : i;
        PortRecord r{};
        r.index = index;
        r.direction = output ? 1 : 0;
        const bool open = output ? m.outPorts_[size_t(index)]->IsOpen() : m.inPorts_[size_t(index)]->IsOpen();
        r.active = r.enabled = open ? 1 : 0;
        if (output)
            m.outPorts_[size_t(index)]->GetName(r.name);
        else
            m.inPorts_[size_t(index)]->GetName(r.name);
        std::memcpy(out + 4 + kPortRecordStride * i, &r, sizeof r);
    }
    return 0;
}

int32_t WinMidiDriver::SetPortDescription(AudioDriver& d, const void* value, int32_t size)
{
    WinMidiDriver& m = Self(d);
    if (!value || size < 4)
        return kDrvErrNotAvailable;
    const char* in = static_cast<const char*>(value);
    int32_t count = 0;
    std::memcpy(&count, in, 4);
    count = std::min(count, (size - 4) / kPortRecordStride);
    for (int32_t i = 0; i < count; ++i) {
        PortRecord r;
        std::memcpy(&r, in + 4 + kPortRecordStride * i, sizeof r);
        int32_t opened = 1;
        if (r.direction == 0 && r.index >= 0 && r.index < m.InputCount())
            opened = m.inPorts_[size_t(r.index)]->Open(r.active != 0);
        else if (r.direction != 0 && r.index >= 0 && r.index < m.OutputCount())
            opened = m.outPorts_[size_t(r.index)]->Open(r.active != 0);
        if (opened == 0)
            return kDrvErrUnknownDevice;
    }
    return 0;
}

void EnumerateWinMidiDriver(DriverManager& manager)
{
    if (!os::IsDeviceFamilyEnabled(os::DeviceFamily::MidiAlsa)
        && !os::IsDeviceFamilyEnabled(os::DeviceFamily::MidiLoopback))
        return;
    auto* driver = new WinMidiDriver(&manager.midiInputCallback);
    manager.Register(driver);
    manager.midiDriver = driver;
}
