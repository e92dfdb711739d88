#include "aio/AudioDeviceManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "aio/AudioHost.h"
#include "aio/DeviceOwner.h"
#include "aio/DriverLayer.h"
#include "aio/EventRing.h"
#include "os/MessagePresenter.h"
#include "os/audio/AudioDevices.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/HeapString.h"

namespace {

constinit std::atomic<int32_t> g_nextInstance{0};
constinit std::atomic<bool> g_running{false};
constinit std::atomic<bool> g_opensDevices{true};

// Stored channel numbers index 32-entry tables: anything outside -1..31 means "none".
int32_t ClampChannel(int32_t value)
{
    return value < -1 || value >= AudioDeviceManager::kChannels ? -1 : value;
}

int32_t UsableRate(int32_t rate)
{
    return rate >= 8000 && rate <= 192000 ? rate : 44100;
}

void ZeroBlockOutputs(const StreamBlock& block)
{
    for (int32_t k = 0; k < block.output.channels; ++k)
        if (block.output.buffers && block.output.buffers[k])
            std::memset(block.output.buffers[k], 0, size_t(block.blockFrames) * sizeof(float));
}

// The one-record form of the port list properties: count 1, then a PortRecord.
struct OnePortList
{
    int32_t count = 1;
    PortRecord record{};
};
static_assert(sizeof(OnePortList) == 80);

struct MidiOutRecord
{
    int32_t byteCount;
    int32_t port;
    uint8_t bytes[4];
};

} // namespace

bool IsAudioLibraryRunning()
{
    return g_running.load(std::memory_order_acquire);
}

void AudioDeviceManager::SetNextInstanceNumber(int32_t number)
{
    g_nextInstance.store(number);
}

void AudioDeviceManager::SetOpensDevices(bool on)
{
    g_opensDevices.store(on, std::memory_order_release);
}

bool AudioDeviceManager::OpensDevices()
{
    return g_opensDevices.load(std::memory_order_acquire);
}

AudioDeviceManager::AudioDeviceManager(AudioHost* host)
    : AudioEngine(host), instance_(g_nextInstance.fetch_add(1))
{
    for (int k = 0; k < kChannels; ++k)
        inputMap_[k] = outputMap_[k] = -1;
}

AudioDeviceManager::~AudioDeviceManager()
{
    // Only a manager whose Init ran stops the driver layer: the running flag is process-wide.
    if (owner_)
        Stop();
    if (host_ && host_->deviceManager == this)
        host_->deviceManager = nullptr;
}

std::string AudioDeviceManager::PreferenceKey(const char* name) const
{
    char key[300];
    if (instance_ == 0)
        std::snprintf(key, sizeof key, "%s %s", "QK", name);
    else
        std::snprintf(key, sizeof key, "%s %d %s", "QK", instance_, name);
    return key;
}

int32_t AudioDeviceManager::ReadPrefInt(const char* name, int32_t defaultValue)
{
    int value = defaultValue;
    if (auto* store = VT::PXL::GetRegistryStore())
        store->ReadInt(PreferenceKey(name).c_str(), defaultValue, &value,
                       VT::PXL::kScopeUserThenMachine);
    return value;
}

std::string AudioDeviceManager::ReadPrefString(const char* name, bool* found)
{
    HeapString text;
    bool ok = false;
    if (auto* store = VT::PXL::GetRegistryStore())
        ok = store->ReadString(PreferenceKey(name).c_str(), "", &text,
                               VT::PXL::kScopeUserThenMachine);
    if (found)
        *found = ok;
    return text.GetText() ? text.GetText() : "";
}

void AudioDeviceManager::WritePrefInt(const char* name, int32_t value)
{
    if (auto* store = VT::PXL::GetRegistryStore())
        store->WriteInt(PreferenceKey(name).c_str(), value, VT::PXL::kScopeUser);
}

void AudioDeviceManager::WritePrefString(const char* name, const char* value)
{
    if (auto* store = VT::PXL::GetRegistryStore())
        store->WriteString(PreferenceKey(name).c_str(), value, VT::PXL::kScopeUser);
}

// ---- lifecycle ------------------------------------------------------------------------------

int32_t AudioDeviceManager::Init(void* systemReference)
{
    DrvCreate(0x10001, systemReference);
    if (!owner_)
        owner_ = new DeviceOwner(*this);
    // Handed over now, so that every later DrvAcquire (RestoreDevice's too) gives it to the
    // driver it opens: a device restored at start-up reaches its owner with a reset request.
    DrvSetOwner(owner_);
    DrvSetMidiInputCallback(&AudioDeviceManager::OnMidiInput);
    ListAudioDevices(audioDevices_);
    ListMidiDevices(midiDevices_);
    audioDevice_ = -1;
    for (int k = 0; k < kChannels; ++k) {
        inputMap_[k] = outputMap_[k] = -1;
        inputDisabled_[k] = outputDisabled_[k] = 0;
        midiInPorts_[k] = midiOutPorts_[k] = 0;
    }
    midiDevice_ = -1;
    const bool opens = OpensDevices();
    if (opens && !midiDevices_.empty() && instance_ == 0) {
        midiDevice_ = midiDevices_.front();
        DrvAcquire(midiDevice_, 1);
        DrvSetProcessCallback(midiDevice_, &AudioDeviceManager::OnAudioBlock, this, this);
        DrvPrime(midiDevice_, 1);
    }
    g_running.store(true, std::memory_order_release);
    if (opens)
        SeedDefaultDevice();
    return 1;
}

