#include "aio/drivers/AsioDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aio/DriverErrors.h"
#include "aio/DriverManager.h"
#include "aio/DriverOwner.h"
#include "aio/DriverProperties.h"
#include "aio/EventRing.h"
#include "os/TimeGetTime.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/PerfTimer.h"

#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

namespace {

constinit std::atomic<AsioDevice*> g_current{nullptr};
constinit std::atomic<int32_t> g_lastLatency{0};
constexpr int32_t kProbeRates[] = {11025, 22050, 44100, 48000, 88200, 96000};
constexpr int32_t kMaxClocks = 32;

AsioDriver& Self(AudioDriver& d)
{
    return static_cast<AsioDriver&>(d);
}

} // namespace

void EnumerateAsioDrivers(DriverManager& manager)
{
    for (const std::string& name : os::asio::ListDrivers()) {
        auto* driver = new AsioDriver(name.c_str(), manager.systemReference);
        manager.Register(driver);
        // A JACK that did not answer is listed so that choosing it asks again, never as the default.
        if (manager.defaultDevice == 0 && name != os::asio::kJackSilentName)
            manager.defaultDevice = driver->id;
    }
}

// ---- AsioDevice ------------------------------------------------------------------------------

AsioDevice::AsioDevice(const char* name, void* systemReference) : systemReference_(systemReference)
{
    std::snprintf(name_, sizeof name_, "%s", name);
    for (int32_t i = 0; i < kMaxChannels; ++i) {
        inFlags_[i].store(0);
        outFlags_[i].store(0);
    }
    callbacks_.bufferSwitch = &AsioDevice::BufferSwitch;
    callbacks_.sampleRateDidChange = &AsioDevice::SampleRateDidChange;
    callbacks_.asioMessage = &AsioDevice::AsioMessage;
    callbacks_.bufferSwitchTimeInfo = &AsioDevice::BufferSwitchTimeInfo;
}

AsioDevice::~AsioDevice()
{
    AsioDevice* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

AsioDevice* AsioDevice::Current()
{
    return g_current.load(std::memory_order_acquire);
}

int32_t AsioDevice::WidthOfType(int32_t type)
{
    switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 2: case 18: case 3: case 19: return 4;
    case 4: case 20: return 8;
    case 8: case 9: case 10: case 11: case 24: case 25: case 26: case 27: return 4;
    default: return 0;
    }
}

// The type of a direction is read from its second channel, or from its first when it has only
// one (a mono direction would otherwise have no type at all).
int32_t AsioDevice::ReadChannelTypes()
{
    inputType_ = outputType_ = -1;
    inputWidth_ = outputWidth_ = 0;
    for (bool input : {true, false}) {
        const int32_t count = input ? inputs_ : outputs_;
        if (count <= 0)
            continue;
        os::asio::ChannelInfo info;
        info.isInput = input;
        info.channel = count >= 2 ? 1 : 0;
        if (os::asio::AsioGetChannelInfo(&info) != os::asio::kOk)
            continue;
        (input ? inputType_ : outputType_) = info.type;
        (input ? inputWidth_ : outputWidth_) = WidthOfType(info.type);
    }
    return 0;
}

int32_t AsioDevice::Open()
{
    if (open_)
        return 0;
    // A device the driver asked to reset that is not there now went away (its server ended).
    if (os::asio::LoadDriver(name_) != os::asio::kOk) {
        lostTime_.NoteGone();
        return os::asio::kNotPresent;
    }
    if (const int32_t r = os::asio::AsioInit(systemReference_); r != os::asio::kOk) {
        os::asio::RemoveCurrentDriver();
        if (r == os::asio::kNotPresent)
            lostTime_.NoteGone();
        return r;
    }
    // Asked again, JACK answered: the entry is JACK's own again (its name is what the store keeps).
    if (std::strcmp(name_, os::asio::kJackSilentName) == 0)
        std::snprintf(name_, sizeof name_, "%s", "JACK");
    if (const int32_t r = os::asio::AsioGetChannels(&inputs_, &outputs_); r != os::asio::kOk) {
        os::asio::AsioExit();
        os::asio::RemoveCurrentDriver();
        return r;
    }
    inputs_ = std::clamp(inputs_, 0, kMaxChannels);
    outputs_ = std::clamp(outputs_, 0, kMaxChannels);
    ReadChannelTypes();
    entries_.assign(size_t(inputs_ + outputs_), os::asio::BufferInfo{});
    entryCount_ = 0;
    for (int32_t i = 0; i < kMaxChannels; ++i) {
        inFlags_[i].store(i < inputs_ ? 5 : 0);
        outFlags_[i].store(i < outputs_ ? 9 : 0);
    }
    double rate = 0.0;
    os::asio::AsioGetSampleRate(&rate);
    knownRate_ = int32_t(rate);
    clocked_.store(os::asio::SwitchesKeepRealTime(), std::memory_order_relaxed);
    measured_ = measured_ || clocked_.load(std::memory_order_relaxed);
    SetState(State::Idle);
    g_current.store(this, std::memory_order_release);
    open_ = true;
    return 0;
}

