#include "aio/drivers/DirectSoundDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "aio/DriverErrors.h"
#include "aio/DriverManager.h"
#include "aio/DriverProperties.h"
#include "aio/EventRing.h"
#include "aio/SampleConverter.h"
#include "os/MultimediaTimer.h"
#include "os/TimeGetTime.h"
#include "os/audio/AudioDevices.h"
#include "os/gui/Gui.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/PerfTimer.h"

// Names are cut to the fixed fields of the property records on purpose.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

namespace {

constexpr int32_t kTablePorts = 16;
constexpr int32_t kChannelFrames = 8192;
constexpr int32_t kMaxBlock = 8192;
constexpr int32_t kMaxOutputDrivers = 16;
constexpr int32_t kMaxCaptureEntries = 32;
constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr uint64_t kCaptureGiveUpMs = 1000;
constexpr int32_t kRates[] = {22050, 44100, 32000, 48000, 88200, 96000};

struct CaptureEntry
{
    os::dsound::Guid guid;
    char description[255];
};

// The process-wide capture list, filled at each enumeration (GUI thread).
std::vector<CaptureEntry>& CaptureList()
{
    static std::vector<CaptureEntry> list;
    return list;
}

DirectSoundDriver& Self(AudioDriver& d)
{
    return static_cast<DirectSoundDriver&>(d);
}

struct OutputEntry
{
    os::dsound::Guid guid;
    std::string description;
    std::string module;
};

bool CollectOutput(const os::dsound::Guid* guid, const char* description, const char* module,
                   void* context)
{
    auto* list = static_cast<std::vector<OutputEntry>*>(context);
    if (guid == nullptr)
        return true; // the primary sound driver
    if (int32_t(list->size()) >= kMaxOutputDrivers)
        return false;
    list->push_back({*guid, description, module});
    return true;
}

bool CollectCapture(const os::dsound::Guid* guid, const char* description, const char*, void*)
{
    auto& list = CaptureList();
    if (guid == nullptr)
        return true;
    if (int32_t(list.size()) >= kMaxCaptureEntries)
        return false;
    CaptureEntry entry{};
    entry.guid = *guid;
    std::snprintf(entry.description, sizeof entry.description, "%s", description);
    list.push_back(entry);
    return true;
}

void TimerTick(uint32_t, void* user)
{
    static_cast<DirectSoundDriver*>(user)->Tick();
}

void TickOnDevice(void* driver)
{
    static_cast<DirectSoundDriver*>(driver)->Tick();
}

struct ErrorTextEntry
{
    uint32_t result;
    const char* text;
};

constexpr ErrorTextEntry kErrorTexts[] = {
    {0x0878000A, "The buffer was created, but another 3-D algorithm was substituted."},
    {0x08780014, "The method succeeded, but not all the optional effects were obtained."},
    {0x80004001, "The function called is not supported at this time. "},
    {0x80004002, "The requested COM interface is not available. "},
    {0x80004005, "An undetermined error occurred inside the DirectSound subsystem. "},
    {0x80040110, "The object does not support aggregation. "},
    {0x80070005, "The request failed because access was denied."},
    {0x8007000E, "The DirectSound subsystem could not allocate sufficient memory to complete the "
                 "caller's request."},
    {0x80070057, "An invalid parameter was passed to the returning function. "},
    {0x8878000A, "The request failed because resources, such as a priority level, were already "
                 "in use by another caller. "},
    {0x8878001E, "The buffer control (volume, pan, and so on) requested by the caller is not "
                 "available. "},
    {0x88780032, "This function is not valid for the current state of this object. "},
    {0x88780046, "The caller does not have the priority level required for the function to "
                 "succeed. "},
    {0x88780064, "The specified wave format is not supported. "},
    {0x88780078, "No sound driver is available for use, or the given GUID is not a valid "
                 "DirectSound device ID."},
    {0x88780082, "The object is already initialized. "},
    {0x88780096, "The buffer memory has been lost and must be restored. "},
    {0x887800A0, "Another application has a higher priority level, preventing this call from "
                 "succeeding. "},
    {0x887800AA, "The IDirectSound8::Initialize method has not been called or has not been "
                 "called successfully before other methods were called. "},
    {0x887800B4, "The buffer size is not great enough to enable effects processing."},
    {0x887800BE, "A DirectSound object of class CLSID_DirectSound8 or later is required for the "
                 "requested functionality. For more information, see IDirectSound8."},
    {0x887800C8, "A circular loop of send effects was detected."},
    {0x887800D2, "The GUID specified in an audiopath file does not match a valid mix-in "
                 "buffer. "},
    {0x88781161, "The requested object was not found. "},
};

} // namespace