// A first start with an empty store opens a working device without a dialog: the preferred
// output's name is stored once it has started, unless this instance has any value, even an empty
// one.
void AudioDeviceManager::SeedDefaultDevice()
{
    auto* store = VT::PXL::GetRegistryStore();
    if (!store)
        return;
    bool found = false;
    ReadPrefString("AudioDevice", &found);
    if (found)
        return;
    unseededDevice_.clear();
    seedCandidate_.clear();
    // The render clock plays on its stand-in (RestoreDevice): the null output stored now would
    // keep the next real-time start off the sound card.
    if (os::audio::IsRenderClock())
        return;
    const auto* info = os::audio::GetAudioDevice(os::audio::Direction::Output,
                                                 os::audio::PreferredOutputDevice());
    std::string name = "MME ";
    name += info ? info->productName : "Null Output";
    // No device of the machine plays (ALSA's "default" down or not answering, no sound card): the
    // null output plays this run only, and says why. Stored, it would keep every later start off
    // the sound server or card once there is one, without a word.
    if (info == nullptr || info->kind == os::audio::DeviceKind::Null) {
        unseededDevice_ = name;
        const std::string problem = os::audio::DefaultOutputProblem();
        const std::string text = "no audio device is stored, and " +
                                 (problem.empty() ? std::string("no audio device of this machine plays 16-bit stereo at 44100 Hz")
                                                  : "ALSA's \"default\" " + problem) +
                                 ": this run plays through \"" + name +
                                 "\" and stores no device (the Audio Setup dialog chooses one)";
        os::ReportToUser(text.c_str());
        return;
    }
    // Stored once it has started (RestoreDevice): one that would not start is no one's choice either.
    seedCandidate_ = name;
}

int32_t AudioDeviceManager::Stop()
{
    DrvSetOwner(nullptr);
    delete owner_;
    owner_ = nullptr;
    for (int32_t* id : {&audioDevice_, &midiDevice_}) {
        if (*id != -1) {
            DrvPrime(*id, 0);
            DrvAcquire(*id, 0);
            *id = -1;
        }
    }
    g_running.store(false, std::memory_order_release);
    ring_.store(nullptr, std::memory_order_release);
    return DrvDestroy();
}

bool AudioDeviceManager::IsChannelDisabled(bool isOutput, int32_t channel) const
{
    if (channel < 0 || channel >= kChannels)
        return false;
    return (isOutput ? outputDisabled_ : inputDisabled_)[channel] != 0;
}

bool AudioDeviceManager::IsRunning()
{
    return audioDevice_ != -1 && DrvIsAcquired(audioDevice_) == 1 &&
           DrvIsPrimed(audioDevice_) == 1 && AudioEngine::IsRunning();
}

void AudioDeviceManager::SetChannelDisabled(bool isOutput, int32_t channel, bool flag)
{
    if (audioDevice_ == -1 || channel < 0 || channel >= kChannels)
        return;
    (isOutput ? outputDisabled_ : inputDisabled_)[channel] = flag ? 1 : 0;
}

int32_t AudioDeviceManager::RestoreDevice()
{
    const int32_t restored = OpenStoredDevice();
    if (restored == 1 || seedCandidate_.empty())
        return restored;
    // The device a first start found would not start (its sound server stopped answering between
    // the listing and the open, say): the null output plays this run, and nothing is stored.
    const std::string text = "no audio device is stored, and \"" + seedCandidate_ +
                             "\" would not start: this run plays through \"" + kRenderStandIn +
                             "\" and stores no device (the Audio Setup dialog chooses one)";
    os::ReportToUser(text.c_str());
    seedCandidate_.clear();
    unseededDevice_ = kRenderStandIn;
    return OpenStoredDevice();
}

