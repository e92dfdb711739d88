#include "aio/MmeDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "aio/DriverErrors.h"
#include "aio/DriverManager.h"
#include "aio/DriverProperties.h"
#include "aio/EventRing.h"
#include "aio/SampleConverter.h"
#include "os/TimeGetTime.h"
#include "os/WaitForAny.h"
#include "os/audio/AudioDevices.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/PerfTimer.h"

// Names are cut to the 64-byte fields of the property records on purpose.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

namespace {

constexpr int32_t kProbeRates[] = {8000, 11025, 22050, 32000, 44100,
                                   48000, 64000, 88200, 96000, 192000};
constexpr int32_t kMaxPorts = 16;

MmeDriver& Self(AudioDriver& d)
{
    return static_cast<MmeDriver&>(d);
}

void CopyName(char* destination, size_t size, const char* prefix, const char* name)
{
    std::snprintf(destination, size, "%s%s", prefix, name);
}

void ShowError(const char* what, os::wave::WaveResult error, bool input)
{
    char text[256] = {};
    if (input)
        os::wave::WaveInGetErrorText(error, text, sizeof text);
    else
        os::wave::WaveOutGetErrorText(error, text, sizeof text);
    std::string message = what;
    message += "\n";
    message += text;
    VT::PXL::ShowMessageBox(message.c_str(), 0, 7);
}

using drvprop::GetIntValue;
using drvprop::PutInt;

} // namespace

const AudioDriver::PropertyHandlers MmeDriver::kProperties[] = {
    {"DeviceName", InfoDeviceName, GetDeviceName, nullptr},
    {"PortDescription", InfoPortDescription, GetPortDescription, SetPortDescription},
    {"StreamDescription", InfoStreamDescription, GetStreamDescription, nullptr},
    {"EnableAudioPort", InfoPortFlag, GetPortFlag, SetEnableAudioPort},
    {"ActiveAudioPort", InfoPortFlag, GetPortFlag, SetActiveAudioPort},
    {"Latency", InfoLatency, GetLatency, SetLatency},
    {"SetInLatency", InfoLatency, GetInLatency, SetInLatency},
    {"BufferSize", InfoBufferSize, GetBufferSize, SetBufferSize},
    {"InBufferSize", nullptr, GetInBufferSize, SetInBufferSize},
    {"SampleRateList", InfoRateList, GetRateList, nullptr},
    {"SampleRate", nullptr, GetSampleRate, SetSampleRate},
    {"AudioInDeviceList", InfoInDeviceList, GetInDeviceList, nullptr},
    {"AudioInDevice", nullptr, nullptr, SetInDevice},
    {"ActiveAudioInDevice", nullptr, GetActiveInDevice, nullptr},
    {"DeviceDescription", nullptr, GetDeviceDescription, nullptr},
    {"PlayPosition", nullptr, GetPlayPosition, nullptr},
    {"SkippedFrames", nullptr, GetSkippedFrames, nullptr},
};

void EnumerateMmeDrivers(DriverManager& manager)
{
    const uint32_t count = os::wave::WaveOutGetNumDevs();
    for (uint32_t i = 0; i < count; ++i)
        manager.Register(new MmeDriver(i));
}

MmeDriver::MmeDriver(uint32_t waveOutDevice) : AudioDriver(0), outDevice_(waveOutDevice)
{
    ReadName();
    RegisterProperties(kProperties, int(sizeof kProperties / sizeof kProperties[0]));
}

MmeDriver::~MmeDriver()
{
    if (primed_)
        Prime(false);
    if (acquired_)
        Acquire(false);
}

void MmeDriver::ReadName()
{
    os::wave::WaveOutCaps caps;
    os::wave::WaveOutGetDevCaps(outDevice_, &caps);
    caps.productName[sizeof caps.productName - 1] = 0;
    CopyName(name_, sizeof name_, "MME ", caps.productName);
}

// ---- probing and buffers ---------------------------------------------------------------------

