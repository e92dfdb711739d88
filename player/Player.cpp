#include "player/Player.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "os/DebugOutput.h"
#include "os/DeviceProbe.h"
#include "os/FileSystem.h"
#include "os/HostPath.h"
#include "os/MessagePump.h"
#include "os/TimeGetTime.h"
#include "os/Utf8.h"
#include "os/audio/AudioDevices.h"
#include "os/audio/AudioStream.h"
#include "engine/core/ParamValue.h"
#include "platform/pxl/FilePath.h"
#include "platform/pxl/FileType.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/ContentPath.h"
#include "player/PlayerHost.h"
#include "player/Preferences.h"
#include "player_ui/PlayerWindow.h"

namespace {

// The render clock's gate while a recording runs: the output waits for the recorder's writer
// rather than let the recorder drop frames.
// The render clock's gate while recording: a render that has filled every block waits, and the
// writer is woken to empty them.
bool RecorderHasRoom(void* recorder)
{
    if (recorder == nullptr)
        return true;
    auto* impl = static_cast<THDStreamingImpl*>(recorder);
    if (impl->HasFreeBlock())
        return true;
    impl->WakeWriter();
    return false;
}

constinit std::atomic<Player*> g_currentPlayer{nullptr};

constexpr int32_t kVolumeId = 116;
constexpr int32_t kPanId = 117;
constexpr int32_t kTuneId = 118;
constexpr int32_t kReverbReturnId = 98;
constexpr int32_t kReverbBypassId = 236;
constexpr float kValueScale = 0.0001f; // host values are in units of 1/10000
constexpr int kCompanionLines = 11;    // name, five labels, five values

// The loader results that have their own code; any other becomes -10.
int32_t LoadResultCode(int32_t loaderResult)
{
    return loaderResult >= 1 && loaderResult <= 9 ? -loaderResult : -10;
}

int32_t ReadStoreInt(const char* name, int32_t fallback)
{
    int value = fallback;
    if (VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore())
        store->ReadInt(name, fallback, &value, VT::PXL::kScopeUserThenMachine);
    return value;
}

void WriteStoreInt(const char* name, int32_t value)
{
    if (VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore())
        store->WriteInt(name, value, VT::PXL::kScopeUser);
}

std::string ReadContentDir()
{
    const std::string fallback = Preferences::DefaultContentDir();
    VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore();
    if (store == nullptr)
        return fallback;
    HeapString text;
    store->ReadString("ContentDir", fallback.c_str(), &text, VT::PXL::kScopeUserThenMachine);
    std::string folder = text.GetText() != nullptr ? text.GetText() : "";
    // A folder stored with a closing separator would give an empty folder in the paths built on it.
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

// The companion text: lines read in pieces of at most 1023 bytes (a longer line gives several
// entries), every byte below 32 dropped: the line end and control characters. The text is UTF-8
// (its bytes of 0x80 and above stay; one that begins no well-formed sequence reads as its
// Windows-1252 character, as older files hold them). Only the first `limit` entries are kept.
std::vector<std::string> ReadTextLines(const std::string& windowsPath, size_t limit)
{
    std::vector<std::string> lines;
    const std::string hostPath = os::ToHostPath(windowsPath.c_str());
    FILE* file = hostPath.empty() ? nullptr : std::fopen(hostPath.c_str(), "r");
    if (file == nullptr)
        return lines;
    char buffer[1024];
    while (lines.size() < limit && std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string line;
        for (const char* p = buffer; *p != 0; ++p)
            if (static_cast<unsigned char>(*p) >= 32)
                line.push_back(*p);
        lines.push_back(std::move(line));
    }
    std::fclose(file);
    return lines;
}

// The whole characters of the text that fit the target with its closing zero.
void CopyCut(char* target, size_t size, const std::string& text)
{
    std::memset(target, 0, size);
    size_t end = 0;
    while (end < text.size()) {
        const size_t next = os::NextCharacter(text, end);
        if (next >= size)
            break;
        end = next;
    }
    std::memcpy(target, text.data(), end);
}

// A companion value line times 10000, whatever the process locale: leading blanks and a "+"
// are skipped as atof does, text that is no number gives 0, and the product is clamped to the
// int32 range before it is truncated.
int32_t ParseScaledValue(const std::string& line)
{
    const char* begin = line.c_str();
    const char* end = begin + line.size();
    while (begin < end && *begin == ' ')
        ++begin;
    if (begin < end && *begin == '+' && begin + 1 < end && begin[1] != '-')
        ++begin;
    double value = 0.0;
    if (std::from_chars(begin, end, value).ec != std::errc())
        value = 0.0;
    const double scaled = value * 10000.0;
    if (std::isnan(scaled))
        return 0;
    return int32_t(std::trunc(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX))));
}

} // namespace