int32_t AudioDeviceManager::OpenStoredDevice()
{
    if (audioDevice_ != -1)
        DrvAcquire(audioDevice_, 0);
    audioDevice_ = -1;
    for (int k = 0; k < kChannels; ++k) {
        inputMap_[k] = outputMap_[k] = -1;
        midiInPorts_[k] = midiOutPorts_[k] = 0;
    }
    standIn_ = false;
    if (!OpensDevices())
        return 0;
    std::string saved = ReadPrefString("AudioDevice");
    // The null output a first start plays when no device of the machine would is no one's choice:
    // it stands in as the render clock's does, and is not stored.
    const bool fallback = saved.empty() && !unseededDevice_.empty();
    if (fallback)
        saved = unseededDevice_;
    else if (saved.empty())
        saved = seedCandidate_;
    if (saved.empty() && !os::audio::IsRenderClock())
        return 0;
    int32_t found = -1;
    // A family that did not answer is listed as one entry, "<family> (not answering)": the stored
    // device may be there, only its family cannot tell.
    static constexpr std::string_view kSilent = " (not answering)";
    bool silent = false;
    for (int32_t id : audioDevices_) {
        std::string name;
        GetDeviceName(id, name);
        if (std::strncmp(name.c_str(), saved.c_str(), 20) == 0) {
            found = id;
            break;
        }
        if (name.size() > kSilent.size() && name.ends_with(kSilent)) {
            const std::string family = name.substr(0, name.size() - kSilent.size());
            silent = silent || (saved.starts_with(family) &&
                                (saved.size() == family.size() || saved[family.size()] == ' '));
        }
    }
    // The render clock lists only the null outputs and has no device to choose: a stored device
    // that is none of them (a sound card, JACK, one gone), the preferred one ("") or none leaves
    // the render on "MME Null Output", and the store as it was for the next real-time run.
    if (found == -1 && os::audio::IsRenderClock()) {
        for (int32_t id : audioDevices_) {
            std::string name;
            GetDeviceName(id, name);
            if (name == kRenderStandIn) {
                found = id;
                standIn_ = true;
                break;
            }
        }
    }
    if (found == -1) {
        // Said once on stderr whether or not a window can offer the setup: the user learns which
        // device is gone (or does not answer) and where another is chosen.
        if (saved != reportedAbsent_) {
            reportedAbsent_ = saved;
            const std::string text = "the stored audio device \"" + saved + "\"" +
                                     (silent ? " does not answer" : " is not present") +
                                     "; choose another in the Audio Setup dialog";
            os::ReportToUser(text.c_str());
        }
        return 0;
    }
    standIn_ = standIn_ || fallback;
    audioDevice_ = found;
    if (DrvAcquire(found, 1) != 0)
        return 0;
    DrvSetProcessCallback(found, &AudioDeviceManager::OnAudioBlock, this, this);

    // The stand-in keeps the stored routing (the engine's outputs and inputs on the device's
    // ports) but none of the stored device's own settings: rate, latencies, input device.
    const auto setting = [this](const char* name, int32_t value) {
        return standIn_ ? value : ReadPrefInt(name, value);
    };
    const std::string input = standIn_ ? std::string() : ReadPrefString("AudioInputDevice");
    if (!input.empty()) {
        std::vector<DeviceListEntry> list;
        GetInputDeviceList(found, list);
        for (const DeviceListEntry& entry : list)
            if (std::strncmp(entry.name, input.c_str(), 20) == 0) {
                SetInputDevice(found, entry);
                break;
            }
    }
    char name[256];
    for (int k = 0; k < kChannels; ++k) {
        std::snprintf(name, sizeof name, "OutputChannel %d", k);
        outputMap_[k] = ClampChannel(ReadPrefInt(name, -1));
        std::snprintf(name, sizeof name, "InputChannel %d", k);
        inputMap_[k] = ClampChannel(ReadPrefInt(name, -1));
    }
    SetDeviceSampleRate(found, UsableRate(setting("SampleRate", 44100)));
    const int32_t reported = GetDeviceSampleRate(found);
    if (reported != 0 && reported != GetDeviceSampleRate())
        SetDeviceSampleRate(found, UsableRate(reported));
    SetDeviceLatency(found, setting("Latency", 10));
    SetDeviceInputLatency(found, setting("InputLatency", 10));
    for (int k = 0; k < kChannels; ++k) {
        std::snprintf(name, sizeof name, "MidiOutPort %d", k);
        midiOutPorts_[k] = ReadPrefInt(name, 0);
        std::snprintf(name, sizeof name, "MidiInPort %d", k);
        midiInPorts_[k] = ReadPrefInt(name, 0);
    }
    int32_t outs[kChannels], ins[kChannels], midiIn[kChannels], midiOut[kChannels];
    std::memcpy(outs, outputMap_, sizeof outs);
    std::memcpy(ins, inputMap_, sizeof ins);
    std::memcpy(midiIn, midiInPorts_, sizeof midiIn);
    std::memcpy(midiOut, midiOutPorts_, sizeof midiOut);
    ApplyChannelMap(found, outs, kChannels, true);
    ApplyChannelMap(found, ins, kChannels, false);
    ApplyMidiPorts(midiDevice_, midiIn, kChannels, false);
    ApplyMidiPorts(midiDevice_, midiOut, kChannels, true);
    // A device that does not start is no usable device: the player then offers the setup.
    if (!PrimeDevice(found, true))
        return 0;
    // The first start's device plays: from now on it is the stored one.
    if (!seedCandidate_.empty() && saved == seedCandidate_) {
        WritePrefString("AudioDevice", seedCandidate_.c_str());
        seedCandidate_.clear();
    }
    return 1;
}