const AudioDriver::PropertyHandlers DirectSoundDriver::kProperties[] = {
    {"DeviceName", InfoDeviceName, GetDeviceName, nullptr},
    {"PortDescription", InfoPortDescription, GetPortDescription, SetPortDescription},
    {"StreamDescription", InfoStreamDescription, GetStreamDescription, nullptr},
    {"EnableAudioPort", InfoPortFlag, GetPortFlag, SetEnableAudioPort},
    {"ActiveAudioPort", InfoPortFlag, GetPortFlag, SetActiveAudioPort},
    {"Latency", InfoLatency, GetLatency, SetLatency},
    {"SetInLatency", InfoInLatency, GetInLatency, SetInLatency},
    {"BufferSize", InfoFrames, GetBufferSize, SetBufferSize},
    {"InBufferSize", InfoFrames, GetInBufferSize, SetInBufferSize},
    {"SampleRateList", InfoRateList, GetRateList, nullptr},
    {"SampleRate", nullptr, GetSampleRate, SetSampleRate},
    {"AudioInDeviceList", InfoInDeviceList, GetInDeviceList, nullptr},
    {"AudioInDevice", nullptr, nullptr, SetInDevice},
    {"ActiveAudioInDevice", nullptr, GetActiveInDevice, nullptr},
    {"DeviceDescription", nullptr, GetDeviceDescription, nullptr},
    {"SkippedFrames", nullptr, GetSkippedFrames, nullptr},
};

void EnumerateDirectSoundDrivers(DriverManager& manager)
{
    std::vector<OutputEntry> outputs;
    if (const uint32_t r = os::dsound::DirectSoundEnumerate(&CollectOutput, &outputs))
        DirectSoundDriver::ReportError(r);
    CaptureList().clear();
    if (const uint32_t r = os::dsound::DirectSoundCaptureEnumerate(&CollectCapture, nullptr))
        DirectSoundDriver::ReportError(r);
    for (const OutputEntry& e : outputs) {
        auto* driver = new DirectSoundDriver(e.description.c_str(), e.module.c_str(), e.guid);
        manager.Register(driver);
        if (manager.defaultDevice == 0)
            manager.defaultDevice = driver->id;
    }
}

const char* DirectSoundDriver::ErrorText(uint32_t result)
{
    for (const ErrorTextEntry& e : kErrorTexts)
        if (e.result == result)
            return e.text;
    return "Unknown";
}

uint32_t DirectSoundDriver::ReportError(uint32_t result)
{
    VT::PXL::DebugPrintf("%s:%s", "DS Error:", ErrorText(result));
    return result;
}

DirectSoundDriver::DirectSoundDriver(const char* description, const char* module,
                                     const os::dsound::Guid& guid)
    : AudioDriver(0), guid_(guid)
{
    std::snprintf(name_, sizeof name_, "DS %s", description);
    std::snprintf(module_, sizeof module_, "%s", module);
    RegisterProperties(kProperties, int(sizeof kProperties / sizeof kProperties[0]));
}

DirectSoundDriver::~DirectSoundDriver()
{
    if (primed_.load())
        Prime(false);
    if (acquired_)
        Acquire(false);
}

void DirectSoundDriver::SetCaptureDevice(const os::dsound::Guid* guid)
{
    hasCapture_ = guid != nullptr;
    if (guid != nullptr)
        captureGuid_ = *guid;
}

int32_t DirectSoundDriver::BlockForLatency() const
{
    const int32_t v = int32_t(double(rate_) * 0.001 * double(outLatencyMs_));
    return std::min(v - v % 128 + 128, kMaxBlock);
}

void DirectSoundDriver::SetOutputLatency(int32_t ms)
{
    outLatencyMs_ = ms;
    outLatencyBytes_ = uint32_t(std::max(0.0, double(ms) * rate_ * 0.001 * activeOut_ * 2));
}

void DirectSoundDriver::SetInputLatency(int32_t ms)
{
    inLatencyMs_ = ms;
    inLatencyBytes_ = uint32_t(std::max(0.0, double(ms) * rate_ * 0.001 * activeIn_ * 2));
}

// ---- open and close ------------------------------------------------------------------------

void DirectSoundDriver::Release()
{
    playBuffer_.reset();
    captureBuffer_.reset();
    device_.reset();
    captureDevice_.reset();
}