int32_t AsioDevice::Close()
{
    if (running_)
        Stop();
    if (open_)
        os::asio::AsioExit();
    AsioDevice* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    os::asio::RemoveCurrentDriver();
    entries_.clear();
    entryCount_ = 0;
    open_ = false;
    return 0;
}

int32_t AsioDevice::Start()
{
    if (!open_)
        return kDrvErrNotAvailable;
    if (running_)
        return 0;
    // The lists of the last run point into buffers disposed of since: a stop before the first
    // switch of this run must not zero them.
    enabledIn_ = enabledOut_ = 0;
    // Step 1: one entry per active channel, inputs first.
    entryCount_ = 0;
    for (int32_t i = 0; i < inputs_; ++i)
        if (inFlags_[i].load() & 1)
            entries_[size_t(entryCount_++)] = {true, i, {nullptr, nullptr}};
    int32_t activeOutputs = 0;
    for (int32_t j = 0; j < outputs_; ++j)
        if (outFlags_[j].load() & 1) {
            entries_[size_t(entryCount_++)] = {false, j, {nullptr, nullptr}};
            ++activeOutputs;
        }
    // A stereo device with one active output still gets both.
    if (outputs_ == 2 && activeOutputs == 1) {
        const int32_t other = entries_[size_t(entryCount_ - 1)].channel != 0 ? 0 : 1;
        entries_[size_t(entryCount_++)] = {false, other, {nullptr, nullptr}};
    }
    // Step 2 and 3.
    if (const int32_t r = os::asio::AsioGetBufferSize(nullptr, nullptr, &preferred_, nullptr);
        r != os::asio::kOk) {
        running_ = false;
        return r;
    }
    if (const int32_t r = os::asio::AsioCreateBuffers(entries_.data(), entryCount_, preferred_,
                                                      &callbacks_);
        r != os::asio::kOk) {
        os::asio::AsioDisposeBuffers();
        running_ = false;
        return r;
    }
    // Step 4.
    inBytes_ = preferred_ * inputWidth_;
    outBytes_ = preferred_ * outputWidth_;
    for (int32_t e = 0; e < entryCount_; ++e)
        for (void* half : entries_[size_t(e)].buffers)
            if (half != nullptr)
                std::memset(half, 0, size_t(entries_[size_t(e)].isInput ? inBytes_ : outBytes_));
    // Step 5 and 6. A start after a reset the driver asked for goes on with the timeline of the
    // lost time, so that the reset's own gap counts.
    double rate = 0.0;
    os::asio::AsioGetSampleRate(&rate);
    switchRate_ = int32_t(rate);
    lostTime_.Start();
    SetState(State::Starting);
    if (inputMonitor_) {
        os::asio::InputMonitor off;
        os::asio::AsioFuture(os::asio::kSetInputMonitor, &off);
    }
    const int32_t started = os::asio::AsioStart();
    running_ = true;
    return started;
}

int32_t AsioDevice::Stop()
{
    lostTime_.Stop();
    SetState(State::Stopping);
    // One buffer switch silences the outputs meanwhile.
    VT::PXL::SleepMs(100);
    os::asio::AsioStop();
    entryCount_ = 0;
    enabledIn_ = enabledOut_ = 0;
    inBytes_ = outBytes_ = 0;
    const int32_t disposed = os::asio::AsioDisposeBuffers();
    running_ = false;
    return disposed;
}