int32_t AudioDeviceManager::WritePreferences()
{
    if (audioDevice_ == -1)
        return -1;
    // The render clock's stand-in is no one's choice: the stored device stays.
    if (standIn_)
        return 0;
    std::string deviceName;
    GetDeviceName(audioDevice_, deviceName);
    WritePrefString("AudioDevice", deviceName.c_str());
    char name[256];
    for (int k = 0; k < kChannels; ++k) {
        std::snprintf(name, sizeof name, "OutputChannel %d", k);
        WritePrefInt(name, outputMap_[k]);
        std::snprintf(name, sizeof name, "InputChannel %d", k);
        WritePrefInt(name, inputMap_[k]);
    }
    WritePrefInt("SampleRate", GetDeviceSampleRate(audioDevice_));
    WritePrefInt("Latency", latency_);
    WritePrefInt("InputLatency", GetIntProperty("SetInLatency", audioDevice_, 0));
    for (int k = 0; k < kChannels; ++k) {
        std::snprintf(name, sizeof name, "MidiOutPort %d", k);
        WritePrefInt(name, midiOutPorts_[k]);
        std::snprintf(name, sizeof name, "MidiInPort %d", k);
        WritePrefInt(name, midiInPorts_[k]);
    }
    DeviceListEntry entry{};
    if (GetActiveInputDevice(audioDevice_, &entry) == 0) {
        entry.name[63] = 0;
        WritePrefString("AudioInputDevice", entry.name);
    } else {
        WritePrefString("AudioInputDevice", "");
    }
    return 0;
}

// ---- devices and properties -----------------------------------------------------------------

static int32_t ListDevices(const char* property, std::vector<int32_t>& list)
{
    list.clear();
    int32_t size = 0, kind = 0;
    DrvGetManagerPropertyInfo(property, &size, &kind);
    if (size <= 0)
        return kDrvErrNoDevice;
    std::vector<int32_t> ids(size_t(size / 4), 0);
    int32_t result = DrvGetManagerProperty(property, ids.data(), &size);
    for (int32_t id : ids) {
        int32_t nameSize = 0;
        result = DrvGetPropertyInfo("DeviceName", id, &nameSize, &kind);
        if (result != 0)
            continue;
        char name[512];
        int32_t bufferSize = sizeof name;
        result = DrvGetProperty("DeviceName", id, name, &bufferSize);
        if (result == 0)
            list.push_back(id);
    }
    return result;
}

int32_t AudioDeviceManager::ListAudioDevices(std::vector<int32_t>& list)
{
    return ListDevices("AudioDeviceList", list);
}

int32_t AudioDeviceManager::ListMidiDevices(std::vector<int32_t>& list)
{
    return ListDevices("MIDIDeviceList", list);
}

int32_t AudioDeviceManager::GetDeviceName(int32_t device, std::string& name)
{
    name.clear();
    int32_t size = 0, kind = 0;
    int32_t result = DrvGetPropertyInfo("DeviceName", device, &size, &kind);
    if (result != 0 || size <= 0)
        return result;
    std::vector<char> buffer(size_t(size) + 1, 0);
    result = DrvGetProperty("DeviceName", device, buffer.data(), &size);
    if (result == 0)
        name = buffer.data();
    return result;
}

int32_t AudioDeviceManager::GetDeviceDescription(int32_t device)
{
    int32_t record[2] = {};
    int32_t size = sizeof record;
    const int32_t result = DrvGetProperty("DeviceDescription", device, record, &size);
    return result != 0 ? result : record[1];
}

static bool ReadPortList(int32_t device, std::vector<char>& buffer, int32_t* count)
{
    int32_t size = 0, kind = 0;
    if (DrvGetPropertyInfo("PortDescription", device, &size, &kind) != 0 || size < 4)
        return false;
    buffer.assign(size_t(size), 0);
    if (DrvGetProperty("PortDescription", device, buffer.data(), &size) != 0)
        return false;
    std::memcpy(count, buffer.data(), 4);
    const int32_t room = int32_t((buffer.size() - 4) / kPortRecordStride);
    if (*count > room)
        *count = room;
    return true;
}

int32_t AudioDeviceManager::GetPortCount(int32_t device, bool isOutput)
{
    std::vector<char> buffer;
    int32_t count = 0;
    if (!ReadPortList(device, buffer, &count))
        return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        PortRecord r;
        std::memcpy(&r, buffer.data() + 4 + i * kPortRecordStride, sizeof r);
        n += (r.direction != 0) == isOutput;
    }
    return n;
}

int32_t AudioDeviceManager::GetPortName(int32_t device, bool isOutput, int32_t n, std::string& name)
{
    name.clear();
    std::vector<char> buffer;
    int32_t count = 0;
    if (!ReadPortList(device, buffer, &count))
        return 0;
    int32_t seen = 0;
    for (int32_t i = 0; i < count; ++i) {
        PortRecord r;
        std::memcpy(&r, buffer.data() + 4 + i * kPortRecordStride, sizeof r);
        if ((r.direction != 0) != isOutput)
            continue;
        if (seen++ == n) {
            r.name[63] = 0;
            name = r.name;
            return 1;
        }
    }
    return 0;
}

int32_t AudioDeviceManager::SetPortDescription(int32_t device, int32_t port, bool isOutput,
                                               bool enabled, bool active)
{
    OnePortList list;
    list.record.index = port;
    list.record.direction = isOutput ? 1 : 0;
    list.record.active = active ? 1 : 0;
    list.record.enabled = enabled ? 1 : 0;
    return DrvSetProperty("PortDescription", device, &list, sizeof list);
}

int32_t AudioDeviceManager::SetPortActive(int32_t device, int32_t port, bool isOutput, bool on)
{
    OnePortList list;
    list.record.index = port;
    list.record.direction = isOutput ? 1 : 0;
    list.record.active = on ? 1 : 0;
    return DrvSetProperty("ActiveAudioPort", device, &list, sizeof list);
}