void MmeDriver::Probe()
{
    rates_.clear();
    bool notAnswering = false;
    for (int32_t rate : kProbeRates) {
        os::wave::WaveFormat f;
        f.channels = 2;
        f.samplesPerSecond = uint32_t(rate);
        const os::wave::WaveResult queried = os::wave::WaveOutOpen(nullptr, outDevice_, f, nullptr, true);
        if (queried == os::wave::kWaveNoError)
            rates_.push_back(rate);
        notAnswering = notAnswering || queried == os::wave::kWaveErrNotAnswering;
    }
    int32_t channels = 0;
    for (int32_t n = 1; n <= 16; ++n) {
        os::wave::WaveFormat f;
        f.channels = uint16_t(n);
        f.samplesPerSecond = 44100;
        const os::wave::WaveResult queried = os::wave::WaveOutOpen(nullptr, outDevice_, f, nullptr, true);
        if (queried == os::wave::kWaveNoError)
            channels = n;
        notAnswering = notAnswering || queried == os::wave::kWaveErrNotAnswering;
    }
    outChannels_ = channels == 16 ? 2 : channels;
    outSilent_ = channels == 0 && notAnswering;
    ProbeInputChannels();
}

void MmeDriver::ProbeInputChannels()
{
    if (inDevice_ < 0) {
        inChannels_ = 0;
        return;
    }
    int32_t channels = 0;
    for (int32_t n = 1; n <= 16; ++n) {
        os::wave::WaveFormat f;
        f.channels = uint16_t(n);
        f.samplesPerSecond = 44100;
        if (os::wave::WaveInOpen(nullptr, uint32_t(inDevice_), f, nullptr, true) ==
            os::wave::kWaveNoError)
            channels = n;
    }
    inChannels_ = channels == 16 ? 2 : channels;
}

void MmeDriver::FreeBuffers()
{
    for (WaveBuffer* b : {&outBuffers_[0], &outBuffers_[1], &inBuffers_[0], &inBuffers_[1]}) {
        b->data.clear();
        b->data.shrink_to_fit();
        b->header.data = nullptr;
        b->header.length = 0;
    }
    outFloats_.clear();
    inFloats_.clear();
    outPointers_.clear();
    inPointers_.clear();
    outNumbers_.clear();
    inNumbers_.clear();
    outPorts_.clear();
    inPorts_.clear();
    block = StreamBlock{};
}

int32_t MmeDriver::Acquire(bool on)
{
    if (!on) {
        if (!acquired_)
            return kDrvErrNotAvailable;
        if (primed_)
            Prime(false);
        FreeBuffers();
        acquired_ = false;
        return 0;
    }
    if (acquired_)
        return 0;
    Probe();
    // The entry of an ALSA that did not answer asks again when it is probed; answered, it is
    // "default"'s own again, and its name is what the store keeps.
    ReadName();
    for (int i = 0; i < 2; ++i) {
        outBuffers_[i].data.assign(size_t(outFrames_) * size_t(outChannels_), 0);
        outBuffers_[i].header.data = outBuffers_[i].data.data();
        outBuffers_[i].header.length = uint32_t(outBuffers_[i].data.size() * 2);
        inBuffers_[i].data.assign(size_t(inFrames_) * size_t(inChannels_), 0);
        inBuffers_[i].header.data = inBuffers_[i].data.data();
        inBuffers_[i].header.length = uint32_t(inBuffers_[i].data.size() * 2);
    }
    if (inDevice_ >= 0) {
        for (int32_t i = 0; i < inChannels_; ++i) {
            inFloats_.emplace_back(size_t(inFrames_), 0.0f);
            inNumbers_.push_back(i);
            if (i < kMaxPorts) {
                PortRecord r{};
                r.index = i;
                r.direction = 0;
                std::snprintf(r.name, sizeof r.name, "%s %d", inName_, i + 1);
                inPorts_.push_back(r);
            }
        }
        for (auto& f : inFloats_)
            inPointers_.push_back(f.data());
    }
    for (int32_t i = 0; i < outChannels_; ++i) {
        outFloats_.emplace_back(size_t(outFrames_), 0.0f);
        outNumbers_.push_back(i);
        if (i < kMaxPorts) {
            PortRecord r{};
            r.index = i;
            r.direction = 1;
            std::snprintf(r.name, sizeof r.name, "%s %d", name_, i + 1);
            if (outChannels_ >= 2 && i < 2)
                r.active = r.enabled = 1;
            outPorts_.push_back(r);
        }
    }
    for (auto& f : outFloats_)
        outPointers_.push_back(f.data());
    block.blockFrames = outFrames_;
    block.sampleRate = rate_;
    block.output.frames = outFrames_;
    block.output.channels = outChannels_;
    block.output.buffers = outPointers_.empty() ? nullptr : outPointers_.data();
    block.output.channelNumbers = outNumbers_.empty() ? nullptr : outNumbers_.data();
    block.input.frames = inDevice_ >= 0 ? inFrames_ : 0;
    block.input.channels = inDevice_ >= 0 ? inChannels_ : 0;
    block.input.buffers = inPointers_.empty() ? nullptr : inPointers_.data();
    block.input.channelNumbers = inNumbers_.empty() ? nullptr : inNumbers_.data();
    acquired_ = true;
    return 0;
}

