// Every writer that may write over an existing file, run once in a child whose file-size limit a
// write reaches (SIGXFSZ ignored, so write() answers EFBIG) and once without a limit. Limited, the
// writer reports the failure, the old file keeps every byte and no temporary is left beside it;
// unlimited, the new file replaces the old one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/SamplerEngine.h"
#include "host/WavHeader.h"
#include "model/Instrument.h"
#include "os/Registry.h"
#include "os/ReplacementFile.h"
#include "samples/SampleAnalysis.h"
#include "samples/SampleData.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempRegistry.h"

namespace {

using notara::test::MappedTempDir;
using notara::test::ReadFileBytes;
using notara::test::WriteFileBytes;

// A 16-bit stereo sample whose first 500 frames are silent and the rest a ramp.
std::unique_ptr<SampleData> RampSample(int32_t frames)
{
    auto sample = std::make_unique<SampleData>();
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(sample->buffers16[c].Allocate(frames));
        for (int32_t i = 0; i < frames; ++i)
            sample->buffers16[c].DataStart()[i] = int16_t(i < 500 ? 0 : (i * 37) % 30000 + 1);
    }
    sample->formatCode = kSampleFormat16;
    sample->channels = 2;
    sample->frames = frames;
    sample->fileRate = 44100;
    sample->outputRate = 44100;
    sample->bitsPerSample = 16;
    sample->fileKind = 1;
    return sample;
}

// The names in the folder that start with a dot: the replacements' temporaries.
std::vector<std::string> HiddenFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] == '.')
            names.push_back(name);
    }
    return names;
}