int32_t DirectSoundDriver::Acquire(bool on)
{
    if (!on) {
        if (!acquired_)
            return 0;
        Prime(false);
        Release();
        outPorts_.clear();
        inPorts_.clear();
        outFloats_.clear();
        inFloats_.clear();
        outPointers_.clear();
        inPointers_.clear();
        outNumbers_.clear();
        inNumbers_.clear();
        block = StreamBlock{};
        acquired_ = false;
        return 0;
    }
    if (acquired_)
        return 0;
    // Step 1: the port tables (kept at the ports the device has).
    PortRecord out[kTablePorts] = {};
    for (int32_t i = 0; i < kTablePorts; ++i) {
        out[i].index = i;
        out[i].direction = 1;
        out[i].active = out[i].enabled = i < 2 ? 1 : 0;
        std::snprintf(out[i].name, sizeof out[i].name, "%s", name_);
    }
    int32_t outCount = 0;
    int32_t inCount = 0;
    // Step 2: the output device.
    if (const uint32_t r = os::dsound::DirectSoundCreate(&guid_, &device_))
        ReportError(r);
    if (device_) {
        device_->SetCooperativeLevel(uintptr_t(os::GetActiveWindow()), 2);
        os::dsound::Caps caps;
        if (const uint32_t r = device_->GetCaps(&caps))
            ReportError(r);
        if ((caps.flags & os::dsound::kCapsSecondary16Bit) == 0 ||
            (caps.flags & os::dsound::kCapsSecondaryStereo) == 0) {
            Release();
            return kDrvErrUnknownDevice;
        }
        outCount = (caps.flags & os::dsound::kCapsEmulatedDriver) != 0 ||
                           caps.maxHw3DStreamingBuffers < 4
                       ? 2
                       : 4;
        const size_t moduleLength = std::strlen(module_);
        if (moduleLength > 4) {
            const char* tail = module_ + moduleLength - 4;
            if (std::strcmp(tail, ".vxd") == 0 || std::strcmp(tail, ".VXD") == 0)
                outCount = 2;
        }
        outPorts_.assign(out, out + outCount);
        activeOut_ = outCount;
        if (!CreatePlayBuffer(outCount)) {
            outPorts_.clear();
            activeOut_ = 0;
            Release();
            return kDrvErrUnknownProperty;
        }
        outCount = int32_t(outPorts_.size()); // a refused format falls back to stereo
        playBuffer_.reset();
    }
    // Step 3: the capture device.
    if (hasCapture_) {
        if (const uint32_t r = os::dsound::DirectSoundCaptureCreate(&captureGuid_, &captureDevice_))
            ReportError(r);
        if (captureDevice_) {
            uint32_t channels = 0;
            captureDevice_->GetCaps(&channels);
            inCount = 2;
        }
    }
    // Step 4.
    if (!device_ && !captureDevice_) {
        outPorts_.clear();
        return kDrvErrUnknownDevice;
    }
    inPorts_.clear();
    for (int32_t i = 0; i < inCount; ++i) {
        PortRecord r{};
        r.index = i;
        r.direction = 0;
        std::snprintf(r.name, sizeof r.name, "%s", name_);
        inPorts_.push_back(r);
    }
    // Step 5: the stream block and the channel buffers.
    const int32_t frames = blockSet_ ? blockFrames_ : BlockForLatency();
    blockFrames_ = frames;
    block = StreamBlock{};
    block.blockFrames = frames;
    block.sampleRate = rate_;
    block.input.frames = frames;
    block.output.frames = frames;
    outFloats_.assign(size_t(outCount), std::vector<float>(kChannelFrames, 0.0f));
    inFloats_.assign(size_t(inCount), std::vector<float>(kChannelFrames, 0.0f));
    outPointers_.clear();
    inPointers_.clear();
    outNumbers_.clear();
    inNumbers_.clear();
    for (int32_t i = 0; i < outCount; ++i) {
        outPointers_.push_back(outFloats_[size_t(i)].data());
        outNumbers_.push_back(i);
    }
    for (int32_t i = 0; i < inCount; ++i) {
        inPointers_.push_back(inFloats_[size_t(i)].data());
        inNumbers_.push_back(i);
    }
    block.output.buffers = outPointers_.empty() ? nullptr : outPointers_.data();
    block.output.channelNumbers = outNumbers_.empty() ? nullptr : outNumbers_.data();
    block.input.buffers = inPointers_.empty() ? nullptr : inPointers_.data();
    block.input.channelNumbers = inNumbers_.empty() ? nullptr : inNumbers_.data();
    acquired_ = true;
    return 0;
}

uint32_t DirectSoundDriver::ChannelMask() const
{
    constexpr uint32_t kBits[] = {0x1, 0x2, 0x10, 0x20};
    uint32_t mask = 0;
    for (size_t i = 0; i < outPorts_.size() && i < 4; ++i)
        if (outPorts_[i].active && outPorts_[i].enabled)
            mask |= kBits[i];
    return mask;
}

bool DirectSoundDriver::CreatePlayBuffer(int32_t channels)
{
    if (!device_ || channels <= 0)
        return false;
    os::dsound::WaveFormat format;
    format.channels = uint16_t(channels);
    format.samplesPerSecond = uint32_t(rate_);
    format.bitsPerSample = 16;
    format.blockAlign = uint16_t(channels * 2);
    if (channels > 2) {
        format.formatTag = os::dsound::kFormatExtensible;
        format.channelMask = ChannelMask();
    }
    device_->Compact();
    device_->SetPrimaryFormat(format);
    uint32_t r = device_->CreatePlayBuffer(format, uint32_t(channels) * 2 * uint32_t(playFrames_),
                                           &playBuffer_);
    if (r != 0) {
        ReportError(r);
        if (channels == 2)
            return false;
        os::dsound::WaveFormat stereo;
        stereo.samplesPerSecond = uint32_t(rate_);
        r = device_->CreatePlayBuffer(stereo, 4 * uint32_t(playFrames_), &playBuffer_);
        if (r != 0) {
            ReportError(r);
            return false;
        }
        if (outPorts_.size() > 2)
            outPorts_.resize(2);
    }
    os::dsound::WaveFormat used;
    playBuffer_->GetFormat(&used);
    return true;
}