// ---- streaming --------------------------------------------------------------------------------

int32_t MmeDriver::Prime(bool on)
{
    using namespace os::wave;
    if (!on) {
        if (!primed_)
            return 0;
        // Stop the worker before resetting the devices, so it cannot queue a header again
        // between the reset and the close. A refill the device thread is running ends before
        // the reset returns (it joins that thread).
        os::wave::WaveOutSetRefill(waveOut_, nullptr, nullptr);
        quit_.Set();
        ended_.WaitFor(5000);
        Join();
        CloseHandle();
        WaveOutReset(waveOut_);
        if (waveIn_)
            WaveInReset(waveIn_);
        if (waveIn_) {
            for (WaveBuffer& b : inBuffers_) {
                while (b.header.queued.load(std::memory_order_acquire) &&
                       !b.header.done.load(std::memory_order_acquire))
                    VT::PXL::SleepMs(10);
                WaveInUnprepareHeader(waveIn_, &b.header);
            }
            WaveInClose(waveIn_);
            waveIn_ = nullptr;
        }
        for (WaveBuffer& b : outBuffers_) {
            while (b.header.queued.load(std::memory_order_acquire) &&
                   !b.header.done.load(std::memory_order_acquire))
                VT::PXL::SleepMs(10);
            WaveOutUnprepareHeader(waveOut_, &b.header);
        }
        const WaveResult closed = WaveOutClose(waveOut_);
        if (closed != kWaveNoError)
            ShowError("Could not close MME output device !", closed, false);
        waveOut_ = nullptr;
        quit_.Close();
        outDone_.Close();
        inDone_.Close();
        ended_.Close();
        nextOut_.store(-1);
        nextIn_ = -1;
        primed_ = false;
        return 0;
    }
    if (!acquired_ || rate_ <= 0)
        return kDrvErrNotAvailable;
    if (primed_)
        return 0;
    // A device whose sound system answered none of its format queries is not opened: why was said
    // once on stderr, and its open would fail only for the format it never reported.
    if (outSilent_)
        return kDrvErrNotAvailable;
    format_.channels = uint16_t(outChannels_);
    format_.samplesPerSecond = uint32_t(rate_);
    format_.bitsPerSample = 16;
    quit_.Create(true, false);
    outDone_.Create(false, false);
    inDone_.Create(false, false);
    ended_.Create(true, false);
    quit_.Reset();
    ended_.Reset();
    nextOut_.store(-1);
    nextIn_ = -1;
    for (WaveBuffer& b : outBuffers_)
        std::fill(b.data.begin(), b.data.end(), int16_t(0));
    if (!handle) {
        Start(static_cast<VT::PXL::Thread*>(this), VT::PXL::ThreadPriority(0).value, 0, false);
        SetPriority(VT::PXL::ThreadPriority(3).value);
    }
    const WaveResult opened = WaveOutOpen(&waveOut_, outDevice_, format_, outDone_.handle, false);
    wakeUps_.store(0);
    if (opened != kWaveNoError) {
        waveOut_ = nullptr;
        quit_.Set();
        ended_.WaitFor(5000);
        Join();
        CloseHandle();
        quit_.Close();
        outDone_.Close();
        inDone_.Close();
        ended_.Close();
        primed_ = false;
        // A sound system that did not answer was said once on stderr, with what holds it up.
        if (opened != kWaveErrNotAnswering)
            ShowError("Could not open MME output device !", opened, false);
        return kDrvErrNotAvailable;
    }
    // On the render clock the device thread renders each block itself as it plays the last:
    // the block's time is the same (the clock waits for the refill either way), and a pump's
    // worth of periods costs the device thread one wake instead of two thread switches per block.
    if (os::audio::IsRenderClock())
        WaveOutSetRefill(waveOut_, &MmeDriver::RefillOnDevice, this);
    for (WaveBuffer& b : outBuffers_)
        WaveOutPrepareHeader(waveOut_, &b.header);
    WaveOutPause(waveOut_);
    nextOut_.store(0, std::memory_order_release);
    for (WaveBuffer& b : outBuffers_)
        WaveOutWrite(waveOut_, &b.header);
    WaveOutRestart(waveOut_);
    if (inDevice_ >= 0) {
        WaveFormat inFormat = format_;
        inFormat.channels = uint16_t(inChannels_);
        const WaveResult inOpened =
            WaveInOpen(&waveIn_, uint32_t(inDevice_), inFormat, inDone_.handle, false);
        if (inOpened != kWaveNoError) {
            waveIn_ = nullptr;
            if (inOpened != kWaveErrNotAnswering)
                ShowError("Could not open MME input device !", inOpened, true);
            primed_ = true;
            return kDrvErrNotAvailable;
        }
        for (WaveBuffer& b : inBuffers_)
            WaveInPrepareHeader(waveIn_, &b.header);
        WaveInStop(waveIn_);
        for (WaveBuffer& b : inBuffers_)
            WaveInAddBuffer(waveIn_, &b.header);
        nextIn_ = 0;
        WaveInStart(waveIn_);
    }
    primed_ = true;
    return 0;
}

