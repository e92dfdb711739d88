#include "os/dsound/DirectSound.h"

#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace os::dsound {
namespace {

constinit std::mutex optionsMutex;
constinit Options options;
constinit std::atomic<PlayBuffer*> lastPlay{nullptr};
constinit std::atomic<CaptureBuffer*> lastCapture{nullptr};

// Position in the list, then a 64-bit FNV-1a hash of the name and direction, so a GUID names
// the same device while the list keeps its order.
Guid MakeGuid(os::audio::Direction direction, std::size_t index, const char* name)
{
    Guid guid;
    const uint32_t position = uint32_t(index);
    std::memcpy(guid.bytes, &position, 4);
    uint64_t hash = 1469598103934665603ull;
    for (const char* p = name; *p != 0; ++p)
        hash = (hash ^ uint8_t(*p)) * 1099511628211ull;
    hash = (hash ^ uint8_t(direction == os::audio::Direction::Output ? 'o' : 'i')) *
           1099511628211ull;
    std::memcpy(guid.bytes + 4, &hash, 8);
    guid.bytes[12] = 'N';
    guid.bytes[13] = 'T';
    guid.bytes[14] = 'D';
    guid.bytes[15] = 'S';
    return guid;
}

HResult Enumerate(os::audio::Direction direction, const char* primary, EnumCallback callback,
                  void* context)
{
    if (callback == nullptr)
        return 0x80070057; // invalid parameter
    if (!callback(nullptr, primary, "", context))
        return kOk;
    const Options current = GetOptions();
    const std::size_t count = os::audio::AudioDeviceCount(direction);
    for (std::size_t i = 0; i < count; ++i) {
        const os::audio::DeviceInfo* info = os::audio::GetAudioDevice(direction, i);
        if (info == nullptr)
            break;
        const Guid guid = MakeGuid(direction, i, info->productName);
        const char* module = info->kind == os::audio::DeviceKind::Null ? "null" : info->pcmName;
        if (direction == os::audio::Direction::Output && current.moduleName != nullptr)
            module = current.moduleName;
        if (!callback(&guid, info->productName, module, context))
            break;
    }
    return kOk;
}

// The endpoint a GUID names; null names the first device.
bool FindEndpoint(os::audio::Direction direction, const Guid* guid, std::size_t* index)
{
    const std::size_t count = os::audio::AudioDeviceCount(direction);
    if (guid == nullptr) {
        if (count == 0)
            return false;
        *index = direction == os::audio::Direction::Output ? os::audio::PreferredOutputDevice()
                                                            : 0;
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const os::audio::DeviceInfo* info = os::audio::GetAudioDevice(direction, i);
        if (info != nullptr && MakeGuid(direction, i, info->productName) == *guid) {
            *index = i;
            return true;
        }
    }
    return false;
}

HResult FromStream(const os::audio::StreamResult& result)
{
    switch (result.error) {
    case os::audio::StreamError::None:
        return kOk;
    case os::audio::StreamError::BadDevice:
        return kErrNoDriver;
    case os::audio::StreamError::BadFormat:
        return kErrBadFormat;
    case os::audio::StreamError::Busy:
    case os::audio::StreamError::Alsa:
    case os::audio::StreamError::NotAnswering:
        break;
    }
    return kErrGeneric;
}

bool ValidFormat(const WaveFormat& format)
{
    return format.bitsPerSample == 16 && format.channels >= 1 &&
           format.samplesPerSecond > 0 &&
           (format.formatTag == kFormatPcm || format.formatTag == kFormatExtensible);
}

// Copies `count` bytes into the ring at absolute position `from` (wrapping).
void CopyIntoRing(std::vector<uint8_t>& ring, uint64_t from, const uint8_t* bytes, uint32_t count)
{
    const std::size_t size = ring.size();
    std::size_t at = std::size_t(from % size);
    while (count > 0) {
        const std::size_t part = std::min<std::size_t>(count, size - at);
        std::memcpy(ring.data() + at, bytes, part);
        bytes += part;
        count -= uint32_t(part);
        at = 0;
    }
}

// Whether an endpoint would take a buffer of `bytes` in `format`; kOk or the refusal.
HResult CheckBuffer(os::audio::Direction direction, std::size_t endpoint, const WaveFormat& format,
                    uint32_t bytes)
{
    if (!ValidFormat(format) || bytes == 0 || bytes % (uint32_t(format.channels) * 2) != 0)
        return 0x80070057;
    os::audio::StreamFormat query;
    query.rate = format.samplesPerSecond;
    query.channels = format.channels;
    return FromStream(os::audio::AudioStream::QueryFormat(direction, endpoint, query));
}

// One region of a ring, or two when the range wraps at its end.
HResult LockRing(uint8_t* ring, uint32_t size, uint32_t offset, uint32_t bytes, uint8_t** first,
                 uint32_t* firstBytes, uint8_t** second, uint32_t* secondBytes)
{
    if (offset >= size || bytes > size)
        return 0x80070057;
    const uint32_t head = std::min(bytes, size - offset);
    *first = ring + offset;
    *firstBytes = head;
    if (second != nullptr)
        *second = head < bytes ? ring : nullptr;
    if (secondBytes != nullptr)
        *secondBytes = bytes - head;
    return kOk;
}

// Opens and starts an endpoint stream of one period.
HResult StartStream(os::audio::Direction direction, std::size_t endpoint, const WaveFormat& format,
                    uint32_t periodFrames, os::audio::StreamClient* client,
                    std::unique_ptr<os::audio::AudioStream>* stream)
{
    os::audio::StreamFormat streamFormat;
    streamFormat.rate = format.samplesPerSecond;
    streamFormat.channels = format.channels;
    streamFormat.periodFrames = periodFrames;
    os::audio::StreamResult result;
    *stream = os::audio::AudioStream::Open(direction, endpoint, streamFormat, client, &result);
    if (*stream == nullptr)
        return FromStream(result);
    const os::audio::StreamResult started = (*stream)->Start();
    if (!started) {
        stream->reset();
        return FromStream(started);
    }
    return kOk;
}

} // namespace