bool DirectSoundDriver::CreateCaptureBuffer()
{
    if (!captureDevice_ || activeIn_ <= 0)
        return false;
    os::dsound::WaveFormat format;
    format.channels = uint16_t(activeIn_);
    format.samplesPerSecond = uint32_t(rate_);
    format.blockAlign = uint16_t(activeIn_ * 2);
    const uint32_t r = captureDevice_->CreateCaptureBuffer(
        format, uint32_t(activeIn_) * 2 * uint32_t(playFrames_), &captureBuffer_);
    if (r != 0) {
        ReportError(r);
        return false;
    }
    return true;
}

// ---- streaming ---------------------------------------------------------------------------------

int32_t DirectSoundDriver::Prime(bool on)
{
    if (!on) {
        if (!primed_.load())
            return 0;
        stopping_.store(true, std::memory_order_release);
        // At least one tick writes silence before the buffers stop.
        VT::PXL::SleepMs(uint32_t(playFrames_ / std::max(1, rate_ / 1000) + 10));
        if (playBuffer_)
            playBuffer_->Stop();
        if (captureBuffer_)
            captureBuffer_->Stop();
        // Joins the timer's thread: no tick runs once it returns, so nothing below can be
        // freed under a running tick.
        if (timerId_ != 0)
            os::TimeKillEvent(timerId_);
        timerId_ = 0;
        primed_.store(false, std::memory_order_release);
        playBuffer_.reset();
        captureBuffer_.reset();
        return 0;
    }
    if (!acquired_)
        return kDrvErrNotAvailable;
    if (primed_.load())
        return 0;
    // Step 1.
    activeOut_ = 0;
    activeIn_ = 0;
    for (const PortRecord& r : outPorts_)
        activeOut_ += r.active && r.enabled;
    for (const PortRecord& r : inPorts_)
        activeIn_ += r.active && r.enabled;
    stopping_.store(false, std::memory_order_release);
    if (activeOut_ == 0 && activeIn_ == 0)
        return kDrvErrUnknownProperty;
    // Step 2.
    if (!CreatePlayBuffer(activeOut_))
        return kDrvErrUnknownProperty;
    os::dsound::WaveFormat used;
    playBuffer_->GetFormat(&used);
    activeOut_ = std::min<int32_t>(activeOut_, used.channels);
    if (captureDevice_ && activeIn_ > 0 && !CreateCaptureBuffer())
        activeIn_ = 0;
    if (!captureBuffer_)
        activeIn_ = 0;
    // Step 3 and 4.
    block.output.channels = activeOut_;
    block.input.channels = activeIn_;
    playBuffer_->GetSize(&playBytes_);
    playFrames_ = int32_t(playBytes_ / uint32_t(activeOut_ * 2));
    captureBytes_ = 0;
    if (captureBuffer_)
        captureBuffer_->GetSize(&captureBytes_);
    // Step 5.
    blockFrames_ = blockSet_ ? blockFrames_ : BlockForLatency();
    block.blockFrames = block.input.frames = block.output.frames = blockFrames_;
    block.sampleRate = rate_;
    // Step 6.
    SetOutputLatency(outLatencyMs_);
    SetInputLatency(inLatencyMs_);
    // Step 7.
    missing_ = 0;
    writeCursor_ = 0;
    writtenBytes_ = 0;
    lapSkips_.store(0, std::memory_order_relaxed);
    lapFrames_.store(0, std::memory_order_relaxed);
    captureCursor_ = 0;
    captureSynced_ = !captureBuffer_;
    ClearPlayBuffer();
    delivered_.store(0, std::memory_order_relaxed);
    callbacks_.store(0, std::memory_order_relaxed);
    primedAt_ = os::TimeGetTime();
    primed_.store(true, std::memory_order_release);
    // Step 8 and 9.
    timerPeriod_ = uint32_t(outLatencyMs_ / 5 + 1);
    const os::dsound::Options options = os::dsound::GetOptions();
    if (os::audio::IsRenderClock()) {
        // The render clock moves only as the device takes periods, and the device takes the
        // next one at once: a timer on real time would tick too late for every one of them.
        // The device thread ticks after each period instead, so the buffer is written ahead
        // before the next, and each block's time is the same in every render.
        playBuffer_->SetRefill(&TickOnDevice, this);
        // The latency the first tick would fill is left as the silence just cleared, as an MME
        // device starts on silent buffers: the blocks then reach the device as it plays them,
        // and none is made ahead of the clock in a burst at the start, which a render's
        // lead-in, cut by the clock, would keep.
        const uint32_t frame = uint32_t(activeOut_) * 2;
        AdvanceWriteCursor(WritableBytes() / frame * frame);
    } else if (options.timer) {
        timerId_ = os::TimeSetEvent(timerPeriod_, &TimerTick, this, options.timerClock);
        if (timerId_ == 0)
            return kDrvErrUnknownProperty;
    }
    if (const uint32_t r = playBuffer_->Play())
        return int32_t(ReportError(r) ? kDrvErrUnknownProperty : 0);
    if (captureBuffer_) {
        if (const uint32_t r = captureBuffer_->Start())
            return int32_t(ReportError(r) ? kDrvErrUnknownProperty : 0);
    }
    return 0;
}