// Worker thread: runs at time-critical priority; allocates nothing, takes no lock.
void MmeDriver::Run()
{
    os::Event* events[3] = {quit_.handle, outDone_.handle, inDone_.handle};
    for (;;) {
        const int which = os::WaitForAny(events, 3, os::kInfinite);
        if (which == 0 || which < 0)
            break;
        if (which == 2)
            continue; // inputs are handled together with the outputs
        wakeUps_.fetch_add(1, std::memory_order_relaxed);
        refilling_.store(true, std::memory_order_seq_cst);
        RefillOutputs();
        refilling_.store(false, std::memory_order_seq_cst);
    }
    ended_.Set();
}

bool MmeDriver::OutputsQueued() const
{
    // A header is marked queued before it reaches the device's queue: the flags first, then
    // whether the worker is still inside the write (it marked itself so before the flags).
    for (const WaveBuffer& b : outBuffers_)
        if (!b.header.queued.load(std::memory_order_acquire))
            return false;
    return !refilling_.load(std::memory_order_seq_cst);
}

void MmeDriver::RefillOnDevice(void* driver)
{
    static_cast<MmeDriver*>(driver)->RefillOutputs();
}

// Worker thread, or the device thread on the render clock: renders into every played output
// buffer in turn and queues it again.
void MmeDriver::RefillOutputs()
{
    int32_t index = nextOut_.load(std::memory_order_acquire);
    if (index < 0)
        return;
    while (outBuffers_[index].header.done.load(std::memory_order_acquire)) {
        if (waveIn_ && nextIn_ >= 0 &&
            inBuffers_[nextIn_].header.done.load(std::memory_order_acquire)) {
            ConvertInput(inBuffers_[nextIn_].data.data());
            while (nextIn_ >= 0 &&
                   inBuffers_[nextIn_].header.done.load(std::memory_order_acquire)) {
                os::wave::WaveInAddBuffer(waveIn_, &inBuffers_[nextIn_].header);
                nextIn_ ^= 1;
            }
        }
        if (ring) {
            ring->clock.store(os::TimeGetTime() * 1000, std::memory_order_relaxed);
            block.ring = ring;
        } else {
            block.ring = nullptr;
        }
        if (callback)
            callback(&block, 0, context1, context2);
        ConvertOutput(outBuffers_[index].data.data());
        os::wave::WaveOutWrite(waveOut_, &outBuffers_[index].header);
        index ^= 1;
        nextOut_.store(index, std::memory_order_release);
    }
}

void MmeDriver::ConvertInput(const int16_t* data)
{
    const int32_t frames = std::min(block.blockFrames, inFrames_);
    for (int32_t k = 0; k < inChannels_; ++k) {
        float* out = inPointers_[size_t(k)];
        for (int32_t f = 0; f < frames; ++f)
            out[f] = float(data[f * inChannels_ + k]) / 32768.0f;
    }
}

