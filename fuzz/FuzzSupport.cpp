#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "model/MissingSampleSearch.h"
#include "model/Multi.h"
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

// A short mono float ramp for every location.
int32_t LoadFromMemory(void*, SampleData& sample, const ContentPath& location, bool, int32_t)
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
        made->voicePool.SetLoader(&LoadFromMemory, nullptr);
        return made;
    }();
    return *engine;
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
    ResetEngine();
}

} // namespace notara::fuzz