int32_t AudioDeviceManager::SetPortEnabled(int32_t device, int32_t port, bool isOutput, bool on)
{
    OnePortList list;
    list.record.index = port;
    list.record.direction = isOutput ? 1 : 0;
    list.record.enabled = on ? 1 : 0;
    return DrvSetProperty("EnableAudioPort", device, &list, sizeof list);
}

bool AudioDeviceManager::HasControlPanel(int32_t device)
{
    int32_t value = 0, size = 4;
    return DrvGetProperty("ControlPanel", device, &value, &size) == 0 && size == 4 && value != 0;
}

bool AudioDeviceManager::SupportsControlPanel(int32_t device)
{
    int32_t size = 0, kind = 0;
    return DrvGetPropertyInfo("ControlPanel", device, &size, &kind) == 0;
}

bool AudioDeviceManager::SupportsBufferSize(int32_t device)
{
    int32_t size = 0, kind = 0;
    return DrvGetPropertyInfo("BufferSize", device, &size, &kind) == 0;
}

int32_t AudioDeviceManager::IsLatencyWritable(int32_t device, bool* flag)
{
    int32_t size = 0, kind = 0;
    if (DrvGetPropertyInfo("Latency", device, &size, &kind) != 0)
        return 0;
    if (flag)
        *flag = kind != 0;
    return 1;
}

int32_t AudioDeviceManager::IsInputLatencyWritable(int32_t device, bool* flag)
{
    int32_t size = 0, kind = 0;
    if (DrvGetPropertyInfo("SetInLatency", device, &size, &kind) != 0)
        return 0;
    if (flag)
        *flag = kind != 0;
    return 1;
}

int32_t AudioDeviceManager::GetSampleRateList(int32_t device, std::vector<int32_t>& rates)
{
    rates.clear();
    int32_t size = 0, kind = 0;
    int32_t result = DrvGetPropertyInfo("SampleRateList", device, &size, &kind);
    if (result != 0 || size < 4)
        return result;
    std::vector<int32_t> list(size_t(size + 3) / 4, 0);
    result = DrvGetProperty("SampleRateList", device, list.data(), &size);
    if (result != 0)
        return result;
    const int32_t n = list[0];
    for (int32_t i = 0; i < n && size_t(i + 1) < list.size(); ++i)
        if (IsSampleRateUsable(list[size_t(i) + 1]))
            rates.push_back(list[size_t(i) + 1]);
    return 0;
}

static int32_t ReadRange(const char* property, int32_t device, int32_t* minimum, int32_t* maximum)
{
    int32_t size = 0, kind = 0;
    if (DrvGetPropertyInfo(property, device, &size, &kind) != 0 || size <= 11)
        return 0;
    int32_t range[3] = {};
    size = sizeof range;
    if (DrvGetProperty(property, device, range, &size) != 0)
        return 0;
    if (minimum)
        *minimum = range[1];
    if (maximum)
        *maximum = range[2];
    return 1;
}

int32_t AudioDeviceManager::GetLatencyRange(int32_t device, int32_t* minimum, int32_t* maximum)
{
    return ReadRange("Latency", device, minimum, maximum);
}

int32_t AudioDeviceManager::GetInputLatencyRange(int32_t device, int32_t* minimum, int32_t* maximum)
{
    return ReadRange("SetInLatency", device, minimum, maximum);
}

int32_t AudioDeviceManager::GetInputDeviceList(int32_t device, std::vector<DeviceListEntry>& list)
{
    list.clear();
    int32_t size = 0, kind = 0;
    int32_t result = DrvGetPropertyInfo("AudioInDeviceList", device, &size, &kind);
    if (result != 0 || size < int32_t(sizeof(DeviceListEntry)))
        return result;
    list.resize(size_t(size) / sizeof(DeviceListEntry));
    result = DrvGetProperty("AudioInDeviceList", device, list.data(), &size);
    if (result != 0)
        list.clear();
    return result;
}

int32_t AudioDeviceManager::GetActiveInputDevice(int32_t device, DeviceListEntry* entry)
{
    int32_t size = sizeof(DeviceListEntry);
    return DrvGetProperty("ActiveAudioInDevice", device, entry, &size);
}

int32_t AudioDeviceManager::SetInputDevice(int32_t device, const DeviceListEntry& entry)
{
    return DrvSetProperty("AudioInDevice", device, &entry, sizeof entry);
}

int32_t AudioDeviceManager::GetIntProperty(const char* name, int32_t device, int32_t fallback)
{
    int32_t value = 0, size = 4;
    if (DrvGetProperty(name, device, &value, &size) != 0)
        return fallback;
    return value;
}

int32_t AudioDeviceManager::GetDeviceSampleRate(int32_t device)
{
    const int32_t rate = GetIntProperty("SampleRate", device, 0);
    return rate != 0 ? rate : 44100;
}

int32_t AudioDeviceManager::SetDeviceSampleRate(int32_t device, int32_t rate)
{
    SetSampleRate(rate);
    tracker_.SetSampleRate(rate);
    DrvSetProperty("SampleRate", device, &rate, 4);
    return rate;
}