void DirectSoundDriver::ClearPlayBuffer()
{
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    if (playBuffer_->Lock(0, playBytes_, &first, &firstBytes, &second, &secondBytes) != 0)
        return;
    std::memset(first, 0, firstBytes);
    if (second)
        std::memset(second, 0, secondBytes);
    playBuffer_->Unlock(first, firstBytes, second, secondBytes);
}

uint32_t DirectSoundDriver::WritableBytes()
{
    uint32_t play = 0, write = 0;
    uint64_t played = 0;
    const bool counted = playBuffer_->GetPlayedPosition(&played, &play, &write);
    if ((!counted && playBuffer_->GetCurrentPosition(&play, &write) != 0) || playBytes_ == 0)
        return 0;
    const uint32_t latency = outLatencyBytes_.load(std::memory_order_relaxed);
    if (counted) {
        // The device played on while no tick ran (a timer held up on a busy machine): once it is
        // a whole buffer or more past what was written, the cursors, which wrap, cannot tell
        // those laps, and their blocks are never made. Their time is counted, as a late null
        // device counts what it skips, so that a recording can say what it misses.
        const uint64_t target = played + (uint64_t(write) + playBytes_ - play) % playBytes_ + latency;
        if (target >= writtenBytes_ + playBytes_) {
            const uint64_t laps = (target - writtenBytes_) / playBytes_;
            writtenBytes_ += laps * playBytes_;
            lapSkips_.fetch_add(1, std::memory_order_relaxed);
            lapFrames_.fetch_add(laps * playBytes_ / uint32_t(std::max(1, activeOut_) * 2), std::memory_order_relaxed);
        }
    }
    const uint32_t target = uint32_t((uint64_t(write) + latency) % playBytes_);
    const uint32_t w = target >= writeCursor_ ? target - writeCursor_
                                              : target + playBytes_ - writeCursor_;
    // Never a whole buffer: that would overwrite what the device plays next.
    const uint32_t frame = uint32_t(activeOut_) * 2;
    return std::min(w, playBytes_ - frame);
}

uint32_t DirectSoundDriver::CaptureAvailable(uint32_t captureCursor)
{
    if (!captureBuffer_ || captureBytes_ == 0)
        return 0;
    uint32_t capture = 0, read = 0;
    if (captureBuffer_->GetCurrentPosition(&capture, &read) != 0)
        return 0;
    const uint32_t latency = inLatencyBytes_.load(std::memory_order_relaxed);
    if (!captureSynced_) {
        if (read <= latency)
            return 0;
        captureSynced_ = true;
    }
    const uint32_t r = uint32_t((uint64_t(read) + captureBytes_ - latency % captureBytes_) %
                                captureBytes_);
    return r >= captureCursor ? r - captureCursor : r + captureBytes_ - captureCursor;
}

void DirectSoundDriver::Tick()
{
    if (!primed_.load(std::memory_order_acquire) || !playBuffer_)
        return;
    for (;;) {
        const uint32_t w = WritableBytes();
        uint32_t c = CaptureAvailable(captureCursor_);
        if (!captureSynced_) {
            // Capture has not delivered its latency yet: keep the output fed with silence and
            // return, so the timer thread never spins inside one tick. A capture device that
            // never delivers is dropped for this priming after a second.
            if (os::TimeGetTime() - primedAt_ < kCaptureGiveUpMs) {
                WriteSilence(writeCursor_, w);
                AdvanceWriteCursor(w);
                return;
            }
            VT::PXL::DebugPrintf("DirectSound: capture delivered nothing for %u ms; "
                                 "playing without inputs\n",
                                 unsigned(kCaptureGiveUpMs));
            activeIn_ = 0;
            block.input.channels = 0;
            captureSynced_ = true;
            c = 0;
        }
        if (activeOut_ > 0)
            c = w;
        if (w == 0 && c == 0)
            return;
        int32_t n = activeOut_ > 0 ? int32_t(w / uint32_t(activeOut_ * 2))
                                   : int32_t(c / uint32_t(std::max(1, activeIn_) * 2));
        bool again = false;
        if (n > missing_) {
            n = missing_;
            again = true;
        }
        WriteOutput(writeCursor_, n, blockFrames_ - missing_);
        if (activeIn_ > 0) {
            ReadInput(captureCursor_, n, blockFrames_ - missing_);
            captureCursor_ = uint32_t((uint64_t(captureCursor_) + uint64_t(n) * activeIn_ * 2) %
                                      captureBytes_);
        }
        missing_ -= n;
        if (missing_ == 0) {
            delivered_.fetch_add(uint64_t(blockFrames_), std::memory_order_release);
            Process(os::TimeGetTime());
            missing_ = blockFrames_;
        }
        AdvanceWriteCursor(uint32_t(n) * uint32_t(activeOut_) * 2);
        if (!again)
            return;
    }
}