void SetOptions(const Options& value)
{
    std::lock_guard<std::mutex> lock(optionsMutex);
    options = value;
}

Options GetOptions()
{
    std::lock_guard<std::mutex> lock(optionsMutex);
    return options;
}

PlayBuffer* LastPlayBuffer()
{
    return lastPlay.load(std::memory_order_acquire);
}

CaptureBuffer* LastCaptureBuffer()
{
    return lastCapture.load(std::memory_order_acquire);
}

HResult DirectSoundEnumerate(EnumCallback callback, void* context)
{
    return Enumerate(os::audio::Direction::Output, "Primary Sound Driver", callback, context);
}

HResult DirectSoundCaptureEnumerate(EnumCallback callback, void* context)
{
    return Enumerate(os::audio::Direction::Input, "Primary Sound Capture Driver", callback,
                     context);
}

// ---- Device --------------------------------------------------------------------------------

HResult DirectSoundCreate(const Guid* guid, std::unique_ptr<Device>* device)
{
    if (device == nullptr)
        return 0x80070057;
    device->reset();
    std::size_t index = 0;
    if (!FindEndpoint(os::audio::Direction::Output, guid, &index))
        return kErrNoDriver;
    auto* made = new (std::nothrow) Device;
    if (made == nullptr)
        return kErrOutOfMemory;
    made->endpoint_ = index;
    device->reset(made);
    return kOk;
}

Device::~Device() = default;

HResult Device::SetCooperativeLevel(uintptr_t window, uint32_t)
{
    window_ = window;
    return kOk;
}

HResult Device::GetCaps(Caps* caps) const
{
    if (caps == nullptr)
        return 0x80070057;
    *caps = Caps{};
    os::audio::StreamFormat format;
    format.rate = 44100;
    format.channels = 2;
    if (os::audio::AudioStream::QueryFormat(os::audio::Direction::Output, endpoint_, format))
        caps->flags |= kCapsSecondary16Bit | kCapsSecondaryStereo;
    format.channels = 4;
    if (os::audio::AudioStream::QueryFormat(os::audio::Direction::Output, endpoint_, format))
        caps->maxHw3DStreamingBuffers = 4;
    return kOk;
}