// Saturates instead of wrapping: an over-range sample becomes full scale, not a click of the
// opposite sign.
void MmeDriver::ConvertOutput(int16_t* data)
{
    for (int32_t k = 0; k < outChannels_; ++k) {
        const float* in = outPointers_[size_t(k)];
        for (int32_t f = 0; f < block.blockFrames; ++f)
            data[f * outChannels_ + k] = FloatToInt16(in[f]);
    }
}

template <class Store>
int32_t MmeDriver::Reacquire(Store store)
{
    const bool wasPrimed = primed_;
    if (primed_)
        Prime(false);
    if (acquired_)
        Acquire(false);
    const int32_t stored = store();
    int32_t result = Acquire(true);
    if (result == 0 && wasPrimed)
        result = Prime(true);
    return stored != 0 ? stored : result;
}

// ---- properties ---------------------------------------------------------------------------------

int32_t MmeDriver::InfoDeviceName(AudioDriver& d, int32_t* size, int32_t* kind)
{
    *size = int32_t(std::strlen(Self(d).name_)) + 1;
    *kind = 0;
    return 0;
}

int32_t MmeDriver::GetDeviceName(AudioDriver& d, void* buffer, int32_t* size)
{
    return drvprop::GetName(Self(d).name_, buffer, size);
}

int32_t MmeDriver::FullPortListSize() const
{
    return drvprop::FullPortListSize(inPorts_, outPorts_);
}

int32_t MmeDriver::InfoPortDescription(AudioDriver& d, int32_t* size, int32_t* kind)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    *size = m.FullPortListSize();
    *kind = 1;
    return 0;
}

int32_t MmeDriver::GetPortDescription(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    return drvprop::GetPortList(m.inPorts_, m.outPorts_, buffer, size);
}

bool MmeDriver::PortListWrite(const void* value, int32_t size, bool setActive, bool setEnabled)
{
    return drvprop::WritePortList(inPorts_, outPorts_, value, size, setActive, setEnabled);
}

int32_t MmeDriver::SetPortDescription(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    const bool wasPrimed = m.primed_;
    if (wasPrimed)
        m.Prime(false);
    const bool ok = m.PortListWrite(value, size, true, true);
    const int32_t restarted = wasPrimed ? m.Prime(true) : 0;
    return ok ? restarted : kDrvErrNotAvailable;
}

int32_t MmeDriver::InfoStreamDescription(AudioDriver& d, int32_t* size, int32_t* kind)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    const int32_t n = int32_t(m.outPorts_.size() + (m.inDevice_ >= 0 ? m.inPorts_.size() : 0));
    *size = drvprop::StreamDescriptionSize(n);
    *kind = 1;
    return 0;
}

int32_t MmeDriver::GetStreamDescription(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    int32_t needed = 0, kind = 0;
    if (InfoStreamDescription(d, &needed, &kind) != 0)
        return kDrvErrNotAvailable;
    // One entry per port of the open directions; only the streaming ones are filled in.
    const std::vector<int32_t> ports[2] = {
        m.inDevice_ >= 0 ? drvprop::StreamingPorts(m.inPorts_) : std::vector<int32_t>{},
        drvprop::StreamingPorts(m.outPorts_)};
    return drvprop::PutStreamDescription(ports, (needed - 28) / 16, m.outFrames_, m.rate_, buffer, size);
}

int32_t MmeDriver::InfoPortFlag(AudioDriver& d, int32_t*, int32_t*)
{
    return Self(d).acquired_ ? 0 : kDrvErrNotAvailable;
}

int32_t MmeDriver::GetPortFlag(AudioDriver& d, void*, int32_t*)
{
    return Self(d).acquired_ ? 0 : kDrvErrNotAvailable;
}

int32_t MmeDriver::SetEnableAudioPort(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    return m.PortListWrite(value, size, false, true) ? 0 : kDrvErrNotAvailable;
}

int32_t MmeDriver::SetActiveAudioPort(AudioDriver& d, const void*, int32_t)
{
    return Self(d).acquired_ ? 0 : kDrvErrNotAvailable;
}