void DirectSoundDriver::AdvanceWriteCursor(uint32_t bytes)
{
    writeCursor_ = uint32_t((uint64_t(writeCursor_) + bytes) % playBytes_);
    writtenBytes_ += bytes;
}

void DirectSoundDriver::Process(uint64_t milliseconds)
{
    if (ring) {
        ring->clock.store(milliseconds * 1000, std::memory_order_relaxed);
        block.ring = ring;
    } else {
        block.ring = nullptr;
    }
    if (callback)
        callback(&block, 0, context1, context2);
    callbacks_.fetch_add(1, std::memory_order_release);
}

void DirectSoundDriver::WriteSilence(uint32_t position, uint32_t bytes)
{
    if (bytes == 0)
        return;
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    if (playBuffer_->Lock(position, bytes, &first, &firstBytes, &second, &secondBytes) != 0)
        return;
    std::memset(first, 0, firstBytes);
    if (second)
        std::memset(second, 0, secondBytes);
    playBuffer_->Unlock(first, firstBytes, second, secondBytes);
}

void DirectSoundDriver::WriteOutput(uint32_t position, int32_t frames, int32_t offset)
{
    if (frames <= 0 || activeOut_ <= 0)
        return;
    const uint32_t bytes = uint32_t(frames) * uint32_t(activeOut_) * 2;
    void* regions[2] = {};
    uint32_t sizes[2] = {};
    if (playBuffer_->Lock(position, bytes, &regions[0], &sizes[0], &regions[1], &sizes[1]) != 0)
        return;
    const bool silent = stopping_.load(std::memory_order_acquire);
    int32_t f = offset;
    int32_t k = 0;
    for (int region = 0; region < 2; ++region) {
        auto* out = static_cast<int16_t*>(regions[region]);
        const uint32_t samples = regions[region] ? sizes[region] / 2 : 0;
        for (uint32_t s = 0; s < samples && f < block.output.frames; ++s) {
            out[s] = silent ? int16_t(0) : FloatToInt16(outPointers_[size_t(k)][f]);
            if (++k == activeOut_) {
                k = 0;
                ++f;
            }
        }
    }
    playBuffer_->Unlock(regions[0], sizes[0], regions[1], sizes[1]);
}

void DirectSoundDriver::ReadInput(uint32_t position, int32_t frames, int32_t offset)
{
    if (frames <= 0 || activeIn_ <= 0 || !captureBuffer_)
        return;
    const uint32_t bytes = uint32_t(frames) * uint32_t(activeIn_) * 2;
    const void* regions[2] = {};
    uint32_t sizes[2] = {};
    if (captureBuffer_->Lock(position, bytes, &regions[0], &sizes[0], &regions[1], &sizes[1]) != 0)
        return;
    int32_t f = offset;
    int32_t k = 0;
    for (int region = 0; region < 2; ++region) {
        const auto* in = static_cast<const int16_t*>(regions[region]);
        const uint32_t samples = regions[region] ? sizes[region] / 2 : 0;
        for (uint32_t s = 0; s < samples && f < block.input.frames; ++s) {
            inPointers_[size_t(k)][f] = float(in[s]) * (1.0f / 32767.0f);
            if (++k == activeIn_) {
                k = 0;
                ++f;
            }
        }
    }
    captureBuffer_->Unlock();
}

template <class Store>
int32_t DirectSoundDriver::Reacquire(Store store)
{
    const bool wasPrimed = primed_.load();
    if (wasPrimed)
        Prime(false);
    if (acquired_)
        Acquire(false);
    store();
    int32_t result = Acquire(true);
    if (result == 0 && wasPrimed)
        result = Prime(true);
    return result;
}

// ---- properties ---------------------------------------------------------------------------------

int32_t DirectSoundDriver::InfoDeviceName(AudioDriver& d, int32_t* size, int32_t* kind)
{
    *size = int32_t(std::strlen(Self(d).name_)) + 1;
    *kind = 0;
    return 0;
}

int32_t DirectSoundDriver::GetDeviceName(AudioDriver& d, void* buffer, int32_t* size)
{
    return drvprop::GetName(Self(d).name_, buffer, size);
}

int32_t DirectSoundDriver::InfoPortDescription(AudioDriver& d, int32_t* size, int32_t* kind)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    *size = drvprop::FullPortListSize(m.inPorts_, m.outPorts_);
    *kind = 1;
    return 0;
}

int32_t DirectSoundDriver::GetPortDescription(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    return drvprop::GetPortList(m.inPorts_, m.outPorts_, buffer, size);
}