void AsioDevice::ZeroOutputs(int32_t index)
{
    for (int32_t i = 0; i < enabledOut_; ++i)
        std::memset(outLists_[index][i], 0, size_t(outBytes_));
}

void AsioDevice::HandleSwitch(int32_t index)
{
    index &= 1;
    switch (state_.load(std::memory_order_acquire)) {
    case State::None:
        return;
    case State::Idle:
        break;
    case State::Starting:
        enabledIn_ = enabledOut_ = 0;
        for (int32_t e = 0; e < entryCount_; ++e) {
            const os::asio::BufferInfo& info = entries_[size_t(e)];
            if (info.isInput) {
                if ((inFlags_[info.channel].load(std::memory_order_acquire) & 2) == 0)
                    continue;
                inLists_[0][enabledIn_] = info.buffers[0];
                inLists_[1][enabledIn_] = info.buffers[1];
                inNumbers_[enabledIn_++] = info.channel;
                std::memset(info.buffers[0], 0, size_t(inBytes_));
                std::memset(info.buffers[1], 0, size_t(inBytes_));
            } else {
                std::memset(info.buffers[0], 0, size_t(outBytes_));
                std::memset(info.buffers[1], 0, size_t(outBytes_));
                if ((outFlags_[info.channel].load(std::memory_order_acquire) & 2) == 0)
                    continue;
                outLists_[0][enabledOut_] = info.buffers[0];
                outLists_[1][enabledOut_] = info.buffers[1];
                outNumbers_[enabledOut_++] = info.channel;
            }
        }
        NoteSwitch();
        OnBufferSwitch(inLists_[index], enabledIn_, inNumbers_, outLists_[index], enabledOut_,
                       outNumbers_);
        // A stop stored meanwhile wins.
        {
            State expected = State::Starting;
            state_.compare_exchange_strong(expected, State::Running, std::memory_order_acq_rel);
        }
        break;
    case State::Running:
        ZeroOutputs(index);
        NoteSwitch();
        OnBufferSwitch(inLists_[index], enabledIn_, inNumbers_, outLists_[index], enabledOut_,
                       outNumbers_);
        break;
    case State::Stopping:
        ZeroOutputs(index);
        os::asio::AsioOutputReady();
        {
            State expected = State::Stopping;
            state_.compare_exchange_strong(expected, State::Idle, std::memory_order_acq_rel);
        }
        return;
    }
    os::asio::AsioOutputReady();
}

// Only the switches that reach the host keep the song's time; those a stop or a reset leaves
// out are lost to it.
void AsioDevice::NoteSwitch()
{
    if (clocked_.load(std::memory_order_relaxed))
        lostTime_.Note(os::asio::SwitchClockNow(), preferred_, switchRate_);
}

void AsioDevice::BufferSwitch(int32_t index, bool)
{
    if (AsioDevice* device = Current())
        device->HandleSwitch(index);
}

void* AsioDevice::BufferSwitchTimeInfo(void* timeInfo, int32_t index, bool)
{
    if (AsioDevice* device = Current())
        device->HandleSwitch(index);
    return timeInfo;
}

void AsioDevice::SampleRateDidChange(double rate)
{
    AsioDevice* device = Current();
    if (device == nullptr || device->deviceOwner_ == nullptr)
        return;
    const int32_t hz = int32_t(rate);
    if (hz == device->knownRate_)
        return; // the rate it already runs at: nothing to do
    device->knownRate_ = hz;
    device->deviceOwner_->OnSampleRateChanged(hz);
}

int32_t AsioDevice::AsioMessage(int32_t selector, int32_t value, void*, double*)
{
    AsioDevice* device = Current();
    if (device == nullptr)
        return 0;
    switch (selector) {
    case os::asio::kSelectorSupported:
        switch (value) {
        case 2: case 3: case 5: case 6: case 7: case 8: case 10: return 1;
        default: return 0;
        }
    case os::asio::kEngineVersion:
        return 2;
    case os::asio::kResetRequest:
        device->lostTime_.KeepOpen();
        if (device->deviceOwner_ != nullptr)
            device->deviceOwner_->RequestReset();
        return 1;
    case os::asio::kResyncRequest:
    case os::asio::kLatenciesChanged:
    case os::asio::kSupportsTimeInfo:
    case os::asio::kSupportsTimeCode:
        return 1;
    case os::asio::kSupportsInputMonitor:
        device->inputMonitor_ = true;
        return 1;
    default:
        return 0;
    }
}