Player* GetCurrentPlayer()
{
    return g_currentPlayer.load(std::memory_order_acquire);
}

Player::Player(HostFactory makeHost)
{
    g_currentPlayer.store(this, std::memory_order_release);
    host = makeHost != nullptr ? makeHost(*this) : new PlayerHost(this);
}

Player::~Player()
{
    if (host != nullptr) {
        host->SuspendProcessing(true);
        // The audio thread must have left the recorder before the host finishes the file.
        host->recordStop.store(true, std::memory_order_seq_cst);
        while (host->recordBusy.load(std::memory_order_seq_cst) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        delete host;
        host = nullptr;
    }
    Player* self = this;
    g_currentPlayer.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

SamplerEngine* Player::GetEngine() const
{
    return host != nullptr ? host->Engine() : nullptr;
}

void Player::Init(void* systemHandle)
{
    // The device lists, the stored device's open and the setup's first device wait for devices
    // about the time limit in all.
    std::optional<os::DeviceStart> deviceStart(std::in_place);
    host->Init(systemHandle);
    if (SamplerEngine* engine = GetEngine())
        engine->midiOutPortCount = 0;
    selectedSlot = -1;
    playbackMode = false;
    std::memset(keyFlags, 0, sizeof keyFlags);
    const bool restored = host->RestoreDevice();
    // A run that opens no device has no device to choose either; a run that is stopping (a signal
    // or a time limit came during the start) has no one to choose it.
    // The setup's first device is asked within the start's deadline too; the dialog ends the
    // start once it waits for a choice.
    if (!restored && AudioDeviceManager::OpensDevices() && !os::StopRequested())
        host->ShowSetupDialog(DialogOwner(), 1, nullptr);
    deviceStart.reset();
    useEcoSet = ReadStoreInt("UseEcoSet", useEcoSet ? 1 : 0) != 0;
    animateKeyboard = ReadStoreInt("AnimateKeyboard", 1) != 0;
    SelectSampleCollection("Plexon Aurel");
    for (PlayerSlot& slot : slots)
        slot.instrument = -1;
}

void Player::StopAudio()
{
    if (host != nullptr)
        host->Stop();
}

int32_t Player::OpenOptions()
{
    if (playbackMode)
        return 1;
    host->ShowSetupDialog(DialogOwner(), 1, nullptr);
    return notifyProc != nullptr ? notifyProc(1, 0, notifyUser) : 0;
}

bool Player::BuildInstrumentPaths(const std::string& contentDir, const char* collection, bool eco,
                                  int32_t instrument, std::string* patchPath, std::string* textPath)
{
    // The collection is outside input: it must name one folder below "instruments".
    if (collection == nullptr || std::strchr(collection, '/') != nullptr ||
        std::strchr(collection, '\\') != nullptr || std::strcmp(collection, ".") == 0 ||
        std::strcmp(collection, "..") == 0)
        return false;
    const std::string stem = contentDir + "\\instruments\\" + collection + (eco ? " Eco" : "") +
                             "\\" + std::to_string(instrument);
    if (patchPath != nullptr)
        *patchPath = stem + ".vpi";
    if (textPath != nullptr)
        *textPath = stem + ".txt";
    return true;
}

int32_t Player::LoadSlot(int32_t slot, int32_t instrument, const char* collection)
{
    if (slot < 0 || slot >= kSlots)
        return -1;
    SamplerEngine* engine = GetEngine();
    std::string patchPath;
    std::string textPath;
    const std::string contentDir = ReadContentDir();
    if (engine == nullptr ||
        !BuildInstrumentPaths(contentDir, collection, useEcoSet, instrument, &patchPath, &textPath))
        return -10;
    if (useEcoSet && !os::PathExists(patchPath.c_str()) &&
        BuildInstrumentPaths(contentDir, collection, false, instrument, &patchPath, &textPath)) {
        // A collection without an eco form of the instrument plays its full form.
        const std::string line = "slot " + std::to_string(slot) + ", instrument " + std::to_string(instrument) +
                                 ": no eco patch, the full set's " + patchPath + " is used\n";
        os::WriteDebugOutput(line.c_str());
    }

    const std::string hostPatch = os::ToHostPath(patchPath.c_str());
    slots[slot].patchFile = hostPatch.empty() ? patchPath : hostPatch;
    ContentPath location;
    location.ParseNative(HeapString(patchPath.c_str()), kWindowsSyntax);
    int32_t result = engine->LoadProgram(slot, false, location, false, true, false);
    if (result == 0 && !engine->IsSlotOccupied(slot))
        result = 3;
    if (result != 0)
        return LoadResultCode(result);

    if (host->HasSendReverb(slot))
        engine->SetParameter(slot, kReverbBypassId, ParamValue::Flag(1), -1, -1, 0);
    PlayerSlot& record = slots[slot];
    record.instrument = instrument;
    record.controllerMode = 0;
    record.controllerDepth = 0;
    record.controllerValue = 0;
    record.controllerOut = 0;
    record.lastActiveTime.store(0, std::memory_order_relaxed);
    record.reverbWanted.store(false, std::memory_order_relaxed);
    // Engine parameter 98 as loaded, bit for bit (zero when the instrument has no reverb).
    const ParamValue loadedLevel = engine->GetParameter(slot, kReverbReturnId, ParamMode::Raw, -1, -1, 0);
    record.savedReverbLevel = uint32_t(loadedLevel.asInt);
    record.bendRange = 2;

    const std::vector<std::string> lines = ReadTextLines(textPath, kCompanionLines);
    CopyCut(record.name, sizeof record.name, lines.empty() ? std::string() : lines[0]);
    for (int i = 0; i < PlayerSlot::kLabels; ++i) {
        const size_t label = size_t(i) + 1;
        CopyCut(record.labels[i], sizeof record.labels[i], label < lines.size() ? lines[label] : std::string());
        record.values[i] = 0;
        const size_t value = size_t(i) + 6;
        if (value < lines.size())
            SetSlotParam(slot, 13 + i, ParseScaledValue(lines[value]));
    }
    if (IsWindowVisible())
        window->GetRack().UpdateSlotRow(slot);
    return 1;
}

int32_t Player::LoadSlotEx(int32_t slot, int32_t instrument, const char* collection)
{
    if (collection == nullptr)
        return slot < 0 || slot >= kSlots ? -1 : -10;
    return LoadSlot(slot, instrument, collection);
}

int32_t Player::SlotLoadReport(int32_t slot, std::string* report) const
{
    if (slot < 0 || slot >= kSlots)
        return -1;
    std::string* files = report;
    if (report != nullptr)
        *report = slots[slot].patchFile.empty() ? "" : "patch\t" + slots[slot].patchFile + "\n";
    SamplerEngine* engine = GetEngine();
    const Instrument* instrument = engine != nullptr ? engine->GetInstrument(slot) : nullptr;
    if (instrument == nullptr)
        return -1;
    int32_t missing = std::max(instrument->skippedSamples, 0);
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        if (instrument->zones[z] != nullptr && instrument->zones[z]->sample == nullptr)
            ++missing;
    }
    if (files != nullptr) {
        for (const Instrument::SkippedSampleFile& skipped : instrument->skippedSampleFiles) {
            HeapString text;
            skipped.file.ToWindowsText(text);
            std::string path = text.GetText() != nullptr ? text.GetText() : "";
            // The host path where the drive map gives one; a file that is gone keeps its stored form.
            const std::string host = path.empty() ? std::string() : os::ToHostPath(path.c_str());
            *files += std::to_string(skipped.samples) + (skipped.found ? "\tunreadable\t" : "\tmissing\t") +
                      (host.empty() ? path : host) + (skipped.refusal.empty() ? "" : "\t" + skipped.refusal) + "\n";
        }
    }
    return missing;
}

int32_t Player::EraseSlot(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return -1;
    PlayerSlot& record = slots[slot];
    record.instrument = -1;
    SamplerEngine* engine = GetEngine();
    if (engine == nullptr || !engine->IsSlotOccupied(slot))
        return -1;
    engine->EraseSlot(slot);
    std::memset(record.labels, 0, sizeof record.labels);
    std::memset(record.values, 0, sizeof record.values);
    record.controllerMode = 0;
    record.controllerDepth = 0;
    record.controllerValue = 0;
    record.reverbWanted.store(false, std::memory_order_relaxed);
    if (IsWindowVisible())
        window->GetRack().UpdateSlotRow(slot);
    return 1;
}

void Player::MuteSlots(int32_t mute)
{
    SamplerEngine* engine = GetEngine();
    if (mute == 0 || engine == nullptr)
        return;
    for (int32_t s = 0; s < kSlots; ++s) {
        const Instrument* instrument = engine->GetInstrument(s);
        if (instrument == nullptr)
            continue;
        const int32_t channel = instrument->midiChannel;
        // The channel names the player slot whose records the event updates.
        if (channel <= 0 || channel > kSlots)
            continue;
        host->SendMidi(uint8_t(0xB0 | ((channel - 1) & 0x0F)), 123, 0, channel - 1, false);
    }
}

int32_t Player::SelectSlot(int32_t slot)
{
    if (slot < -1 || slot >= kSlots)
        return -1;
    selectedSlot = slot;
    if (IsWindowVisible())
        window->GetRack().SelectSlot(slot);
    return 1;
}

VT::AFW::Window* Player::DialogOwner() const
{
    return window != nullptr && window->GetNativeHandle() != 0 ? window->GetWindowPart() : nullptr;
}

bool Player::IsWindowVisible() const
{
    return window != nullptr && window->IsVisible();
}

int32_t Player::OpenWindow(int32_t parent)
{
    if (window == nullptr)
        return 0;
    window->Open(parent);
    RackPanel& rack = window->GetRack();
    for (int32_t slot = 0; slot < kSlots; ++slot)
        if (slots[slot].instrument >= 0)
            rack.UpdateSlotRow(slot);
    rack.SelectSlot(-1);
    rack.SelectSlot(selectedSlot);
    window->Show(true);
    return window->GetNativeHandle();
}

PlayerLink::SlotRecord Player::GetSlot(int32_t slot) const
{
    SlotRecord out;
    if (slot < 0 || slot >= kSlots)
        return out;
    const PlayerSlot& record = slots[slot];
    out.instrument = record.instrument;
    out.name = record.name;
    for (int32_t i = 0; i < PlayerSlot::kLabels; ++i) {
        out.labels[i] = record.labels[i];
        out.values[i] = record.values[i];
    }
    out.controllerMode = record.controllerMode;
    out.controllerDepth = record.controllerDepth;
    return out;
}

void Player::SendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t slot, bool direct)
{
    host->SendMidi(status, data1, data2, slot, direct);
}