int32_t DirectSoundDriver::SetPortDescription(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    return drvprop::WritePortList(m.inPorts_, m.outPorts_, value, size, true, true)
               ? 0
               : kDrvErrNotAvailable;
}

int32_t DirectSoundDriver::InfoStreamDescription(AudioDriver& d, int32_t* size, int32_t* kind)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    *size = drvprop::StreamDescriptionSize(
        int32_t(drvprop::StreamingPorts(m.inPorts_).size() + drvprop::StreamingPorts(m.outPorts_).size()));
    *kind = 1;
    return 0;
}

int32_t DirectSoundDriver::GetStreamDescription(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    const std::vector<int32_t> ports[2] = {drvprop::StreamingPorts(m.inPorts_),
                                           drvprop::StreamingPorts(m.outPorts_)};
    const int32_t frames = m.primed_.load() || m.blockSet_ ? m.blockFrames_ : m.BlockForLatency();
    return drvprop::PutStreamDescription(ports, 0, frames, m.rate_, buffer, size);
}

int32_t DirectSoundDriver::InfoPortFlag(AudioDriver& d, int32_t*, int32_t*)
{
    return Self(d).acquired_ ? 0 : kDrvErrNotAvailable;
}

int32_t DirectSoundDriver::GetPortFlag(AudioDriver& d, void*, int32_t*)
{
    return Self(d).acquired_ ? 0 : kDrvErrNotAvailable;
}

int32_t DirectSoundDriver::SetEnableAudioPort(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    return drvprop::WritePortList(m.inPorts_, m.outPorts_, value, size, false, true)
               ? 0
               : kDrvErrNotAvailable;
}

int32_t DirectSoundDriver::SetActiveAudioPort(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    return drvprop::WritePortList(m.inPorts_, m.outPorts_, value, size, true, false)
               ? 0
               : kDrvErrNotAvailable;
}

// A latency range {2, minimum, maximum} in milliseconds.
static int32_t PutRange(void* buffer, int32_t* size, int32_t minimum, int32_t maximum)
{
    if (!buffer || *size != 12)
        return kDrvErrNotAvailable;
    const int32_t range[3] = {2, minimum, maximum};
    std::memcpy(buffer, range, 12);
    return 0;
}

int32_t DirectSoundDriver::InfoLatency(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).acquired_)
        return kDrvErrNotAvailable;
    *size = 12;
    *kind = 1;
    return 0;
}

int32_t DirectSoundDriver::GetLatency(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    if (*size == 12)
        return PutRange(buffer, size, 1000 * 128 / m.rate_ + 5, 1000 * 4096 / m.rate_ + 5);
    return drvprop::PutInt(buffer, size, m.outLatencyMs_ + 5);
}

int32_t DirectSoundDriver::SetLatency(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    int32_t ms = 0;
    if (!m.acquired_ || !drvprop::GetIntValue(value, size, &ms))
        return kDrvErrNotAvailable;
    m.SetOutputLatency(std::max(ms - 5, 1000 * 128 / m.rate_));
    m.blockSet_ = false;
    return 0;
}

int32_t DirectSoundDriver::InfoInLatency(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).acquired_)
        return kDrvErrNotAvailable;
    *size = 12;
    *kind = 0;
    return 0;
}

int32_t DirectSoundDriver::GetInLatency(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    if (*size == 12)
        return PutRange(buffer, size, 1000 * 128 / m.rate_, 1000 * 4096 / m.rate_);
    return drvprop::PutInt(buffer, size, m.inLatencyMs_);
}

int32_t DirectSoundDriver::SetInLatency(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    int32_t ms = 0;
    if (!m.acquired_ || !drvprop::GetIntValue(value, size, &ms))
        return kDrvErrNotAvailable;
    m.SetInputLatency(std::max(ms, 0));
    return 0;
}

int32_t DirectSoundDriver::InfoFrames(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).acquired_)
        return kDrvErrNotAvailable;
    *size = 4;
    *kind = 0;
    return 0;
}

int32_t DirectSoundDriver::GetBufferSize(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    const int32_t frames = m.primed_.load() || m.blockSet_ ? m.blockFrames_ : m.BlockForLatency();
    return drvprop::PutInt(buffer, size, frames);
}

int32_t DirectSoundDriver::SetBufferSize(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    int32_t frames = 0;
    if (!m.acquired_ || !drvprop::GetIntValue(value, size, &frames) || frames <= 0)
        return kDrvErrNotAvailable;
    m.blockFrames_ = std::min(frames, kMaxBlock);
    m.blockSet_ = true;
    m.SetOutputLatency(int32_t(m.blockFrames_ / (m.rate_ * 0.001)));
    return 0;
}

int32_t DirectSoundDriver::GetInBufferSize(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!m.acquired_)
        return kDrvErrNotAvailable;
    return drvprop::PutInt(buffer, size, int32_t(m.rate_ * 0.001 * m.inLatencyMs_));
}