// ---- AsioDriver ------------------------------------------------------------------------------

const AudioDriver::PropertyHandlers AsioDriver::kProperties[] = {
    {"DeviceName", InfoDeviceName, GetDeviceName, nullptr},
    {"PortDescription", InfoPortDescription, GetPortDescription, SetPortDescription},
    {"StreamDescription", InfoStreamDescription, GetStreamDescription, nullptr},
    {"EnableAudioPort", InfoPortFlag, GetPortFlag, SetEnableAudioPort},
    {"ActiveAudioPort", InfoPortFlag, GetPortFlag, SetActiveAudioPort},
    {"Latency", InfoLatency, GetLatency, nullptr},
    {"BufferSize", InfoBufferSize, GetBufferSize, nullptr},
    {"SampleRateList", InfoRateList, GetRateList, nullptr},
    {"SampleRate", nullptr, GetSampleRate, SetSampleRateProperty},
    {"ClockList", InfoClockList, GetClockList, nullptr},
    {"Clock", InfoClock, GetClock, SetClock},
    {"ControlPanel", InfoControlPanel, GetControlPanel, nullptr},
    {"DeviceDescription", nullptr, GetDeviceDescription, nullptr},
    {"SkippedFrames", nullptr, GetSkippedFrames, nullptr},
};

AsioDriver::AsioDriver(const char* name, void* systemReference)
    : AudioDriver(0), AsioDevice(name, systemReference)
{
    RegisterProperties(kProperties, int(sizeof kProperties / sizeof kProperties[0]));
}

AsioDriver::~AsioDriver()
{
    if (IsRunning())
        Prime(false);
    if (IsOpen())
        Acquire(false);
}

void AsioDriver::ResetLastLatency()
{
    g_lastLatency.store(0);
}

int32_t AsioDriver::SetOwner(DriverOwner* newOwner)
{
    owner = newOwner;
    deviceOwner_ = newOwner;
    return 0;
}

// Only the types with a kernel exchange data; the others write one line and exchange nothing.
bool AsioDriver::ConfigureConverter(SampleConverter& converter, int32_t type, bool input)
{
    int32_t bits = 0;
    bool isFloat = false;
    switch (type) {
    case os::asio::kInt16LSB: bits = 16; break;
    case os::asio::kInt24LSB: bits = 24; break;
    case os::asio::kInt32LSB: bits = 32; break;
    case os::asio::kFloat32LSB: bits = 32; isFloat = true; break;
    default:
        VT::PXL::DebugPrintf("ASIO: %s sample type %d is not supported; its data is not "
                             "exchanged\n",
                             input ? "input" : "output", int(type));
        converter = SampleConverter{};
        return false;
    }
    if (input)
        converter.ConfigureEx(1, false, isFloat, bits, 1, false, true, 32);
    else
        converter.ConfigureEx(1, false, true, 32, 1, false, isFloat, bits);
    return true;
}

void AsioDriver::FreeBuffers()
{
    inFloats_.clear();
    outFloats_.clear();
    inPointers_.clear();
    outPointers_.clear();
    inBlockNumbers_.clear();
    outBlockNumbers_.clear();
    inKernel_ = outKernel_ = false;
    inConverter_ = SampleConverter{};
    outConverter_ = SampleConverter{};
    block = StreamBlock{};
}