void Player::ShowAudioSetup(VT::AFW::Window* parent)
{
    host->ShowSetupDialog(parent, 1, nullptr);
}

void Player::GetWindowPosition(int32_t& x, int32_t& y)
{
    WindowPosition position;
    ::GetWindowPosition(position);
    x = position.x;
    y = position.y;
}

void Player::SetWindowPosition(int32_t x, int32_t y)
{
    ::SetWindowPosition(WindowPosition{x, y});
}

void Player::SelectSampleCollection(const char* name)
{
    if (name == nullptr)
        return;
    std::memset(collectionName, 0, sizeof collectionName);
    std::strncpy(collectionName, name, sizeof collectionName - 1);
}

void Player::SetNotifyProc(NotifyProc proc, void* user)
{
    notifyProc = proc;
    notifyUser = user;
}

void Player::SetSlotParam(int32_t slot, int32_t parameter, int32_t value)
{
    SamplerEngine* engine = GetEngine();
    if (slot < 0 || slot >= kSlots || engine == nullptr || !engine->IsSlotOccupied(slot) ||
        parameter < 0 || parameter > 20)
        return;
    PlayerSlot& record = slots[slot];
    const uint8_t channel = uint8_t(slot + 1);
    auto setFloat = [&](int32_t id, float x) {
        engine->SetParameter(slot, id, ParamValue::Float(x), -1, -1, 0);
    };
    switch (parameter) {
    case 0:
        setFloat(kVolumeId, float(value) * kValueScale);
        break;
    case 1: {
        if (value != 0 && record.values[3] == 0) {
            setFloat(kReverbReturnId, float(value) * kValueScale);
        } else {
            ParamValue saved;
            saved.asInt = int32_t(record.savedReverbLevel);
            engine->SetParameter(slot, kReverbReturnId, saved, -1, -1, 0);
        }
        record.reverbWanted.store(value != 0 && !useEcoSet ? true : record.values[3] != 0,
                                  std::memory_order_relaxed);
        break;
    }
    case 9:
        setFloat(kPanId, float(value) * kValueScale);
        break;
    case 10:
        setFloat(kTuneId, float(value) * kValueScale);
        break;
    case 13:
    case 14:
    case 15:
    case 16: {
        record.values[parameter - 13] = value;
        // The linear curve 0..127 of the normalized value, in single precision.
        const float normalized = float(double(value) * 0.0001);
        const float scaled = normalized * 127.0f;
        if (parameter == 16)
            record.reverbWanted.store(scaled > 0.0f, std::memory_order_relaxed);
        // Values above 10000 would give data bytes above 127: clamp to the MIDI range.
        const uint8_t data = uint8_t(std::clamp(std::trunc(scaled), 0.0f, 127.0f));
        engine->PostMidi(0xB0, uint8_t(parameter + 7), data, channel);
        break;
    }
    case 17:
        record.values[4] = value;
        ApplyControllerCurve(slot);
        break;
    case 18:
        engine->PostMidi(0xB0, 1, uint8_t(value & 0x7F), channel);
        break;
    case 19:
        record.controllerMode = value;
        ApplyControllerCurve(slot);
        break;
    case 20:
        record.controllerDepth = value;
        ApplyControllerCurve(slot);
        break;
    default:
        break;
    }
}