int32_t MmeDriver::InfoLatency(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).acquired_)
        return kDrvErrNotAvailable;
    *size = 4;
    *kind = 1;
    return 0;
}

namespace {

int32_t NearestMilliseconds(int32_t frames, int32_t rate)
{
    return int32_t((int64_t(frames) * 1000 + rate / 2) / rate);
}

} // namespace

int32_t MmeDriver::GetLatency(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_ || m.rate_ <= 0)
        return kDrvErrNotAvailable;
    // The nearest whole millisecond: the frames a set made of ms (cut to a whole frame) read
    // back as that ms, so the latency shown is the one stored.
    return PutInt(buffer, size, NearestMilliseconds(m.outFrames_, m.rate_));
}

int32_t MmeDriver::SetLatency(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    int32_t ms = 0;
    if (!m.acquired_ || !GetIntValue(value, size, &ms))
        return kDrvErrNotAvailable;
    return m.Reacquire([&] {
        m.outFrames_ = std::max(1, int32_t(0.001 * std::max(ms, 1) * m.rate_));
        return 0;
    });
}

int32_t MmeDriver::GetInLatency(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_ || m.rate_ <= 0)
        return kDrvErrNotAvailable;
    return PutInt(buffer, size, NearestMilliseconds(m.inFrames_, m.rate_));
}

int32_t MmeDriver::SetInLatency(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    int32_t ms = 0;
    if (!m.acquired_ || !GetIntValue(value, size, &ms))
        return kDrvErrNotAvailable;
    return m.Reacquire([&] {
        m.inFrames_ = std::max(1, int32_t(0.001 * std::max(ms, 1) * m.rate_));
        return 0;
    });
}

int32_t MmeDriver::InfoBufferSize(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).acquired_)
        return kDrvErrNotAvailable;
    *size = 4;
    *kind = 0;
    return 0;
}

int32_t MmeDriver::GetBufferSize(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    return m.acquired_ ? PutInt(buffer, size, m.outFrames_) : kDrvErrNotAvailable;
}

int32_t MmeDriver::SetBufferSize(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    int32_t frames = 0;
    if (!m.acquired_ || !GetIntValue(value, size, &frames))
        return kDrvErrNotAvailable;
    return m.Reacquire([&] {
        m.outFrames_ = std::max(frames, 1);
        return 0;
    });
}

int32_t MmeDriver::GetInBufferSize(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    return m.acquired_ ? PutInt(buffer, size, m.inFrames_) : kDrvErrNotAvailable;
}

int32_t MmeDriver::SetInBufferSize(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    int32_t frames = 0;
    if (!m.acquired_ || !GetIntValue(value, size, &frames))
        return kDrvErrNotAvailable;
    return m.Reacquire([&] {
        m.inFrames_ = std::max(frames, 1);
        return 0;
    });
}

int32_t MmeDriver::InfoRateList(AudioDriver& d, int32_t* size, int32_t* kind)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    *size = 8 + 4 * int32_t(m.rates_.size());
    *kind = m.rates_.size() >= 2 ? 1 : 0;
    return 0;
}

int32_t MmeDriver::GetRateList(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    std::vector<int32_t> rates;
    for (double rate : m.rates_)
        rates.push_back(int32_t(rate));
    return drvprop::PutRateList(rates.data(), int32_t(rates.size()), buffer, size);
}

int32_t MmeDriver::GetSampleRate(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    return m.acquired_ ? PutInt(buffer, size, m.rate_) : kDrvErrNotAvailable;
}

int32_t MmeDriver::SetSampleRate(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    int32_t rate = 0;
    // A rate of 0 or less would divide by zero in the latency arithmetic.
    if (!m.acquired_ || !GetIntValue(value, size, &rate) || rate <= 0)
        return kDrvErrNotAvailable;
    return m.Reacquire([&] {
        m.rate_ = rate;
        return 0;
    });
}

int32_t MmeDriver::InfoInDeviceList(AudioDriver&, int32_t* size, int32_t* kind)
{
    *size = int32_t(sizeof(DeviceListEntry)) * int32_t(os::wave::WaveInGetNumDevs() + 1);
    *kind = 0;
    return 0;
}