int32_t AsioDriver::Acquire(bool on)
{
    if (!on) {
        if (!IsOpen())
            return kDrvErrNotAvailable;
        const int32_t closed = Close();
        FreeBuffers();
        return closed;
    }
    if (IsOpen())
        return 0;
    const int32_t opened = Open();
    if (opened != 0)
        return opened;
    os::asio::AsioGetBufferSize(nullptr, nullptr, &preferred_, nullptr);
    const int32_t frames = std::max(preferred_, 1);
    inFloats_.assign(size_t(inputs_), std::vector<float>(size_t(frames), 0.0f));
    outFloats_.assign(size_t(outputs_), std::vector<float>(size_t(frames), 0.0f));
    inPointers_.clear();
    outPointers_.clear();
    for (auto& f : inFloats_)
        inPointers_.push_back(f.data());
    for (auto& f : outFloats_)
        outPointers_.push_back(f.data());
    inBlockNumbers_.assign(size_t(inputs_), 0);
    outBlockNumbers_.assign(size_t(outputs_), 0);
    block = StreamBlock{};
    block.input.frames = frames;
    block.input.buffers = inPointers_.empty() ? nullptr : inPointers_.data();
    block.input.channelNumbers = inBlockNumbers_.empty() ? nullptr : inBlockNumbers_.data();
    block.output.frames = frames;
    block.output.buffers = outPointers_.empty() ? nullptr : outPointers_.data();
    block.output.channelNumbers = outBlockNumbers_.empty() ? nullptr : outBlockNumbers_.data();
    block.blockFrames = frames;
    inKernel_ = inputs_ > 0 && ConfigureConverter(inConverter_, inputType_, true);
    outKernel_ = outputs_ > 0 && ConfigureConverter(outConverter_, outputType_, false);
    if (os::asio::WantsStartRoundAtOpen()) {
        Start();
        Stop();
    }
    SetSampleRate(requestedRate_);
    double rate = 0.0;
    os::asio::AsioGetSampleRate(&rate);
    block.sampleRate = int32_t(rate);
    return opened;
}

int32_t AsioDriver::Prime(bool on)
{
    return on ? Start() : (IsRunning() ? Stop() : 0);
}

int32_t AsioDriver::SetSampleRate(int32_t rate)
{
    if (const int32_t r = os::asio::AsioCanSampleRate(double(rate)); r != os::asio::kOk)
        return r;
    int32_t result = 0;
    if (!IsRunning()) {
        result = os::asio::AsioSetSampleRate(double(rate));
    } else {
        Stop();
        result = os::asio::AsioSetSampleRate(double(rate));
        Start();
    }
    if (result == os::asio::kOk) {
        knownRate_ = rate;
        block.sampleRate = rate;
    }
    return result;
}

void AsioDriver::OnBufferSwitch(void* const* inputs, int32_t inputCount,
                                const int32_t* inputNumbers, void* const* outputs,
                                int32_t outputCount, const int32_t* outputNumbers)
{
    if (ring) {
        ring->clock.store(os::TimeGetTime() * 1000, std::memory_order_relaxed);
        block.ring = ring;
    } else {
        block.ring = nullptr;
    }
    inputCount = std::min<int32_t>(inputCount, int32_t(inBlockNumbers_.size()));
    outputCount = std::min<int32_t>(outputCount, int32_t(outBlockNumbers_.size()));
    block.input.channels = inputCount;
    block.output.channels = outputCount;
    for (int32_t i = 0; i < inputCount; ++i)
        inBlockNumbers_[size_t(i)] = inputNumbers[i];
    for (int32_t i = 0; i < outputCount; ++i)
        outBlockNumbers_[size_t(i)] = outputNumbers[i];
    if (inKernel_)
        for (int32_t i = 0; i < inputCount; ++i) {
            void* source[1] = {inputs[i]};
            void* destination[1] = {inPointers_[size_t(i)]};
            inConverter_.Convert(source, 0, destination, 0, block.input.frames);
        }
    if (callback)
        callback(&block, 0, context1, context2);
    if (outKernel_)
        for (int32_t i = 0; i < outputCount; ++i) {
            void* source[1] = {outPointers_[size_t(i)]};
            void* destination[1] = {outputs[i]};
            outConverter_.Convert(source, 0, destination, 0, block.output.frames);
        }
}

// ---- properties ---------------------------------------------------------------------------------

std::vector<PortRecord> AsioDriver::Ports(bool input) const
{
    std::vector<PortRecord> ports;
    const int32_t count = input ? inputs_ : outputs_;
    for (int32_t i = 0; i < count; ++i) {
        PortRecord r{};
        r.index = i;
        r.direction = input ? 0 : 1;
        const int32_t flags = (input ? inFlags_ : outFlags_)[i].load();
        r.active = (flags & 1) ? 1 : 0;
        r.enabled = (flags & 2) ? 1 : 0;
        os::asio::ChannelInfo info;
        info.isInput = input;
        info.channel = i;
        if (os::asio::AsioGetChannelInfo(&info) == os::asio::kOk)
            std::snprintf(r.name, sizeof r.name, "%s", info.name);
        ports.push_back(r);
    }
    return ports;
}