int32_t Player::Notify(int32_t event, intptr_t value)
{
    switch (event) {
    case 3: {
        const auto* change = reinterpret_cast<const int32_t*>(value);
        if (change == nullptr || change[0] < 0 || change[0] >= kSlots)
            break;
        // A change made on one slot reaches every slot holding the same instrument.
        const int32_t instrument = slots[change[0]].instrument;
        for (int32_t i = 0; i < kSlots; ++i)
            if (slots[i].instrument == instrument)
                SetSlotParam(i, change[1], change[2]);
        break;
    }
    case 4:
        selectedSlot = int32_t(value);
        break;
    case 6:
        useEcoSet = value != 0;
        WriteStoreInt("UseEcoSet", useEcoSet ? 1 : 0);
        break;
    case 7:
        animateKeyboard = value != 0;
        WriteStoreInt("AnimateKeyboard", animateKeyboard ? 1 : 0);
        if (!animateKeyboard && IsWindowVisible())
            std::memset(keyFlags, 0, sizeof keyFlags);
        break;
    default:
        break;
    }
    return notifyProc != nullptr ? notifyProc(event, value, notifyUser) : 0;
}

int32_t Player::PrepareRecord(const char* fileName, int32_t mode)
{
    recordFileName = HeapString(fileName != nullptr ? fileName : "");
    recordMode = mode;
    return 1;
}