int32_t MmeDriver::GetInDeviceList(AudioDriver& d, void* buffer, int32_t* size)
{
    int32_t needed = 0, kind = 0;
    InfoInDeviceList(d, &needed, &kind);
    if (!buffer || *size < needed)
        return kDrvErrNotAvailable;
    auto* out = static_cast<char*>(buffer);
    DeviceListEntry e{};
    e.index = -1;
    std::snprintf(e.name, sizeof e.name, "%s", "no device");
    std::memcpy(out, &e, sizeof e);
    const uint32_t count = os::wave::WaveInGetNumDevs();
    for (uint32_t i = 0; i < count; ++i) {
        os::wave::WaveInCaps caps;
        os::wave::WaveInGetDevCaps(i, &caps);
        caps.productName[sizeof caps.productName - 1] = 0;
        DeviceListEntry entry{};
        entry.index = int32_t(i);
        CopyName(entry.name, sizeof entry.name, "MME ", caps.productName);
        std::memcpy(out + sizeof(DeviceListEntry) * (i + 1), &entry, sizeof entry);
    }
    *size = needed;
    return 0;
}

int32_t MmeDriver::SetInDevice(AudioDriver& d, const void* value, int32_t size)
{
    MmeDriver& m = Self(d);
    return m.Reacquire([&]() -> int32_t {
        m.inDevice_ = -1;
        std::snprintf(m.inName_, sizeof m.inName_, "%s", "no device");
        if (!value || size != int32_t(sizeof(DeviceListEntry)))
            return 0;
        DeviceListEntry entry;
        std::memcpy(&entry, value, sizeof entry);
        os::wave::WaveInCaps caps;
        if (entry.index < 0 || uint32_t(entry.index) >= os::wave::WaveInGetNumDevs() ||
            os::wave::WaveInGetDevCaps(uint32_t(entry.index), &caps) != os::wave::kWaveNoError)
            return kDrvErrNoDevice;
        caps.productName[sizeof caps.productName - 1] = 0;
        m.inDevice_ = entry.index;
        CopyName(m.inName_, sizeof m.inName_, "MME ", caps.productName);
        m.ProbeInputChannels();
        return 0;
    });
}

int32_t MmeDriver::GetActiveInDevice(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    if (!buffer || *size < int32_t(sizeof(DeviceListEntry)))
        return 0;
    DeviceListEntry e{};
    e.index = m.inDevice_;
    std::snprintf(e.name, sizeof e.name, "%s", m.inDevice_ >= 0 ? m.inName_ : "no device");
    std::memcpy(buffer, &e, sizeof e);
    *size = int32_t(sizeof e);
    return 0;
}

int32_t MmeDriver::GetDeviceDescription(AudioDriver&, void* buffer, int32_t* size)
{
    return drvprop::PutDeviceDescription(2, buffer, size);
}

int32_t MmeDriver::GetPlayPosition(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    if (!m.primed_ || *size != 4 || !buffer)
        return kDrvErrNotAvailable;
    uint32_t samples = 0;
    if (os::wave::WaveOutGetPosition(m.waveOut_, &samples) != os::wave::kWaveNoError) {
        std::memset(buffer, 0, 4);
        return kDrvErrNoDevice;
    }
    const int64_t p = int64_t(samples) - int64_t(m.outFrames_) * int64_t(m.wakeUps_.load());
    const int32_t answer = int32_t(m.outFrames_ < p ? p - m.outFrames_ : p);
    std::memcpy(buffer, &answer, 4);
    return 0;
}

// Read-only: {restarts, frames} as two unsigned 64-bit numbers: how often the output fell so far
// behind real time, and the frames of the time it lost, since the output was opened: the null
// device restarting its clock, and the spells of silence any device played because the worker
// refilled no buffer in time (the blocks after them play that much later).
int32_t MmeDriver::GetSkippedFrames(AudioDriver& d, void* buffer, int32_t* size)
{
    MmeDriver& m = Self(d);
    if (!buffer || *size != int32_t(2 * sizeof(uint64_t)) || m.waveOut_ == nullptr)
        return kDrvErrNotAvailable;
    const os::wave::WaveCounters counters = os::wave::WaveOutGetCounters(m.waveOut_);
    const uint64_t record[2] = {(counters.skippedFrames > 0 ? counters.xruns : 0) + counters.underrunSpells,
                                counters.skippedFrames + counters.underrunFrames};
    std::memcpy(buffer, record, sizeof record);
    return 0;
}