// Stores the chosen bits of every named channel.
int32_t AsioDriver::StoreFlags(const void* value, int32_t size, bool active, bool enabled)
{
    std::vector<PortRecord> in = Ports(true);
    std::vector<PortRecord> out = Ports(false);
    if (!drvprop::WritePortList(in, out, value, size, active, enabled))
        return kDrvErrNotAvailable;
    for (bool input : {true, false}) {
        const auto& list = input ? in : out;
        auto* flags = input ? inFlags_ : outFlags_;
        for (size_t i = 0; i < list.size(); ++i) {
            int32_t f = flags[i].load();
            f = (f & ~3) | (list[i].active ? 1 : 0) | (list[i].enabled ? 2 : 0);
            flags[i].store(f, std::memory_order_release);
        }
    }
    return 0;
}

int32_t AsioDriver::InfoDeviceName(AudioDriver& d, int32_t* size, int32_t* kind)
{
    *size = int32_t(std::strlen(Self(d).name_)) + 1;
    *kind = 0;
    return 0;
}

int32_t AsioDriver::GetDeviceName(AudioDriver& d, void* buffer, int32_t* size)
{
    const int32_t r = drvprop::GetName(Self(d).name_, buffer, size);
    if (r == 0 && *size == int32_t(std::strlen(Self(d).name_)))
        *size += 1; // the terminator counts here
    return r;
}

int32_t AsioDriver::InfoPortDescription(AudioDriver& d, int32_t* size, int32_t* kind)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen())
        return kDrvErrNotAvailable;
    *size = 4 + kPortListEntrySize * (m.inputs_ + m.outputs_);
    *kind = 1;
    return 0;
}

int32_t AsioDriver::GetPortDescription(AudioDriver& d, void* buffer, int32_t* size)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen())
        return kDrvErrNotAvailable;
    return drvprop::GetPortList(m.Ports(true), m.Ports(false), buffer, size);
}

int32_t AsioDriver::SetPortDescription(AudioDriver& d, const void* value, int32_t size)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen())
        return kDrvErrNotAvailable;
    const bool wasRunning = m.IsRunning();
    if (wasRunning)
        m.Stop();
    const int32_t stored = m.StoreFlags(value, size, true, true);
    const int32_t started = wasRunning ? m.Start() : 0;
    return stored != 0 ? stored : started;
}

// The channels whose enable and active flags are both set, per direction.
static void StreamingChannels(const std::atomic<int32_t>* flags, int32_t count, std::vector<int32_t>& out)
{
    for (int32_t i = 0; i < count; ++i)
        if ((flags[i].load() & 3) == 3)
            out.push_back(i);
}

int32_t AsioDriver::InfoStreamDescription(AudioDriver& d, int32_t* size, int32_t* kind)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen())
        return kDrvErrNotAvailable;
    std::vector<int32_t> ports[2];
    StreamingChannels(m.inFlags_, m.inputs_, ports[0]);
    StreamingChannels(m.outFlags_, m.outputs_, ports[1]);
    *size = drvprop::StreamDescriptionSize(int32_t(ports[0].size() + ports[1].size()));
    *kind = 1;
    return 0;
}

int32_t AsioDriver::GetStreamDescription(AudioDriver& d, void* buffer, int32_t* size)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen())
        return kDrvErrNotAvailable;
    std::vector<int32_t> ports[2];
    StreamingChannels(m.inFlags_, m.inputs_, ports[0]);
    StreamingChannels(m.outFlags_, m.outputs_, ports[1]);
    int32_t frames = 0;
    os::asio::AsioGetBufferSize(nullptr, nullptr, &frames, nullptr);
    double rate = 0.0;
    os::asio::AsioGetSampleRate(&rate);
    return drvprop::PutStreamDescription(ports, 0, frames, int32_t(rate), buffer, size);
}