int32_t Player::StartRecord()
{
    int typeIndex;
    switch (recordMode) {
    case 0: typeIndex = VT::PXL::kFileTypeWav; break;
    case 1: typeIndex = VT::PXL::kFileTypeAiff; break;
    default: return -1;
    }
    const char* name = recordFileName.GetText();
    if (name == nullptr || *name == 0)
        return -1;
    VT::PXL::FilePath path(name);
    path.SetFileType(VT::PXL::GetStandardFileType(typeIndex));
    const char* extension = path.GetExtension();
    if (extension == nullptr || *extension == 0)
        path.ApplyDefaultExtension();

    // A recording that still runs is finished first; the audio thread is kept out of the
    // recorder while the job changes.
    if (host->recorder.IsRecording())
        StopRecord();
    AudioDeviceManager* manager = host->GetDeviceManager();
    const int32_t rate = manager != nullptr ? manager->GetDeviceSampleRate() : 44100;
    host->recorder.AddJob(path, 16, 2, rate, 1);
    if (!host->recorder.IsRecording())
        return -1; // the recorder has shown its message
    if (os::audio::IsRenderClock()) {
        recordUntoldWriterLooks = host->recorder.GetImpl().GetUntoldLooks();
        recordUntoldClockLooks = os::audio::RenderClockUntoldOpenings();
        os::audio::SetRenderClockGate(&RecorderHasRoom, &host->recorder.GetImpl());
    }
    if (manager != nullptr) {
        const AudioDeviceManager::SkippedOutput skipped = manager->GetSkippedOutput();
        recordSkipRestarts = skipped.restarts;
        recordSkippedFrames = skipped.frames;
        recordSkipGone = skipped.gone;
    }
    host->recordFrames.store(0, std::memory_order_relaxed);
    host->recordVoiceFrames.store(0, std::memory_order_relaxed);
    host->recordFrameLimit.store(UINT64_MAX, std::memory_order_relaxed);
    host->recordStartUs.store(os::TimeGetTime() * 1000, std::memory_order_relaxed);
    host->recordStop.store(false, std::memory_order_seq_cst);
    return 1;
}