int32_t AudioDeviceManager::GetDeviceLatency(int32_t device)
{
    return GetIntProperty("Latency", device, 0);
}

int32_t AudioDeviceManager::GetDeviceInputLatency(int32_t device)
{
    return GetIntProperty("SetInLatency", device, 0);
}

int32_t AudioDeviceManager::GetDeviceBufferSize(int32_t device)
{
    return GetIntProperty("BufferSize", device, 0);
}

int32_t AudioDeviceManager::SetDeviceLatency(int32_t device, int32_t ms)
{
    latency_ = ms;
    return DrvSetProperty("Latency", device, &ms, 4);
}

AudioDeviceManager::SkippedOutput AudioDeviceManager::GetSkippedOutput()
{
    SkippedOutput skipped;
    if (audioDevice_ == -1)
        return skipped;
    // With the device's losses where the driver tells them, else the two counts.
    uint64_t record[3] = {};
    for (const int32_t asked : {int32_t(sizeof record), int32_t(2 * sizeof record[0])}) {
        int32_t size = asked;
        if (DrvGetProperty("SkippedFrames", audioDevice_, record, &size) == 0 && size == asked) {
            skipped.restarts = record[0];
            skipped.frames = record[1];
            skipped.gone = asked == int32_t(sizeof record) ? record[2] : 0;
            break;
        }
    }
    return skipped;
}

int32_t AudioDeviceManager::SetDeviceInputLatency(int32_t device, int32_t ms)
{
    return DrvSetProperty("SetInLatency", device, &ms, 4);
}

int32_t AudioDeviceManager::AcquireDevice(int32_t device, bool open)
{
    if (DrvAcquire(device, open ? 1 : 0) != 0)
        return 0;
    if (open) {
        // Opened in the Audio Setup dialog: a person's choice, stored as chosen.
        standIn_ = false;
        DrvSetOwner(owner_);
        DrvSetProcessCallback(device, &AudioDeviceManager::OnAudioBlock, this, this);
        // Another device that becomes the current one runs at its own latency, which the setup
        // shows: that is the latency stored for it, not the one of the device before.
        const int32_t own = device != audioDevice_ ? GetDeviceLatency(device) : 0;
        if (own > 0)
            latency_ = own;
    }
    audioDevice_ = device;
    return 1;
}

bool AudioDeviceManager::PrimeDevice(int32_t device, bool start)
{
    sampleCounter_ = 0;
    // A take's clock running across this: the device's next block is its restart.
    primed_.store(true, std::memory_order_release);
    return DrvPrime(device, start ? 1 : 0) == 0;
}

void AudioDeviceManager::ApplyChannelMap(int32_t device, const int32_t* channels, int32_t,
                                         bool isOutput)
{
    int32_t* map = isOutput ? outputMap_ : inputMap_;
    for (int k = 0; k < kChannels; ++k)
        map[k] = ClampChannel(channels[k]);
    const int32_t ports = GetPortCount(device, isOutput);
    for (int32_t p = 0; p < ports; ++p) {
        bool used = false;
        for (int k = 0; k < kChannels; ++k)
            used = used || map[k] == p;
        SetPortEnabled(device, p, isOutput, used);
        SetPortActive(device, p, isOutput, used);
    }
}

int32_t AudioDeviceManager::ApplyMidiPorts(int32_t midiDevice, const int32_t* flags, int32_t count,
                                           bool isOutput)
{
    if (count <= 0)
        return 0;
    int32_t result = 0;
    int32_t* stored = isOutput ? midiOutPorts_ : midiInPorts_;
    for (int32_t k = 0; k < count && k < kChannels; ++k) {
        stored[k] = flags[k];
        result = SetPortDescription(midiDevice, k, isOutput, flags[k] != 0, flags[k] != 0);
    }
    return result;
}

int32_t AudioDeviceManager::GetDefaultDevice()
{
    int32_t device = 0;
    DrvGetDefaultDevice(&device);
    return device == 0 ? -1 : device;
}

void AudioDeviceManager::QueueEvent(const AudioEvent& event)
{
    if (EventRing* ring = ring_.load(std::memory_order_acquire))
        ring->Queue(event);
}

void AudioDeviceManager::SendMidiOut(const MidiMessage& message)
{
    if (message.type > 4)
        return;
    const uint8_t status = message.bytes[0];
    int32_t count = 0;
    switch (status >= 0xF0 ? status : (status & 0xF0)) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: case 0xF2: count = 3; break;
    case 0xC0: case 0xD0: case 0xF1: case 0xF3: count = 2; break;
    case 0xF6: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
        count = 1; break;
    default: return;
    }
    for (int32_t k = 0; k < kChannels; ++k) {
        if (k != message.port || midiOutPorts_[k] == 0)
            continue;
        MidiOutRecord record{count, k, {status, message.bytes[1], message.bytes[2], 0}};
        DrvSendMidi(&record);
    }
}

// ---- audio thread ---------------------------------------------------------------------------