HResult Device::SetPrimaryFormat(const WaveFormat& format)
{
    primaryFormat_ = format;
    return kOk;
}

HResult Device::CreatePlayBuffer(const WaveFormat& format, uint32_t bytes,
                                 std::unique_ptr<PlayBuffer>* buffer)
{
    if (buffer == nullptr)
        return 0x80070057;
    buffer->reset();
    const HResult refused = CheckBuffer(os::audio::Direction::Output, endpoint_, format, bytes);
    if (refused != kOk)
        return refused;
    auto* made = new (std::nothrow) PlayBuffer(endpoint_, format, bytes);
    if (made == nullptr)
        return kErrOutOfMemory;
    buffer->reset(made);
    return kOk;
}

// ---- Play buffer -----------------------------------------------------------------------------

class PlayBuffer::Client final : public os::audio::StreamClient
{
public:
    explicit Client(PlayBuffer& owner) : owner_(owner) {}
    uint32_t FillOutput(int16_t* samples, uint32_t frames) override
    {
        return owner_.Fill(samples, frames);
    }
    void PeriodDone() override { owner_.PeriodDone(); }

private:
    PlayBuffer& owner_;
};

PlayBuffer::PlayBuffer(std::size_t endpoint, const WaveFormat& format, uint32_t bytes)
    : endpoint_(endpoint), format_(format), scripted_(GetOptions().scripted), ring_(bytes, 0)
{
    const uint32_t frameBytes = uint32_t(format.channels) * 2;
    const uint32_t periodFrames = std::max<uint32_t>(1, format.samplesPerSecond / 200);
    periodBytes_ = std::min(periodFrames * frameBytes, bytes);
    lastPlay.store(this, std::memory_order_release);
}

PlayBuffer::~PlayBuffer()
{
    Stop();
    PlayBuffer* self = this;
    lastPlay.compare_exchange_strong(self, nullptr);
}

HResult PlayBuffer::GetSize(uint32_t* bytes) const
{
    *bytes = uint32_t(ring_.size());
    return kOk;
}

HResult PlayBuffer::GetFormat(WaveFormat* format) const
{
    *format = format_;
    return kOk;
}

HResult PlayBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const
{
    const uint32_t size = uint32_t(ring_.size());
    uint32_t p = 0, w = 0;
    uint64_t played = 0;
    if (!GetPlayedPosition(&played, &p, &w)) {
        p = scriptedPlay_.load(std::memory_order_acquire) % size;
        w = scriptedWrite_.load(std::memory_order_acquire) % size;
    }
    if (play != nullptr)
        *play = p;
    if (write != nullptr)
        *write = w;
    return kOk;
}

bool PlayBuffer::GetPlayedPosition(uint64_t* played, uint32_t* play, uint32_t* write) const
{
    if (scripted_)
        return false;
    const uint32_t size = uint32_t(ring_.size());
    *played = played_.load(std::memory_order_acquire);
    *play = uint32_t(*played % size);
    *write = uint32_t((uint64_t(*play) + periodBytes_) % size);
    return true;
}

void PlayBuffer::ScriptPositions(uint32_t play, uint32_t write)
{
    scriptedPlay_.store(play, std::memory_order_release);
    scriptedWrite_.store(write, std::memory_order_release);
}

HResult PlayBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                         void** second, uint32_t* secondBytes)
{
    if (first == nullptr || firstBytes == nullptr)
        return 0x80070057;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    const HResult r = LockRing(ring_.data(), uint32_t(ring_.size()), offset, bytes, &a, firstBytes,
                               &b, secondBytes);
    *first = a;
    if (second != nullptr)
        *second = b;
    return r;
}