// In real time the take ends at the frame the stop's time gives on its clock (the song's events
// up to the stop, the tail's end among them, land at theirs): what the device has not yet
// delivered of it is waited for while it keeps coming, less the frames a restart of the device
// lost (they never come). A device that delivers nothing for two seconds (or four of its
// blocks), or takes more than twice that much time and two seconds, is not waited for: the
// frames it left out are what the take lacks. The answer: those frames and the
// lost ones, or no value when the take's clock did not run (the render clock, or no block
// recorded yet).
std::optional<uint64_t> Player::FinishTake()
{
    AudioDeviceManager* manager = host->GetDeviceManager();
    uint64_t startUs = 0;
    uint64_t lost = 0;
    if (manager == nullptr || os::audio::IsRenderClock() || !manager->GetTakeClockStart(&startUs, &lost))
        return std::nullopt;
    const int32_t rate = manager->GetDeviceSampleRate();
    const uint64_t nowUs = os::TimeGetTime() * 1000;
    if (rate <= 0)
        return std::nullopt;
    const uint64_t target = nowUs > startUs ? (nowUs - startUs) * uint64_t(rate) / 1000000 : 0;
    // The frames the device may still deliver: the target less those lost (read again while
    // waiting, as a restart during the wait loses more).
    auto wanted = [&] {
        manager->GetTakeClockStart(nullptr, &lost);
        return target > lost ? target - lost : 0;
    };
    host->recordFrameLimit.store(wanted(), std::memory_order_release);
    auto taken = [&] { return host->recordFrames.load(std::memory_order_relaxed); };
    const uint64_t owed = wanted() > taken() ? wanted() - taken() : 0;
    const auto stall = std::chrono::milliseconds(std::max<int64_t>(2000, 4 * int64_t(manager->GetLatency())));
    const auto most = std::chrono::milliseconds(int64_t(2000.0 + 2000.0 * double(owed) / rate));
    const auto begun = std::chrono::steady_clock::now();
    auto moved = begun;
    for (uint64_t seen = taken(); seen < wanted();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        host->recordFrameLimit.store(wanted(), std::memory_order_release);
        const auto now = std::chrono::steady_clock::now();
        const uint64_t got = taken();
        if (got != seen) {
            seen = got;
            moved = now;
        } else if (now - moved > stall) {
            break;
        }
        if (now - begun > most)
            break;
    }
    const uint64_t got = taken();
    return target > got ? target - got : 0;
}