int32_t DirectSoundDriver::SetInBufferSize(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    int32_t frames = 0;
    if (!m.acquired_ || !drvprop::GetIntValue(value, size, &frames) || frames < 0)
        return kDrvErrNotAvailable;
    m.SetInputLatency(int32_t(frames / (m.rate_ * 0.001)));
    return 0;
}

int32_t DirectSoundDriver::InfoRateList(AudioDriver& d, int32_t* size, int32_t* kind)
{
    if (!Self(d).acquired_)
        return kDrvErrNotAvailable;
    *size = 8 + 4 * int32_t(std::size(kRates));
    *kind = 1;
    return 0;
}

int32_t DirectSoundDriver::GetRateList(AudioDriver& d, void* buffer, int32_t* size)
{
    if (!Self(d).acquired_)
        return kDrvErrNotAvailable;
    return drvprop::PutRateList(kRates, int32_t(std::size(kRates)), buffer, size);
}

int32_t DirectSoundDriver::GetSampleRate(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    return m.acquired_ ? drvprop::PutInt(buffer, size, m.rate_) : kDrvErrNotAvailable;
}

int32_t DirectSoundDriver::SetSampleRate(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    int32_t rate = 0;
    // Every duration here divides by the rate: a rate outside the range is refused.
    if (!m.acquired_ || !drvprop::GetIntValue(value, size, &rate) || rate < kMinRate ||
        rate > kMaxRate)
        return kDrvErrNotAvailable;
    return m.Reacquire([&] { m.rate_ = rate; });
}

int32_t DirectSoundDriver::InfoInDeviceList(AudioDriver&, int32_t* size, int32_t* kind)
{
    *size = int32_t(sizeof(DeviceListEntry)) * int32_t(CaptureList().size() + 1);
    *kind = 0;
    return 0;
}

int32_t DirectSoundDriver::GetInDeviceList(AudioDriver& d, void* buffer, int32_t* size)
{
    int32_t needed = 0, kind = 0;
    InfoInDeviceList(d, &needed, &kind);
    if (!buffer || *size < needed)
        return kDrvErrNotAvailable;
    auto* out = static_cast<char*>(buffer);
    drvprop::PutDeviceEntry(out, -1, "no device");
    const auto& list = CaptureList();
    for (size_t i = 0; i < list.size(); ++i) {
        char name[272];
        std::snprintf(name, sizeof name, "DS %s", list[i].description);
        drvprop::PutDeviceEntry(out + sizeof(DeviceListEntry) * (i + 1), int32_t(i), name);
    }
    *size = needed;
    return 0;
}

int32_t DirectSoundDriver::SetInDevice(AudioDriver& d, const void* value, int32_t size)
{
    DirectSoundDriver& m = Self(d);
    return m.Reacquire([&] {
        m.captureIndex_ = -1;
        m.SetCaptureDevice(nullptr);
        if (!value || size != int32_t(sizeof(DeviceListEntry)))
            return;
        DeviceListEntry entry;
        std::memcpy(&entry, value, sizeof entry);
        const auto& list = CaptureList();
        if (entry.index < 0 || entry.index >= int32_t(list.size()))
            return;
        m.captureIndex_ = entry.index;
        m.SetCaptureDevice(&list[size_t(entry.index)].guid);
    });
}

int32_t DirectSoundDriver::GetActiveInDevice(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!buffer || *size < int32_t(sizeof(DeviceListEntry)))
        return 0;
    const auto& list = CaptureList();
    char name[272] = "no device";
    int32_t index = -1;
    if (m.captureIndex_ >= 0 && m.captureIndex_ < int32_t(list.size())) {
        index = m.captureIndex_;
        std::snprintf(name, sizeof name, "DS %s", list[size_t(index)].description);
    }
    drvprop::PutDeviceEntry(buffer, index, name);
    *size = int32_t(sizeof(DeviceListEntry));
    return 0;
}

int32_t DirectSoundDriver::GetDeviceDescription(AudioDriver&, void* buffer, int32_t* size)
{
    return drvprop::PutDeviceDescription(3, buffer, size);
}

// Read-only: {restarts, frames} as two unsigned 64-bit numbers: how often the output fell so far
// behind real time that time was skipped (the device restarting its clock, or a tick finding it
// laps ahead), and the frames of that time, since the buffers were made.
int32_t DirectSoundDriver::GetSkippedFrames(AudioDriver& d, void* buffer, int32_t* size)
{
    DirectSoundDriver& m = Self(d);
    if (!buffer || *size != int32_t(2 * sizeof(uint64_t)) || !m.primed_.load() || !m.playBuffer_)
        return kDrvErrNotAvailable;
    const os::dsound::PlayBuffer::Skipped device = m.playBuffer_->SkippedOutput();
    const uint64_t record[2] = {device.restarts + m.lapSkips_.load(std::memory_order_relaxed),
                                device.frames + m.lapFrames_.load(std::memory_order_relaxed)};
    std::memcpy(buffer, record, sizeof record);
    return 0;
}