// Runs the writer in a child with the file-size limit; its exit status: 0 reported success, 1 a
// reported failure, anything else a death.
int RunLimited(const std::function<bool()>& write, rlim_t limit)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(100);
        _exit(write() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(FileReplacement, AFailedWriteKeepsTheOldFileAndAWholeOneReplacesIt)
{
    notara::test::PrivateHeapScope heap;
    MappedTempDir dir;
    notara::test::TempRegistry registry;

    // An instrument of one zone for the patch export.
    notara::test::InMemorySamples samples;
    auto engine = std::make_unique<SamplerEngine>();
    samples.InstallInto(engine->voicePool);
    ASSERT_NE(notara::test::BuildInstrument(engine->multi, 0, engine->voicePool, {{}}), nullptr);
    engine->multi.GetInstrument(0)->name = HeapString("replacement");

    auto sample = RampSample(4000);
    // A recording to trim: the sample writer's own WAV of the ramp, 500 silent frames first.
    const std::string recording = dir.File("take.wav");
    ASSERT_EQ(sample->WriteWav(dir.ContentPathOf("take.wav"), 16, false), 0);
    const std::string untrimmed = ReadFileBytes(recording);

    // An analysis to cache, beside the sample file.
    auto analyzed = RampSample(1000);
    analyzed->location = dir.ContentPathOf("marked.wav");
    ASSERT_TRUE(analyzed->analysisSlices.Resize(40, 1000));
    for (int32_t i = 0; i < 40; ++i) {
        analyzed->analysisSlices.SetPosition(i, i * 25);
        analyzed->analysisSlices.SetValue(i, float(i));
    }

    const std::string text(300, 'n');
    struct Row
    {
        const char* what;
        const char* file;
        std::string old;
        std::function<bool()> write;
        bool reports; // false: the writer ignores failures by design
    };
    const Row rows[] = {
        {"patch export", "p.vpi", std::string(200, 'o'),
         [&] { return engine->ImportedSampleExport(0, dir.ContentPathOf("p.vpi"), ContentPath(), 0) == 0; }, true},
        {"sample WAV", "s.wav", std::string(200, 'o'),
         [&] { return sample->WriteWav(dir.ContentPathOf("s.wav"), 16, false) == 0; }, true},
        {"analysis cache", "marked.vac", std::string(200, 'o'),
         [&] {
             AnalysisCacheFile::Write(*analyzed);
             return true;
         },
         false},
        {"lead-in trim", "take.wav", untrimmed,
         [&] {
             std::string error;
             return notara::host::TrimLeadingFrames(recording, false, 400, error);
         },
         true},
        {"whole file (names, songs, resources)", "t.txt", std::string(200, 'o'),
         [&] { return os::ReplaceFileContents(dir.File("t.txt"), text.data(), text.size()); }, true},
        {"preferences", "user.reg", "[Software\\Old]\ndword Kept=32000000\n",
         [&] {
             os::RegistryHandle key = nullptr;
             const std::string value(300, 'v');
             bool ok = os::CreateRegistryKey(os::RegistryHive::User, "Software\\New", &key) == os::RegistryStatus::Ok;
             ok = ok && os::SetRegistryValue(key, "Value", os::RegistryValueType::Sz, value.data(),
                                             uint32_t(value.size())) == os::RegistryStatus::Ok;
             ok = ok && os::FlushRegistryKey(key) == os::RegistryStatus::Ok;
             if (key != nullptr)
                 os::CloseRegistryKey(key);
             return ok;
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path =
            std::string(row.file) == "user.reg" ? registry.UserFile() : dir.File(row.file);
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        WriteFileBytes(path, row.old);

        const int status = RunLimited(row.write, 100);
        EXPECT_EQ(status, row.reports ? 1 : 0);
        EXPECT_TRUE(ReadFileBytes(path) == row.old) << "the old file changed";
        EXPECT_TRUE(HiddenFiles(folder).empty()) << HiddenFiles(folder).front();

        ASSERT_TRUE(row.write());
        const std::string written = ReadFileBytes(path);
        EXPECT_TRUE(written != row.old) << "the old file was not replaced";
        EXPECT_GT(written.size(), 100u);
        EXPECT_TRUE(HiddenFiles(folder).empty());
    }

    // What replaced the old files reads back.
    SamplerEngine check;
    samples.InstallInto(check.voicePool);
    EXPECT_EQ(check.LoadPatch(0, dir.ContentPathOf("p.vpi"), false, false, false, true), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("t.txt")), text);
    notara::host::WavInfo info;
    std::string error;
    ASSERT_TRUE(notara::host::ReadWavFileHeader(recording, info, error)) << error;
    EXPECT_EQ(info.dataBytes, 3600u * 4);
    auto reread = RampSample(1000);
    reread->location = dir.ContentPathOf("marked.wav");
    ASSERT_TRUE(AnalysisCacheFile::Read(*reread));
    EXPECT_EQ(reread->analysisSlices.Count(), 40);
}

// A file replaced through a symbolic link stays behind the link; a device is written in place
// (a rename would put a plain file where the device was).
TEST(FileReplacement, LinksAndDevicesKeepTheirPlace)
{
    MappedTempDir dir;
    WriteFileBytes(dir.File("real.txt"), "old");
    std::filesystem::create_symlink(dir.File("real.txt"), dir.File("link.txt"));
    ASSERT_TRUE(os::ReplaceFileContents(dir.File("link.txt"), "new", 3));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.txt")));
    EXPECT_EQ(ReadFileBytes(dir.File("real.txt")), "new");

    EXPECT_TRUE(os::ReplaceFileContents("/dev/null", "x", 1));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_FALSE(os::ReplaceFileContents("/dev/full", "x", 1));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    // A folder in the file's place is refused and stays.
    std::filesystem::create_directory(dir.File("folder.txt"));
    EXPECT_FALSE(os::ReplaceFileContents(dir.File("folder.txt"), "x", 1));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.txt")));
    EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

// A file that another file system is mounted on cannot be renamed over: the message says so and
// the file stays. Run in a child with a mount namespace of its own; skipped where mounts are not
// allowed.
TEST(FileReplacement, AFileWithAFileSystemMountedOnItIsKept)
{
    MappedTempDir dir;
    WriteFileBytes(dir.File("mounted.txt"), "mounted");
    WriteFileBytes(dir.File("target.txt"), "under");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(dir.File("mounted.txt").c_str(), dir.File("target.txt").c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        const bool replaced = os::ReplaceFileContents(dir.File("target.txt"), "new", 3);
        const std::string message = replaced ? "" : os::DescribeReplaceError(errno);
        if (write(pipeFds[1], message.data(), message.size()) < 0)
            _exit(2);
        const bool kept = ReadFileBytes(dir.File("target.txt")) == "mounted";
        _exit(replaced ? 1 : kept ? 0 : 3);
    }
    close(pipeFds[1]);
    std::string message;
    char buffer[256];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced, 3: the mounted file changed";
    EXPECT_EQ(message, "it cannot be replaced in one step (another file system is mounted on it); the old file is kept");
    EXPECT_EQ(ReadFileBytes(dir.File("mounted.txt")), "mounted");
    EXPECT_EQ(ReadFileBytes(dir.File("target.txt")), "under");
    EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

} // namespace