int32_t Player::StopRecord()
{
    const std::optional<uint64_t> lacking =
        host->recorder.IsRecording() && !host->recordStop.load(std::memory_order_seq_cst) ? FinishTake()
                                                                                           : std::nullopt;
    host->recordStop.store(true, std::memory_order_seq_cst);
    while (host->recordBusy.load(std::memory_order_seq_cst) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    AudioDeviceManager* manager = host->GetDeviceManager();
    if (manager != nullptr)
        manager->EndTakeClock();
    if (host->recorder.IsRecording() && manager != nullptr) {
        // A device reopened during the recording counts from 0 again: then all it has counted.
        const AudioDeviceManager::SkippedOutput now = manager->GetSkippedOutput();
        const bool reopened =
            now.frames < recordSkippedFrames || now.restarts < recordSkipRestarts || now.gone < recordSkipGone;
        // On the take's clock what the take lacks is counted in its frames; the device's own
        // count of the time it lost is what the take lacks only without it.
        host->recorder.GetImpl().NoteSkippedOutput(reopened ? now.restarts : now.restarts - recordSkipRestarts,
                                                   lacking ? *lacking
                                                   : reopened ? now.frames
                                                              : now.frames - recordSkippedFrames,
                                                   reopened ? now.gone : now.gone - recordSkipGone);
    }
    const bool recorded = host->recorder.IsRecording();
    host->recorder.Stop(1);
    // The recording's mean voice count, for the speed comparisons of offline renders.
    const uint64_t frames = host->recordFrames.load(std::memory_order_relaxed);
    if (recorded && frames > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "Mean active voices %.2f over %llu frames\n",
                      double(host->recordVoiceFrames.load(std::memory_order_relaxed)) / double(frames),
                      static_cast<unsigned long long>(frames));
        os::WriteDebugOutput(line);
    }
    if (os::audio::IsRenderClock()) {
        os::audio::SetRenderClockGate(nullptr, nullptr);
        // A wake-up that a freewheel render's hand-offs missed costs a look's wait: counted.
        if (recorded) {
            char line[128];
            std::snprintf(line, sizeof line, "Looks that found the render held untold: writer %llu, render clock %llu\n",
                          static_cast<unsigned long long>(host->recorder.GetImpl().GetUntoldLooks() - recordUntoldWriterLooks),
                          static_cast<unsigned long long>(os::audio::RenderClockUntoldOpenings() - recordUntoldClockLooks));
            os::WriteDebugOutput(line);
        }
    }
    return 0;
}

void Player::GetLibInfo(LibInfo* info)
{
    if (info == nullptr)
        return;
    info->slotCount = kSlots;
    AudioDeviceManager* manager = host->GetDeviceManager();
    info->latency = manager != nullptr ? std::max(manager->GetDeviceLatency(manager->GetAudioDevice()), 0) : 0;
    // A device that stopped taking audio runs no more: said once, in a line that names it.
    if (os::audio::ReportStoppedAudioDevices())
        info->latency = 0;
    info->cpuLoad = float(host->GetCpuLoad());
    info->collectionName = collectionName;
}