int32_t AsioDriver::InfoPortFlag(AudioDriver& d, int32_t*, int32_t*)
{
    return Self(d).IsOpen() ? 0 : kDrvErrNotAvailable;
}

int32_t AsioDriver::GetPortFlag(AudioDriver& d, void*, int32_t*)
{
    return Self(d).IsOpen() ? 0 : kDrvErrNotAvailable;
}

int32_t AsioDriver::SetEnableAudioPort(AudioDriver& d, const void* value, int32_t size)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen())
        return kDrvErrNotAvailable;
    const int32_t stored = m.StoreFlags(value, size, false, true);
    // The lists are rebuilt at the next buffer switch.
    if (stored == 0)
        m.SetState(State::Starting);
    return stored;
}

int32_t AsioDriver::SetActiveAudioPort(AudioDriver& d, const void* value, int32_t size)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen())
        return kDrvErrNotAvailable;
    const bool wasRunning = m.IsRunning();
    if (wasRunning)
        m.Stop();
    const int32_t stored = m.StoreFlags(value, size, true, false);
    const int32_t started = wasRunning ? m.Start() : 0;
    return stored != 0 ? stored : started;
}

int32_t AsioDriver::InfoLatency(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    *size = 4;
    *kind = 0;
    return 0;
}

int32_t AsioDriver::GetLatency(AudioDriver& d, void* buffer, int32_t* size)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    double rate = 0.0;
    os::asio::AsioGetSampleRate(&rate);
    const int32_t hz = int32_t(rate);
    int32_t input = 0, output = 0;
    os::asio::AsioGetLatencies(&input, &output);
    if (output <= 0)
        output = g_lastLatency.load();
    else
        g_lastLatency.store(output);
    // A driver that reports no rate has no latency in milliseconds.
    const int32_t ms = hz > 0 ? int32_t(1.0 / hz * 1000.0 * output) : 0;
    return drvprop::PutInt(buffer, size, ms);
}

int32_t AsioDriver::InfoBufferSize(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    *size = 4;
    *kind = 0;
    return 0;
}

int32_t AsioDriver::GetBufferSize(AudioDriver& d, void* buffer, int32_t* size)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    int32_t frames = 0;
    os::asio::AsioGetBufferSize(nullptr, nullptr, &frames, nullptr);
    return drvprop::PutInt(buffer, size, frames);
}

namespace {

std::vector<int32_t> AcceptedRates()
{
    std::vector<int32_t> rates;
    for (int32_t rate : kProbeRates)
        if (os::asio::AsioCanSampleRate(double(rate)) == os::asio::kOk)
            rates.push_back(rate);
    return rates;
}

} // namespace

int32_t AsioDriver::InfoRateList(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    const std::vector<int32_t> rates = AcceptedRates();
    *size = 8 + 4 * int32_t(rates.size());
    *kind = rates.size() >= 2 ? 1 : 0;
    return 0;
}

int32_t AsioDriver::GetRateList(AudioDriver& d, void* buffer, int32_t* size)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    const std::vector<int32_t> rates = AcceptedRates();
    return drvprop::PutRateList(rates.data(), int32_t(rates.size()), buffer, size);
}

int32_t AsioDriver::GetSampleRate(AudioDriver& d, void* buffer, int32_t* size)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    double rate = 0.0;
    os::asio::AsioGetSampleRate(&rate);
    return drvprop::PutInt(buffer, size, int32_t(rate));
}

int32_t AsioDriver::SetSampleRateProperty(AudioDriver& d, const void* value, int32_t size)
{
    AsioDriver& m = Self(d);
    int32_t rate = 0;
    if (!m.IsOpen() || !drvprop::GetIntValue(value, size, &rate))
        return kDrvErrNotAvailable;
    m.requestedRate_ = rate;
    return m.SetSampleRate(rate);
}

namespace {

int32_t ReadClocks(os::asio::ClockSource* sources, int32_t* count)
{
    *count = kMaxClocks;
    return os::asio::AsioGetClockSources(sources, count);
}

} // namespace

int32_t AsioDriver::InfoClockList(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    os::asio::ClockSource sources[kMaxClocks];
    int32_t count = 0;
    if (ReadClocks(sources, &count) != os::asio::kOk)
        return kDrvErrUnknownProperty;
    *size = 4 + 132 * count;
    *kind = count >= 2 ? 1 : 0;
    return 0;
}

