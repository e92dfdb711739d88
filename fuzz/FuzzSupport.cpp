#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "aio/AudioHost.h"
#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "model/MissingSampleSearch.h"
#include "model/Multi.h"
#include "model/Zone.h"
#include "os/DialogPresenter.h"
#include "os/MessagePresenter.h"
#include "platform/memory/MemoryBlock.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

namespace notara::fuzz {
namespace {

class SilentMessages : public os::MessagePresenter
{
public:
    os::MessageAnswer Present(const os::MessageRequest& request) override
    {
        return os::ButtonAt(request.buttons, request.defaultButton);
    }
};

class SilentDialogs : public os::DialogPresenter
{
public:
    int Present(const os::DialogRequest&) override { return os::kDialogCancel; }
};

std::string MakeScratchFolder()
{
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                  : std::filesystem::temp_directory_path();
    std::string pattern = (base / "notara-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("notara fuzz: scratch folder");
        std::abort();
    }
    return pattern;
}

void RemoveScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

constexpr int32_t kSampleFrames = 64;
constexpr int32_t kSampleRate = 44100;

// A short mono float ramp.
int32_t LoadRamp(SampleData& sample, const ContentPath& location)
{
    if (!sample.buffersFloat[0].Allocate(kSampleFrames))
        return 4;
    auto* data = reinterpret_cast<float*>(sample.buffersFloat[0].DataStart());
    for (int32_t i = 0; i < kSampleFrames; ++i)
        data[i] = float(i) / float(kSampleFrames);
    for (int32_t g = 1; g <= SampleBufferFloat::kGuardSamples; ++g) {
        data[-g] = data[0];
        data[kSampleFrames - 1 + g] = data[kSampleFrames - 1];
    }
    sample.frames = kSampleFrames;
    sample.channels = 1;
    sample.formatCode = kSampleFormatFloat;
    sample.bitsPerSample = 32;
    sample.fileRate = kSampleRate;
    sample.rootKey = 60;
    sample.fileKind = 1;
    sample.pitchRatio = sample.outputRate > 0 ? double(kSampleRate) / double(sample.outputRate) : 1.0;
    sample.location = location;
    return 0;
}

// The fixture folder of sample files, or empty.
const std::string& FixtureFolder()
{
    static const std::string folder = [] {
        const char* text = std::getenv("NOTARA_FUZZ_SAMPLES");
        return std::string(text != nullptr ? text : "");
    }();
    return folder;
}

// A regular file at the path's text; devices, folders and missing files are not.
bool IsRegularFile(const ContentPath& path)
{
    HeapString text;
    path.ToText(text, kSlashSyntax);
    std::error_code ignored;
    return text.GetText() != nullptr && *text.GetText() != 0 &&
           std::filesystem::is_regular_file(text.GetText(), ignored);
}

// The file the location names (or its container) when it is a regular file; else the fixture of
// the same file name when there is one; else the ramp.
int32_t LoadSample(void*, SampleData& sample, const ContentPath& location, bool loadData, int32_t preloadStart)
{
    const ContentPath container = location.GetContainerFile();
    const ContentPath file = container.IsEmpty() ? location : container;
    if (IsRegularFile(file))
        return sample.Load(location, loadData, preloadStart);
    const HeapString name = file.GetElementName(file.GetCount() - 1);
    if (!FixtureFolder().empty() && name.GetText() != nullptr && *name.GetText() != 0 &&
        std::strchr(name.GetText(), '/') == nullptr) {
        ContentPath fixture = HostContentPath(FixtureFolder() + "/" + name.GetText());
        if (IsRegularFile(fixture)) {
            if (!container.IsEmpty()) {
                ContentPath inFixture;
                if (!inFixture.MakeContainerLocation(fixture, location.GetInnerPath(),
                                                     int32_t(location.GetLocationKind())))
                    return LoadRamp(sample, location);
                fixture = inFixture;
            }
            const int32_t result = sample.Load(fixture, loadData, preloadStart);
            if (result == 0)
                sample.location = location;
            return result;
        }
    }
    return LoadRamp(sample, location);
}

// A host that answers nothing and sends nothing anywhere.
class QuietHost : public AudioHost
{
public:
    int32_t GetCpuLoad() override { return 0; }
    void SendMidiOut(const MidiMessage&) override {}
    void GetTimeInfo(TimeInfo& info) override { info = TimeInfo{}; }
    void OnParameterAutomated(int32_t, int32_t, int32_t) override {}
    bool SetOverloadDetection(bool on, int32_t) override { return on; }
};

constexpr int kOutputChannels = 64;
constexpr int32_t kBlockFrames = 512;
constexpr int kBlocks = 4;
constexpr int kZonesPlayed = 24;
// An output sample that is not finite, or beyond 10^4 of full scale, is a finding: far beyond what
// the gain staging makes of full-scale samples (the imports hold zone, group and instrument gains
// to +12 dB and modulation depths to their ranges). NOTARA_FUZZ_OUTPUT_LIMIT sets another limit.
float OutputLimit()
{
    static const float limit = [] {
        const char* text = std::getenv("NOTARA_FUZZ_OUTPUT_LIMIT");
        return text != nullptr ? std::strtof(text, nullptr) : 1e4f;
    }();
    return limit;
}

void CheckOutputs(float* const* outputs)
{
    const float limit = OutputLimit();
    for (int c = 0; c < kOutputChannels; ++c) {
        for (int32_t i = 0; i < kBlockFrames; ++i) {
            const float v = outputs[c][i];
            if (!std::isfinite(v) || !(std::fabs(v) <= limit)) {
                std::fprintf(stderr, "notara fuzz: output %d frame %d is %g\n", c, int(i), double(v));
                std::abort();
            }
        }
    }
}

} // namespace

void StartProcess()
{
    static SilentMessages messages;
    static SilentDialogs dialogs;
    const std::string& folder = ScratchFolder();
    setenv("NOTARA_REGISTRY_USER", (folder + "/user.reg").c_str(), 1);
    setenv("NOTARA_REGISTRY_MACHINE", (folder + "/machine.reg").c_str(), 1);
    unsetenv("NOTARA_DEBUG_OUTPUT");
    os::SetMessagePresenter(&messages);
    os::SetDialogPresenter(&dialogs);
    PrivateHeap::Create();
}

const std::string& ScratchFolder()
{
    static const std::string folder = MakeScratchFolder();
    static const bool removeAtExit = std::atexit(RemoveScratchFolder) == 0;
    (void)removeAtExit;
    return folder;
}

std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = ScratchFolder() + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    size_t written = 0;
    while (fd >= 0 && written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    if (fd < 0 || written != size || close(fd) != 0) {
        std::perror("notara fuzz: scratch file");
        std::abort();
    }
    return path;
}

ContentPath HostContentPath(const std::string& path)
{
    ContentPath result;
    result.SetFromText(HeapString(path.c_str()), kSlashSyntax);
    return result;
}

SamplerEngine& Engine()
{
    static SamplerEngine* engine = [] {
        auto* made = new SamplerEngine();
        made->voicePool.SetLoader(&LoadSample, nullptr);
        made->SetHost(new QuietHost);
        made->Init();
        return made;
    }();
    return *engine;
}

void PlayLoadedInstruments()
{
    SamplerEngine& engine = Engine();
    static std::vector<float>* buffers = new std::vector<float>[kOutputChannels];
    static float* outputs[kOutputChannels] = {};
    for (int c = 0; c < kOutputChannels; ++c) {
        buffers[c].assign(kBlockFrames, 0.0f);
        outputs[c] = buffers[c].data();
    }
    bool played = false;
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        const Instrument* instrument = engine.multi.GetPublishedInstrument(slot);
        if (instrument == nullptr || instrument->zones == nullptr)
            continue;
        const uint8_t channel = instrument->midiChannel > 0 ? uint8_t(instrument->midiChannel) : uint8_t(slot + 1);
        engine.ApplyControllerEvent(channel, 0xB0, 1, 127, 0);
        engine.ApplyControllerEvent(channel, 0xE0, 0, 127, 0);
        for (int32_t z = 0; z < instrument->zoneCount && z < kZonesPlayed; ++z) {
            const Zone* zone = instrument->zones[z];
            if (zone == nullptr)
                continue;
            const uint8_t key = uint8_t(int32_t(zone->lowKey) - instrument->transpose) & 0x7F;
            const uint8_t velocity = std::clamp<uint8_t>(zone->highVelocity, 1, 127);
            engine.NoteOn(channel, key, velocity, z % kBlockFrames, 0, -1, -1);
            played = true;
        }
    }
    if (!played)
        return;
    for (int b = 0; b < kBlocks; ++b) {
        engine.Render(outputs, nullptr, kBlockFrames, true);
        CheckOutputs(outputs);
        if (b == kBlocks - 2)
            engine.NoteOff(0, 0, 0, 0, -1, -1, -1); // every active voice released
    }
    engine.FreeAllVoices();
}

void ResetEngine()
{
    SamplerEngine& engine = Engine();
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot)
        if (engine.IsSlotOccupied(slot))
            engine.EraseSlot(slot);
    engine.voicePool.ReleaseAll(true);
    MissingSampleSearch::Reset();
}

bool CopyToImage(const uint8_t* data, size_t size, MemoryBlock& image)
{
    if (image.Alloc(size, false) != kMemoryOk)
        return false;
    if (size > 0)
        std::memcpy(image.GetData(), data, size);
    return true;
}

void ImportScratchFile(ImporterFunction importer, const char* name, const uint8_t* data, size_t size)
{
    importer(Engine(), 0, HostContentPath(WriteScratchFile(name, data, size)), ImportArgs());
    PlayLoadedInstruments();
    ResetEngine();
}

} // namespace notara::fuzz