int32_t AudioDeviceManager::OnAudioBlock(StreamBlock* block, int32_t, void* context1, void*)
{
    auto* self = static_cast<AudioDeviceManager*>(context1);
    if (!block)
        return 0;
    if (!g_running.load(std::memory_order_acquire) || !self) {
        ZeroBlockOutputs(*block);
        return 0;
    }
    if (block->ring) {
        // The previous block's reads are final now: hand their cells back to the writers.
        block->ring->events.ReleaseUpTo(block->ring->events.ReadPosition());
        self->readAtBlockStart_ = block->ring->events.ReadPosition();
    }
    self->ring_.store(block->ring, std::memory_order_release);
    self->blockFrames_ = block->blockFrames;
    if (self->primed_.exchange(false, std::memory_order_acq_rel) && self->takeClock_.load(std::memory_order_acquire))
        self->RestartTakeClock();
    self->ProcessMidiClock(block->blockFrames);
    self->RouteBlock(*block);
    self->sampleCounter_ += uint32_t(block->blockFrames);
    // The take's first block raised its clock during RouteBlock: it counts from that block's
    // start.
    if (self->takeClock_.load(std::memory_order_relaxed))
        self->takeFrames_ += uint64_t(block->blockFrames);
    return 0;
}

void AudioDeviceManager::RestartTakeClock()
{
    // The first block after a restart: what the take's clock had not reached of the time up to
    // this block's start is lost (a stopped device never plays it), and the clock goes on from
    // here in real time.
    EventRing* ring = ring_.load(std::memory_order_relaxed);
    const int32_t rate = GetDeviceSampleRate();
    if (ring == nullptr || rate <= 0)
        return;
    const uint64_t duration = uint64_t(double(blockFrames_) * (1000.0 / rate) * 1000.0);
    const uint64_t clock = ring->clock.load(std::memory_order_relaxed);
    const uint64_t start = takeStartUs_.load(std::memory_order_relaxed);
    const uint64_t blockStart = clock > duration ? clock - duration : 0;
    if (blockStart <= start)
        return;
    const uint64_t due = (blockStart - start) * uint64_t(rate) / 1000000;
    if (due <= takeFrames_)
        return;
    takeLostFrames_.fetch_add(due - takeFrames_, std::memory_order_relaxed);
    takeFrames_ = due;
}

void AudioDeviceManager::RouteBlock(const StreamBlock& block)
{
    uint8_t outMarks[kChannels] = {};
    uint8_t inMarks[kChannels] = {};
    for (int k = 0; k < kChannels; ++k) {
        if (outputMap_[k] >= 0 && outputMap_[k] < kChannels && outputDisabled_[k])
            outMarks[outputMap_[k]] = outputDisabled_[k];
        if (inputMap_[k] >= 0 && inputMap_[k] < kChannels && inputDisabled_[k])
            inMarks[inputMap_[k]] = inputDisabled_[k];
    }
    float* inputs[kChannels];
    float* outputs[kChannels];
    int32_t inCount = 0, outCount = 0;
    for (int32_t i = 0; i < block.input.channels && inCount < kChannels; ++i) {
        const int32_t port = block.input.channelNumbers ? block.input.channelNumbers[i] : i;
        if (port >= 0 && port < kChannels && inMarks[port])
            continue;
        currentInputPorts_[inCount] = port;
        inputs[inCount++] = block.input.buffers[i];
    }
    for (int32_t j = 0; j < block.output.channels; ++j) {
        const int32_t port = block.output.channelNumbers ? block.output.channelNumbers[j] : j;
        if ((port >= 0 && port < kChannels && outMarks[port]) || outCount >= kChannels) {
            std::memset(block.output.buffers[j], 0, size_t(block.blockFrames) * sizeof(float));
            continue;
        }
        currentOutputPorts_[outCount] = port;
        outputs[outCount++] = block.output.buffers[j];
    }
    Process(inputs, outputs, inCount, outCount, block.blockFrames);
}

int32_t AudioDeviceManager::GetRingEvent(int32_t frame, MidiMessage* out, int32_t kind, int32_t* next)
{
    if (next)
        *next = -1;
    EventRing* ring = ring_.load(std::memory_order_relaxed);
    if (!ring || (kind != 0 && kind != 1))
        return 0;
    const int32_t rate = GetDeviceSampleRate();
    if (rate <= 0)
        return 0;
    const uint64_t duration = uint64_t(double(blockFrames_) * (1000.0 / rate) * 1000.0);
    AudioEvent event;
    std::size_t position;
    for (;;) {
        position = ring->events.ReadPosition();
        if (!ring->events.Peek(event))
            return 0;
        if (event.length <= 4)
            break; // longer records are consumed and never delivered
    }
    const uint64_t blockStart = ring->clock.load(std::memory_order_relaxed) - duration;
    const int64_t offsetMs = int64_t(event.time - blockStart) / 1000;
    int64_t deviceFrame = int64_t(double(offsetMs) * rate * 0.001);
    if (event.onTakeClock != 0 && takeClock_.load(std::memory_order_acquire)) {
        // A song event on the take's clock: its frame from the take's start, less the frames
        // the clock counted before this block; held at most kTakeHoldMs past the block's clock.
        const uint64_t start = takeStartUs_.load(std::memory_order_relaxed);
        const int64_t atFrame = event.time > start ? int64_t((event.time - start) * uint64_t(rate) / 1000000) : 0;
        const int64_t onTake = atFrame - int64_t(takeFrames_);
        deviceFrame = std::min(onTake, deviceFrame + kTakeHoldMs * rate / 1000);
    }
    if (deviceFrame < 0)
        deviceFrame = 0;
    if (deviceFrame >= blockFrames_) {
        ring->events.RewindTo(position); // a later block's event
        return 0;
    }
    const int32_t converted = ConvertFrames(int32_t(deviceFrame));
    if (next)
        *next = converted;
    if (converted != frame) {
        ring->events.RewindTo(position);
        return 0;
    }
    if (out) {
        *out = MidiMessage{};
        out->size = MidiMessage::kRecordSize;
        out->type = MidiMessage::kShortMessage;
        out->bytes[0] = event.bytes[0];
        out->bytes[1] = event.bytes[1];
        out->bytes[2] = event.bytes[2];
        out->port = event.slot;
        out->time = uint32_t(event.time / 1000);
        out->delivery = MidiMessage::kDeliveryShort;
        out->frame = converted;
    }
    return 1;
}