int32_t AsioDriver::GetClockList(AudioDriver& d, void* buffer, int32_t* size)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    os::asio::ClockSource sources[kMaxClocks];
    int32_t count = 0;
    if (ReadClocks(sources, &count) != os::asio::kOk)
        return kDrvErrUnknownProperty;
    if (!buffer || *size < 4)
        return kDrvErrNotAvailable;
    char* out = static_cast<char*>(buffer);
    const int32_t room = std::min(count, (*size - 4) / 132);
    std::memcpy(out, &room, 4);
    for (int32_t i = 0; i < room; ++i) {
        char entry[132] = {};
        std::memcpy(entry, &i, 4);
        std::snprintf(entry + 4, 128, "%s", sources[i].name);
        std::memcpy(out + 4 + 132 * i, entry, sizeof entry);
    }
    *size = 4 + 132 * room;
    return 0;
}

int32_t AsioDriver::InfoClock(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    *size = 0;
    *kind = 0;
    return 0;
}

int32_t AsioDriver::GetClock(AudioDriver& d, void* buffer, int32_t* size)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    os::asio::ClockSource sources[kMaxClocks];
    int32_t count = 0;
    if (ReadClocks(sources, &count) != os::asio::kOk)
        return kDrvErrUnknownProperty;
    if (!buffer || *size < 4)
        return kDrvErrNotAvailable;
    for (int32_t i = 0; i < count; ++i) {
        if (!sources[i].isCurrent)
            continue;
        char* out = static_cast<char*>(buffer);
        std::memcpy(out, &i, 4);
        const int32_t room = *size - 4;
        if (room > 0)
            std::snprintf(out + 4, size_t(room), "%s", sources[i].name);
        return 0;
    }
    return 0;
}

int32_t AsioDriver::SetClock(AudioDriver& d, const void* value, int32_t size)
{
    int32_t index = 0;
    if (!Self(d).IsOpen() || !drvprop::GetIntValue(value, size, &index))
        return kDrvErrNotAvailable;
    os::asio::AsioSetClockSource(index);
    return 0;
}

int32_t AsioDriver::InfoControlPanel(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).IsOpen())
        return kDrvErrNotAvailable;
    *size = 4;
    *kind = 1;
    return 0;
}

int32_t AsioDriver::GetControlPanel(AudioDriver& d, void* buffer, int32_t* size)
{
    AsioDriver& m = Self(d);
    if (!m.IsOpen() || !buffer || *size < 4)
        return kDrvErrNotAvailable;
    const bool wasRunning = m.IsRunning();
    if (wasRunning)
        m.Stop();
    os::asio::AsioControlPanel();
    const int32_t zero = 0;
    std::memcpy(buffer, &zero, 4);
    *size = 4;
    // The panel may have changed anything: open the driver again with its new settings.
    m.Acquire(false);
    m.Acquire(true);
    if (wasRunning)
        m.Start();
    return 0;
}

int32_t AsioDriver::GetDeviceDescription(AudioDriver&, void* buffer, int32_t* size)
{
    return drvprop::PutDeviceDescription(1, buffer, size);
}

// Read-only: {restarts, frames} as two unsigned 64-bit numbers: how often the buffer switches
// fell behind real time, and the frames of the time they lost (cycles the driver ran without
// this host, or skipped; a reset's closing and opening, counted while it lasts). Counted from the
// first start and never less across a reset; not available for a driver whose switches keep no
// real time. Asked with room for a third number: how many of those spells were resets that found
// the device gone (its server went away).
int32_t AsioDriver::GetSkippedFrames(AudioDriver& d, void* buffer, int32_t* size)
{
    AsioDriver& m = Self(d);
    if (!buffer || (*size != int32_t(2 * sizeof(uint64_t)) && *size != int32_t(3 * sizeof(uint64_t))) ||
        !m.measured_)
        return kDrvErrNotAvailable;
    const LostTimeMeter::Lost lost = m.lostTime_.Read(os::asio::SwitchClockNow());
    const uint64_t record[3] = {lost.restarts, lost.frames, lost.gone};
    std::memcpy(buffer, record, size_t(*size));
    return 0;
}