HResult PlayBuffer::Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes)
{
    const uint64_t size = ring_.size();
    if (first == nullptr)
        return kOk;
    const uint8_t* base = ring_.data();
    const uint8_t* endPointer = second != nullptr && secondBytes > 0
                                    ? static_cast<uint8_t*>(second) + secondBytes
                                    : static_cast<uint8_t*>(first) + firstBytes;
    const uint64_t end = uint64_t(endPointer - base) % size;
    const uint64_t played = played_.load(std::memory_order_acquire);
    uint64_t ahead = (end + size - played % size) % size;
    if (ahead == 0 && uint64_t(firstBytes) + secondBytes >= size)
        ahead = size; // the whole buffer was written
    const uint64_t target = played + ahead;
    // A release store even when the mark does not move (bytes rewritten below it, as in the
    // first lap after the whole buffer was cleared): the device thread reads them after it.
    uint64_t current = published_.load(std::memory_order_relaxed);
    while (!published_.compare_exchange_weak(current, std::max(current, target),
                                             std::memory_order_release,
                                             std::memory_order_relaxed)) {
    }
    return kOk;
}

uint32_t PlayBuffer::Fill(int16_t* samples, uint32_t frames)
{
    const uint32_t frameBytes = uint32_t(format_.channels) * 2;
    const uint64_t wanted = uint64_t(frames) * frameBytes;
    const uint64_t played = played_.load(std::memory_order_relaxed);
    const uint64_t published = published_.load(std::memory_order_acquire);
    const uint64_t available = published > played ? std::min(published - played, wanted) : 0;
    const std::size_t size = ring_.size();
    auto* out = reinterpret_cast<uint8_t*>(samples);
    std::size_t at = std::size_t(played % size);
    for (uint64_t done = 0; done < available;) {
        const std::size_t part = std::min<std::size_t>(std::size_t(available - done), size - at);
        std::memcpy(out + done, ring_.data() + at, part);
        done += part;
        at = 0;
    }
    if (available < wanted) {
        std::memset(out + available, 0, std::size_t(wanted - available));
        underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    played_.store(played + wanted, std::memory_order_release);
    // The device plays every period whole; short data is an underrun we count ourselves.
    return frames;
}

uint64_t PlayBuffer::FramesPlayed() const
{
    return played_.load(std::memory_order_acquire) / (uint64_t(format_.channels) * 2);
}

PlayBuffer::Skipped PlayBuffer::SkippedOutput() const
{
    Skipped skipped;
    if (stream_ == nullptr)
        return skipped;
    const os::audio::StreamCounters counters = stream_->Counters();
    // Only the null device skips; a real device's xruns lose no time of ours.
    if (counters.skippedFrames > 0) {
        skipped.restarts = counters.xruns;
        skipped.frames = counters.skippedFrames;
    }
    return skipped;
}

void PlayBuffer::SetRefill(void (*refill)(void*), void* context)
{
    refill_ = refill;
    refillContext_ = context;
}

void PlayBuffer::PeriodDone()
{
    if (refill_ != nullptr)
        refill_(refillContext_);
}

HResult PlayBuffer::Play()
{
    if (scripted_ || stream_ != nullptr)
        return kOk;
    client_ = std::make_unique<Client>(*this);
    return StartStream(os::audio::Direction::Output, endpoint_, format_,
                       periodBytes_ / (uint32_t(format_.channels) * 2), client_.get(), &stream_);
}

HResult PlayBuffer::Stop()
{
    if (stream_ != nullptr) {
        stream_->Stop();
        stream_.reset();
    }
    return kOk;
}

// ---- Capture -------------------------------------------------------------------------------

HResult DirectSoundCaptureCreate(const Guid* guid, std::unique_ptr<CaptureDevice>* device)
{
    if (device == nullptr)
        return 0x80070057;
    device->reset();
    std::size_t index = 0;
    if (!FindEndpoint(os::audio::Direction::Input, guid, &index))
        return kErrNoDriver;
    auto* made = new (std::nothrow) CaptureDevice;
    if (made == nullptr)
        return kErrOutOfMemory;
    made->endpoint_ = index;
    device->reset(made);
    return kOk;
}

HResult CaptureDevice::GetCaps(uint32_t* channels) const
{
    os::audio::StreamFormat format;
    format.rate = 44100;
    uint32_t most = 0;
    for (uint32_t n = 1; n <= 2; ++n) {
        format.channels = n;
        if (os::audio::AudioStream::QueryFormat(os::audio::Direction::Input, endpoint_, format))
            most = n;
    }
    if (channels != nullptr)
        *channels = most;
    return kOk;
}

HResult CaptureDevice::CreateCaptureBuffer(const WaveFormat& format, uint32_t bytes,
                                           std::unique_ptr<CaptureBuffer>* buffer)
{
    if (buffer == nullptr)
        return 0x80070057;
    buffer->reset();
    const HResult refused = CheckBuffer(os::audio::Direction::Input, endpoint_, format, bytes);
    if (refused != kOk)
        return refused;
    auto* made = new (std::nothrow) CaptureBuffer(endpoint_, format, bytes);
    if (made == nullptr)
        return kErrOutOfMemory;
    buffer->reset(made);
    return kOk;
}

class CaptureBuffer::Client final : public os::audio::StreamClient
{
public:
    explicit Client(CaptureBuffer& owner) : owner_(owner) {}
    void TakeInput(const int16_t* samples, uint32_t frames) override
    {
        owner_.Take(samples, frames);
    }

private:
    CaptureBuffer& owner_;
};

CaptureBuffer::CaptureBuffer(std::size_t endpoint, const WaveFormat& format, uint32_t bytes)
    : endpoint_(endpoint), format_(format), ring_(bytes, 0)
{
    lastCapture.store(this, std::memory_order_release);
}

CaptureBuffer::~CaptureBuffer()
{
    Stop();
    CaptureBuffer* self = this;
    lastCapture.compare_exchange_strong(self, nullptr);
}

HResult CaptureBuffer::GetSize(uint32_t* bytes) const
{
    *bytes = uint32_t(ring_.size());
    return kOk;
}

HResult CaptureBuffer::GetCurrentPosition(uint32_t* capture, uint32_t* read) const
{
    const uint32_t at = uint32_t(written_.load(std::memory_order_acquire) % ring_.size());
    if (capture != nullptr)
        *capture = at;
    if (read != nullptr)
        *read = at;
    return kOk;
}

HResult CaptureBuffer::Lock(uint32_t offset, uint32_t bytes, const void** first,
                            uint32_t* firstBytes, const void** second, uint32_t* secondBytes)
{
    if (first == nullptr || firstBytes == nullptr)
        return 0x80070057;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    const HResult r = LockRing(ring_.data(), uint32_t(ring_.size()), offset, bytes, &a, firstBytes,
                               &b, secondBytes);
    *first = a;
    if (second != nullptr)
        *second = b;
    return r;
}

void CaptureBuffer::Take(const int16_t* samples, uint32_t frames)
{
    const uint32_t count = frames * uint32_t(format_.channels) * 2;
    const uint64_t at = written_.load(std::memory_order_relaxed);
    CopyIntoRing(ring_, at, reinterpret_cast<const uint8_t*>(samples),
                 std::min<uint32_t>(count, uint32_t(ring_.size())));
    written_.store(at + count, std::memory_order_release);
}

void CaptureBuffer::ScriptCapture(const void* bytes, uint32_t count)
{
    const uint64_t at = written_.load(std::memory_order_relaxed);
    if (bytes != nullptr)
        CopyIntoRing(ring_, at, static_cast<const uint8_t*>(bytes),
                     std::min<uint32_t>(count, uint32_t(ring_.size())));
    written_.store(at + count, std::memory_order_release);
}

HResult CaptureBuffer::Start()
{
    if (GetOptions().scripted || stream_ != nullptr)
        return kOk;
    client_ = std::make_unique<Client>(*this);
    return StartStream(os::audio::Direction::Input, endpoint_, format_,
                       std::max<uint32_t>(1, format_.samplesPerSecond / 200), client_.get(),
                       &stream_);
}

HResult CaptureBuffer::Stop()
{
    if (stream_ != nullptr) {
        stream_->Stop();
        stream_.reset();
    }
    return kOk;
}

} // namespace os::dsound