uint64_t AudioDeviceManager::AnchorTakeClock(uint64_t startUs)
{
    EventRing* ring = ring_.load(std::memory_order_relaxed);
    const int32_t rate = GetDeviceSampleRate();
    uint64_t lead = 0;
    if (ring != nullptr && rate > 0) {
        const uint64_t duration = uint64_t(double(blockFrames_) * (1000.0 / rate) * 1000.0);
        const uint64_t clock = ring->clock.load(std::memory_order_relaxed);
        const uint64_t blockStart = clock > duration ? clock - duration : 0;
        if (blockStart < startUs)
            startUs = blockStart;
        else
            lead = (blockStart - startUs) * uint64_t(rate) / 1000000;
    }
    takeFrames_ = lead;
    takeLostFrames_.store(0, std::memory_order_relaxed);
    takeStartUs_.store(startUs, std::memory_order_relaxed);
    takeClock_.store(true, std::memory_order_release);
    return lead;
}

bool AudioDeviceManager::GetTakeClockStart(uint64_t* startUs, uint64_t* lostFrames) const
{
    if (!takeClock_.load(std::memory_order_acquire))
        return false;
    if (startUs != nullptr)
        *startUs = takeStartUs_.load(std::memory_order_relaxed);
    if (lostFrames != nullptr)
        *lostFrames = takeLostFrames_.load(std::memory_order_relaxed);
    return true;
}

void AudioDeviceManager::RewindRing()
{
    if (EventRing* ring = ring_.load(std::memory_order_relaxed))
        ring->events.RewindTo(readAtBlockStart_);
}

void AudioDeviceManager::ProcessMidiClock(int32_t frames)
{
    EventRing* ring = ring_.load(std::memory_order_relaxed);
    if (!ring)
        return;
    const std::size_t saved = ring->events.ReadPosition();
    tracker_.BeginBlock(sampleCounter_, frames);
    int32_t frame = 0;
    for (;;) {
        MidiMessage m;
        int32_t next = -1;
        if (GetRingEvent(frame, &m, 1, &next)) {
            switch (m.bytes[0]) {
            case 0xF8: tracker_.Clock(sampleCounter_ + uint32_t(m.frame), blockFrames_, m.frame, m.time); break;
            case 0xFA: tracker_.Start(sampleCounter_ + uint32_t(m.frame)); break;
            case 0xFB: tracker_.Continue(); break;
            case 0xFC: tracker_.Stop(); break;
            case 0xF2: tracker_.SetSongPosition(sampleCounter_, (m.bytes[1] + m.bytes[2] * 128) * 6); break;
            default: break;
            }
        }
        if (next < 0)
            break;
        frame = next;
    }
    ring->events.RewindTo(saved);
}

void AudioDeviceManager::GetTimeInfo(TimeInfo& info)
{
    tracker_.GetTimeInfo(info);
    info.sampleRate = GetEngineSampleRate();
}

int32_t AudioDeviceManager::OnMidiInput(void* event, int32_t, void* context1, void*)
{
    auto* self = static_cast<AudioDeviceManager*>(context1);
    if (!event || !self || !g_running.load(std::memory_order_acquire))
        return 0;
    const auto* record = static_cast<const AudioEvent*>(event);
    MidiMessage m;
    // A SysEx record carries its bytes behind a pointer whatever its length: a short one such as
    // F0 7E F7 is still SysEx, not a short message read from the zeroed inline bytes.
    if (record->longBytes == nullptr && record->length <= 4) {
        if (record->bytes[0] == 0xFE)
            return 0;
        m.bytes[0] = record->bytes[0];
        m.bytes[1] = record->bytes[1];
        m.bytes[2] = record->bytes[2];
        m.port = record->slot;
        m.delivery = MidiMessage::kDeliveryShort;
        self->ForwardMidiInput(m);
    } else {
        m.type = record->length;
        m.sysExBytes = record->longBytes;
        m.port = record->slot;
        m.delivery = MidiMessage::kDeliverySysEx;
        self->ForwardSysEx(m);
    }
    return 0;
}
