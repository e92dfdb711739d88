// Every writer that may write over an existing file, run once in a child whose file-size limit a
// write reaches (SIGXFSZ ignored, so write() answers EFBIG) and once without a limit. Limited, the
// writer reports the failure, the old file keeps every byte and no temporary is left beside it;
// unlimited, the new file replaces the old one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/core/SamplerEngine.h"
#include "host/WavHeader.h"
#include "model/Instrument.h"
#include "os/DebugOutput.h"
#include "os/PathParts.h"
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

// The names in the folder that start with a dot: the replacements' temporaries (a preference
// store's lock file, which stays beside the store for its writers to meet at, is none).
std::vector<std::string> HiddenFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] == '.' && !name.ends_with(".reg.lock"))
            names.push_back(name);
    }
    return names;
}

// The permission bits of a file, 0 when it cannot be examined.
mode_t ModeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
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

// Runs check in a child with a mount namespace of its own in which mountThere made its mounts;
// what check reports ("" when all held), or nullopt where the mounts cannot be made.
std::optional<std::string> ReportInMountNamespace(const std::function<bool()>& mountThere,
                                                  const std::function<std::string()>& check)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "no pipe to the child";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mountThere())
            _exit(77);
        const std::string report = check();
        _exit(write(pipeFds[1], report.data(), report.size()) < 0 ? 2 : 0);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return report + "the child did not end by itself";
    if (WEXITSTATUS(status) == 77)
        return std::nullopt;
    if (WEXITSTATUS(status) != 0)
        report += "the child exited with " + std::to_string(WEXITSTATUS(status));
    return report;
}

// A small tmpfs of the options mounted at disk (made first), for ReportInMountNamespace.
std::function<bool()> SmallDisk(const std::string& disk, const char* options)
{
    return [disk, options] {
        mkdir(disk.c_str(), 0755);
        return mount("notara-full", disk.c_str(), "tmpfs", 0, options) == 0;
    };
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
        mode_t mode; // the old file's, which the new one keeps
    };
    const Row rows[] = {
        {"patch export", "p.vpi", std::string(200, 'o'),
         [&] { return engine->ImportedSampleExport(0, dir.ContentPathOf("p.vpi"), ContentPath(), 0) == 0; }, true, 0640},
        {"sample WAV", "s.wav", std::string(200, 'o'),
         [&] { return sample->WriteWav(dir.ContentPathOf("s.wav"), 16, false) == 0; }, true, 0664},
        {"analysis cache", "marked.vac", std::string(200, 'o'),
         [&] {
             AnalysisCacheFile::Write(*analyzed);
             return true;
         },
         false, 0644},
        {"lead-in trim", "take.wav", untrimmed,
         [&] {
             std::string error;
             return notara::host::TrimLeadingFrames(recording, false, 400, error);
         },
         true, 0640},
        {"whole file (names, songs, resources)", "t.txt", std::string(200, 'o'),
         [&] { return os::ReplaceFileContents(dir.File("t.txt"), text.data(), text.size()); }, true, 0604},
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
         true, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path =
            std::string(row.file) == "user.reg" ? registry.UserFile() : dir.File(row.file);
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        WriteFileBytes(path, row.old);
        ASSERT_EQ(chmod(path.c_str(), row.mode), 0);

        const int status = RunLimited(row.write, 100);
        EXPECT_EQ(status, row.reports ? 1 : 0);
        EXPECT_TRUE(ReadFileBytes(path) == row.old) << "the old file changed";
        EXPECT_TRUE(HiddenFiles(folder).empty()) << HiddenFiles(folder).front();

        ASSERT_TRUE(row.write());
        const std::string written = ReadFileBytes(path);
        EXPECT_TRUE(written != row.old) << "the old file was not replaced";
        EXPECT_GT(written.size(), 100u);
        EXPECT_TRUE(HiddenFiles(folder).empty());
        EXPECT_EQ(ModeOf(path), row.mode);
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

// The user a test child writes as: root (as in CI, where permissions are not enforced) gives the
// child the rights of "nobody"; anyone else writes as themselves. Empty when root has no such user.
struct WriterUser
{
    bool known = false;
    bool dropped = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

WriterUser FindWriterUser()
{
    WriterUser user;
    if (geteuid() != 0) {
        user = {true, false, geteuid(), getegid()};
    } else if (const passwd* nobody = getpwnam("nobody")) {
        if (nobody->pw_uid != 0)
            user = {true, true, nobody->pw_uid, nobody->pw_gid};
    }
    return user;
}

// What a writer did in a child: its exit status (0 it reported success, 1 a reported failure,
// 100 + a signal's number: it died of it) and everything it sent to the debug output, followed
// on a failure by its message.
struct ChildWrite
{
    int status = -1;
    std::string output;
};

void SendToPipe(const char* text, void* context)
{
    const int fd = *static_cast<int*>(context);
    if (write(fd, text, std::strlen(text)) < 0) {
        // The parent reads until the child ends; nothing to do about a lost line.
    }
}

// Runs write(path) in a child with the writer user's rights, SIGPIPE ignored (so that a pipe
// whose reader went answers EPIPE) and an alarm after ten seconds. meanwhile runs in the parent
// while the child writes.
ChildWrite RunAsWriter(const WriterUser& user, const std::string& path,
                       const std::function<bool(const std::string&)>& write,
                       const std::function<void()>& meanwhile = nullptr)
{
    int pipeFds[2];
    ChildWrite result;
    if (pipe(pipeFds) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        alarm(10);
        signal(SIGPIPE, SIG_IGN);
        if (user.dropped && (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
                             setresuid(user.uid, user.uid, user.uid) != 0))
            _exit(99);
        static int outputFd;
        outputFd = pipeFds[1];
        os::SetDebugOutputSink(SendToPipe, &outputFd);
        errno = 0;
        if (write(path))
            _exit(0);
        const std::string message = "message: " + os::DescribeReplaceError(errno, path);
        SendToPipe(message.c_str(), &outputFd);
        _exit(1);
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return result;
    }
    if (meanwhile)
        meanwhile();
    char buffer[512];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, size_t(got));
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 100 + WTERMSIG(status) : -1;
    return result;
}

std::string Error() { return std::strerror(errno); }

struct Inode
{
    dev_t device = 0;
    ino_t number = 0;
    bool operator==(const Inode&) const = default;
};

Inode InodeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? Inode{info.st_dev, info.st_ino} : Inode{};
}

// A finished file whose name the user may not remove (its folder may not be written, or a sticky
// folder holds another user's file) is refused before the target is touched, whichever way the
// content would have gone: renamed over a new or an existing target, or copied into a hard-linked
// one. Where the name may go, the target takes the content and the finished file is gone.
TEST(FileReplacement, AFinishedFileThatWouldStayIsRefused)
{
    const WriterUser user = FindWriterUser();
    if (!user.known)
        GTEST_SKIP() << "the tests run as root and there is no user \"nobody\" to write as";
    MappedTempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
    const std::string targets = dir.File("targets");
    ASSERT_EQ(mkdir(targets.c_str(), 0755), 0);
    ASSERT_EQ(chown(targets.c_str(), user.uid, user.gid), 0);
    struct Folder
    {
        const char* name;
        mode_t mode;
        bool usersFile; // the finished file is the user's (else root's, when the test runs as root)
        bool removable;
    };
    const Folder folders[] = {
        {"open", 0755, true, true},
        {"closed", 0555, true, false},
        {"sticky", 01777, false, !user.dropped},
        {"sticky-own", 01777, true, true},
    };
    enum class Target
    {
        New,
        Existing,
        HardLinked
    };
    for (const Folder& folder : folders) {
        for (const Target kind : {Target::New, Target::Existing, Target::HardLinked}) {
            SCOPED_TRACE(std::string(folder.name) + ", target " + std::to_string(int(kind)));
            const std::string place = dir.File(folder.name);
            std::filesystem::remove_all(place);
            ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
            const std::string finished = place + "/finished";
            WriteFileBytes(finished, "new content");
            ASSERT_EQ(chown(place.c_str(), (folder.mode & S_ISVTX) != 0 && user.dropped ? 0 : user.uid, user.gid), 0);
            if (folder.usersFile) {
                ASSERT_EQ(chown(finished.c_str(), user.uid, user.gid), 0);
            }
            ASSERT_EQ(chmod(finished.c_str(), 0644), 0);
            ASSERT_EQ(chmod(place.c_str(), folder.mode), 0);
            const std::string target = targets + "/take.wav";
            std::filesystem::remove(target);
            std::filesystem::remove(targets + "/other.wav");
            if (kind != Target::New) {
                WriteFileBytes(target, "old");
                ASSERT_EQ(chown(target.c_str(), user.uid, user.gid), 0);
            }
            if (kind == Target::HardLinked) {
                ASSERT_EQ(link(target.c_str(), (targets + "/other.wav").c_str()), 0);
            }

            const ChildWrite done =
                RunAsWriter(user, target, [&](const std::string& path) { return os::ReplaceFileWith(path, finished); });
            chmod(place.c_str(), 0755);
            EXPECT_EQ(done.status, folder.removable ? 0 : 1) << done.output;
            EXPECT_EQ(std::filesystem::exists(finished), !folder.removable) << "reported " << done.status;
            if (folder.removable)
                EXPECT_EQ(ReadFileBytes(target), "new content");
            else if (kind == Target::New)
                EXPECT_FALSE(std::filesystem::exists(target));
            else
                EXPECT_EQ(ReadFileBytes(target), "old");
            EXPECT_TRUE(HiddenFiles(targets).empty());
        }
    }
}

// What the user set up on a file, as another user writes over it: a read-only file is refused
// and kept, and so is a file of a third user that its owner may write, named as that user's and
// not as read-only; a pipe whose reader goes ends the write with a failure; a long name is written; a
// file with other hard links, one owned by another user, or one in a folder that may not be
// written is written in place (and the debug output says so); an extended attribute and the mode
// go to the new file; a writer killed part way leaves no temporary. Each case is written by the
// whole-file writer and by the sample WAV writer (a disk file opened replacing).
TEST(FileReplacement, WhatTheUserSetUpOnAFileIsKept)
{
    const WriterUser user = FindWriterUser();
    if (!user.known)
        GTEST_SKIP() << "the tests run as root and there is no user \"nobody\" to write as";
    notara::test::PrivateHeapScope heap;
    MappedTempDir dir;
    // The writer must reach its folders: the temporary folder is made searchable for everyone.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
    const std::string folder = dir.File("user");
    const std::string closedFolder = dir.File("closed");
    for (const std::string& made : {folder, closedFolder}) {
        ASSERT_EQ(mkdir(made.c_str(), 0755), 0);
        ASSERT_EQ(chown(made.c_str(), user.uid, user.gid), 0);
    }
    const std::string longName = std::string(246, 'n') + ".wav";
    ASSERT_EQ(longName.size(), 250u);

    // More than a pipe holds, so that a writer into a pipe meets its reader's close.
    const std::string bytes(1 << 20, 'b');
    auto sample = RampSample(300000);
    const std::string wholeFile = "whole file";
    struct Writer
    {
        std::string what;
        std::function<bool(const std::string&)> write;
    };
    const Writer writers[] = {
        {wholeFile, [&](const std::string& path) { return os::ReplaceFileContents(path, bytes.data(), bytes.size()); }},
        {"sample WAV",
         [&](const std::string& path) {
             return sample->WriteWav(dir.ContentPathOf(path.substr(dir.Path().string().size() + 1)), 16, false) == 0;
         }},
    };
    const std::string killedText = "a writer killed part way";
    const auto killedWriter = [&](const std::string& path) {
        os::ReplacementFile file;
        if (file.Create(path) < 0 || ::write(file.Descriptor(), bytes.data(), bytes.size()) < 0)
            return false;
        raise(SIGKILL);
        return true;
    };

    enum class Outcome
    {
        Replaced, // a new file took the name
        InPlace, // the same file holds the new bytes, and the debug output says so
        Refused, // reported, and the file is kept with its bytes and mode
        Failed, // reported, soon
        Killed
    };
    struct Case
    {
        const char* what;
        std::string name;
        mode_t mode;
        Outcome outcome;
        // Readies the file; why the case cannot be had here, or empty.
        std::function<std::string(const std::string&)> setUp = nullptr;
        bool asOtherUserOnly = false;
        // The refusal's message begins so.
        std::string refusal = "the file is read-only; it is kept";
    };
    const std::string old = "old content";
    const auto toRoot = [](const std::string& path) {
        return chown(path.c_str(), 0, 0) == 0 ? "" : "no chown: " + Error();
    };
    const std::string othersFile = "the file belongs to another user (root) and this user may not write it; it is kept";
    const Case cases[] = {
        {"0600", "user/private.wav", 0600, Outcome::Replaced},
        {"0640", "user/shared.wav", 0640, Outcome::Replaced},
        {"read-only 0444", "user/protected.wav", 0444, Outcome::Refused},
        {"a 250-byte name", "user/" + longName, 0644, Outcome::Replaced},
        {"a second hard link", "user/linked.wav", 0644, Outcome::InPlace,
         [&](const std::string& path) {
             return link(path.c_str(), (path + ".link").c_str()) == 0 ? "" : "no hard link: " + Error();
         }},
        {"a user extended attribute", "user/attributed.wav", 0644, Outcome::Replaced,
         [&](const std::string& path) {
             return setxattr(path.c_str(), "user.origin", "take 3", 6, 0) == 0 ? "" : "no user attribute: " + Error();
         }},
        {"owned by another user and writable", "user/foreign.wav", 0666, Outcome::InPlace, toRoot, true},
        // Another user's file is read-only only when its owner may not write it either.
        {"owned by another user, 0644", "user/others.wav", 0644, Outcome::Refused, toRoot, true, othersFile},
        {"owned by another user, 0660", "user/others-group.wav", 0660, Outcome::Refused, toRoot, true, othersFile},
        {"owned by another user, 0600", "user/others-private.wav", 0600, Outcome::Refused, toRoot, true, othersFile},
        {"owned by another user, read-only 0444", "user/others-protected.wav", 0444, Outcome::Refused, toRoot, true},
        {"read-only to its owner, 0464", "user/group-only.wav", 0464, Outcome::Refused},
        {"in a folder that may not be written", "closed/open.wav", 0644, Outcome::InPlace,
         [&](const std::string&) { return chmod(closedFolder.c_str(), 0555) == 0 ? "" : "no chmod: " + Error(); }},
        {"a FIFO whose reader closes after one read", "user/fifo.wav", 0644, Outcome::Failed},
        {"0640, its writer killed", "user/killed.wav", 0640, Outcome::Killed},
    };
    for (const Case& row : cases) {
        if (row.asOtherUserOnly && !user.dropped)
            continue;
        for (const Writer& writer : writers) {
            const bool killed = row.outcome == Outcome::Killed;
            if (killed && writer.what != wholeFile)
                continue;
            SCOPED_TRACE(std::string(row.what) + ", " + (killed ? killedText : writer.what));
            const std::string path = dir.File(row.name);
            const std::string rowFolder = std::filesystem::path(path).parent_path().string();
            const bool fifo = row.outcome == Outcome::Failed;
            ASSERT_EQ(chmod(closedFolder.c_str(), 0755), 0);
            std::filesystem::remove(path);
            std::filesystem::remove(path + ".link");
            if (fifo) {
                ASSERT_EQ(mkfifo(path.c_str(), row.mode), 0);
            } else {
                WriteFileBytes(path, old);
            }
            ASSERT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
            ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
            if (const std::string missing = row.setUp ? row.setUp(path) : ""; !missing.empty()) {
                std::printf("skipped here (%s)\n", missing.c_str());
                continue;
            }
            struct stat before;
            ASSERT_EQ(stat(path.c_str(), &before), 0);

            // The FIFO's reader takes one read of what came within a few seconds and goes.
            const auto readOnce = [&] {
                const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                ASSERT_GE(reader, 0);
                pollfd wait = {reader, POLLIN, 0};
                char buffer[4096];
                if (poll(&wait, 1, 5000) == 1 && read(reader, buffer, sizeof buffer) < 0)
                    ADD_FAILURE() << "the FIFO cannot be read";
                close(reader);
            };
            const ChildWrite done = RunAsWriter(user, path, killed ? killedWriter : writer.write,
                                                fifo ? std::function<void()>(readOnce) : nullptr);
            ASSERT_NE(done.status, 99) << "the rights of the writer user cannot be taken";
            struct stat after;
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, row.mode);
            EXPECT_TRUE(HiddenFiles(rowFolder).empty()) << HiddenFiles(rowFolder).front();
            const bool logged = done.output.find(path + ": written in place") != std::string::npos &&
                                done.output.find("this write is not all-or-nothing") != std::string::npos;
            switch (row.outcome) {
            case Outcome::Replaced:
                EXPECT_EQ(done.status, 0) << done.output;
                EXPECT_GT(ReadFileBytes(path).size(), 1000u);
                EXPECT_FALSE(InodeOf(path) == Inode({before.st_dev, before.st_ino})) << "written in place";
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_FALSE(logged);
                break;
            case Outcome::InPlace:
                EXPECT_EQ(done.status, 0) << done.output;
                EXPECT_GT(ReadFileBytes(path).size(), 1000u);
                EXPECT_TRUE(InodeOf(path) == Inode({before.st_dev, before.st_ino})) << "the file was replaced";
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_TRUE(logged) << done.output;
                break;
            case Outcome::Refused:
                EXPECT_EQ(done.status, 1);
                EXPECT_TRUE(ReadFileBytes(path) == old) << "the file changed";
                EXPECT_NE(done.output.find("message: " + row.refusal), std::string::npos) << done.output;
                break;
            case Outcome::Failed:
                EXPECT_EQ(done.status, 1) << "100 + 14: it hung until its alarm";
                EXPECT_TRUE(S_ISFIFO(after.st_mode));
                break;
            case Outcome::Killed:
                EXPECT_EQ(done.status, 100 + SIGKILL);
                EXPECT_TRUE(ReadFileBytes(path) == old) << "the file changed";
                break;
            }
            if (row.name == "user/linked.wav") {
                EXPECT_TRUE(ReadFileBytes(path + ".link") == ReadFileBytes(path)) << "the other link differs";
            }
            if (row.name == "user/attributed.wav") {
                char value[16] = {};
                EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
                EXPECT_STREQ(value, "take 3");
            }
        }
    }
    chmod(closedFolder.c_str(), 0755);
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
    const std::optional<std::string> report = ReportInMountNamespace(
        [&] {
            return mount(dir.File("mounted.txt").c_str(), dir.File("target.txt").c_str(), nullptr, MS_BIND, nullptr) == 0;
        },
        [&] {
            if (os::ReplaceFileContents(dir.File("target.txt"), "new", 3))
                return std::string("replaced");
            const std::string message = os::DescribeReplaceError(errno);
            return ReadFileBytes(dir.File("target.txt")) == "mounted" ? message : message + "; the mounted file changed";
        });
    if (!report)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(*report, "it cannot be replaced in one step (another file system is mounted on it); the old file is kept");
    EXPECT_EQ(ReadFileBytes(dir.File("mounted.txt")), "mounted");
    EXPECT_EQ(ReadFileBytes(dir.File("target.txt")), "under");
    EXPECT_TRUE(HiddenFiles(dir.Path()).empty());
}

} // namespace

namespace {

// Writers of a new content over a file: the whole-file writer, and a finished file put in its
// place (as a render puts its recording), which is made beforehand. write answers whether the
// writer reported success; a finished file that failed stays where it was.
struct ContentWriter
{
    const char* what;
    std::function<void(const std::string& path, const std::string& content)> prepare;
    std::function<bool(const std::string& path)> write;
};

std::string FinishedBeside(const std::string& path)
{
    return std::filesystem::path(path).parent_path() / ".finished";
}

std::string pendingContent;

const ContentWriter kContentWriters[] = {
    {"whole file", [](const std::string&, const std::string& content) { pendingContent = content; },
     [](const std::string& path) { return os::ReplaceFileContents(path, pendingContent.data(), pendingContent.size()); }},
    {"finished file", [](const std::string& path, const std::string& content) { WriteFileBytes(FinishedBeside(path), content); },
     [](const std::string& path) {
         const bool ok = os::ReplaceFileWith(path, FinishedBeside(path));
         if (ok == std::filesystem::exists(FinishedBeside(path)))
             return !ok; // reported as the opposite of what it did
         std::filesystem::remove(FinishedBeside(path));
         return ok;
     }},
};

// A file with another hard link is written in place, and only once its new content is whole: a
// write the file-size limit or a full disk stops leaves the old content under both names, one
// shorter than the old content leaves no tail of it, and one that succeeds reaches both names
// through the same file. The full disks are small tmpfs mounts in a mount namespace of a child
// (skipped where none can be made): one with room for the new content beside the file but not for
// the file to grow by it, one without room for the new content at all.
TEST(FileReplacement, AWriteInPlaceIsWholeOrNothing)
{
    MappedTempDir dir;
    struct Case
    {
        const char* what;
        size_t oldSize;
        size_t newSize;
        rlim_t limit; // 0: none
        bool written;
    };
    const Case cases[] = {
        {"shorter than the old content", 5336, 300, 0, true},
        {"longer than the old content", 300, 200000, 0, true},
        {"empty", 5336, 0, 0, true},
        {"stopped by the file-size limit", 5336, 200000, 100000, false},
        {"stopped by the file-size limit below the old size", 5336, 200000, 1024, false},
    };
    for (const ContentWriter& writer : kContentWriters) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + row.what);
            const std::string path = dir.File("hard.mid");
            const std::string other = dir.File("other.mid");
            std::filesystem::remove(path);
            std::filesystem::remove(other);
            const std::string old(row.oldSize, 'o');
            const std::string content(row.newSize, 'n');
            WriteFileBytes(path, old);
            ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
            const Inode before = InodeOf(path);
            writer.prepare(path, content);
            const int status = row.limit != 0 ? RunLimited([&] { return writer.write(path); }, row.limit)
                                              : (writer.write(path) ? 0 : 1);
            std::filesystem::remove(FinishedBeside(path));
            EXPECT_EQ(status, row.written ? 0 : 1);
            const std::string expected = row.written ? content : old;
            EXPECT_TRUE(ReadFileBytes(path) == expected) << "holds " << ReadFileBytes(path).size() << " bytes";
            EXPECT_TRUE(ReadFileBytes(other) == expected) << "the other link holds " << ReadFileBytes(other).size();
            EXPECT_TRUE(InodeOf(path) == before) << "the link was parted";
            EXPECT_TRUE(HiddenFiles(dir.Path()).empty()) << HiddenFiles(dir.Path()).front();
        }
    }

    // On full disks, in a child.
    const std::string disk = dir.File("disk");
    const std::optional<std::string> report = ReportInMountNamespace(SmallDisk(disk, "size=160k"), [&] {
        std::string report;
        const struct
        {
            const char* what;
            size_t newSize;
        } rows[] = {{"new content fits beside, the file cannot grow by it", 100 * 1024},
                    {"no room for the new content", 200 * 1024}};
        for (const ContentWriter& writer : kContentWriters) {
            for (const auto& row : rows) {
                const std::string path = disk + "/hard.mid";
                const std::string other = disk + "/other.mid";
                unlink(path.c_str());
                unlink(other.c_str());
                const std::string old(40 * 1024, 'o');
                WriteFileBytes(path, old);
                if (link(path.c_str(), other.c_str()) != 0)
                    return std::string("no hard link");
                writer.prepare(path, std::string(row.newSize, 'n'));
                const bool written = writer.write(path);
                unlink(FinishedBeside(path).c_str());
                const bool kept = ReadFileBytes(path) == old && ReadFileBytes(other) == old;
                const bool clean = HiddenFiles(disk).empty();
                if (written || !kept || !clean)
                    report += std::string(writer.what) + ", " + row.what + ": " + (written ? "written; " : "") +
                              (kept ? "" : "the old content changed; ") + (clean ? "" : "a hidden file stays; ");
            }
        }
        return report;
    });
    if (!report)
        GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace here";
    EXPECT_EQ(*report, "");
}

// A write in place that finds no room, made by a user outside the file's group (the file is
// another user's, so its owner cannot be given back to a new file), leaves the set-user-ID and
// set-group-ID bits as it leaves the content: on a full disk (a small tmpfs in a mount namespace
// of a child; skipped where none can be made, or where the tests do not run as root).
TEST(FileReplacement, AFailedWriteInPlaceKeepsTheSetIdBits)
{
    const WriterUser user = FindWriterUser();
    if (!user.dropped)
        GTEST_SKIP() << "not root, or no user \"nobody\" to write as";
    MappedTempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
    const std::string disk = dir.File("disk");
    const std::optional<std::string> report = ReportInMountNamespace(SmallDisk(disk, "size=160k,mode=1777"), [&] {
        std::string report;
        const std::string path = disk + "/song.mid";
        const std::string old(40 * 1024, 'o');
        for (const ContentWriter& writer : kContentWriters) {
            for (const size_t newSize : {size_t(100 * 1024), size_t(200 * 1024)}) {
                for (const mode_t mode : {mode_t(02666), mode_t(06666), mode_t(02676), mode_t(0666)}) {
                    unlink(path.c_str());
                    WriteFileBytes(path, old);
                    chmod(path.c_str(), mode);
                    writer.prepare(path, std::string(newSize, 'n'));
                    if (chown(FinishedBeside(path).c_str(), user.uid, user.gid) != 0 && errno != ENOENT)
                        return std::string("the finished file cannot be given to the writer");
                    const pid_t grandchild = fork();
                    if (grandchild == 0) {
                        if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
                            setresuid(user.uid, user.uid, user.uid) != 0)
                            _exit(99);
                        try {
                            _exit(writer.write(path) ? 0 : 1);
                        } catch (...) {
                            _exit(98);
                        }
                    }
                    int status = 0;
                    waitpid(grandchild, &status, 0);
                    unlink(FinishedBeside(path).c_str());
                    char row[160];
                    std::snprintf(row, sizeof row, "%s, %zu KiB over %o: ", writer.what, newSize / 1024, unsigned(mode));
                    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
                        report += row + std::string("not a reported failure; ");
                    if (ReadFileBytes(path) != old)
                        report += row + std::string("the content changed; ");
                    if (ModeOf(path) != mode)
                        report += row + std::string("the mode is now ") + std::to_string(ModeOf(path)) + "; ";
                }
            }
        }
        return report;
    });
    if (!report)
        GTEST_SKIP() << "no tmpfs can be mounted in a mount namespace here";
    EXPECT_EQ(*report, "");
}

// A symbolic link to a file yet to be made (beside it, into another folder, through a chain of
// links or a linked folder) keeps its place, and the file it names is made, by every writer; a
// link into a folder that does not exist is refused and stays, and nothing is made. A link that
// another user put in a sticky folder others may write is not followed to a file yet to be made.
TEST(FileReplacement, ALinkToAFileYetToBeMadeMakesThatFile)
{
    MappedTempDir dir;
    const std::string folder = dir.File("links");
    const std::string other = dir.File("other");
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name in folder, what it names
        std::string made; // "" when the write is refused
    };
    const Case cases[] = {
        {"beside it", {{"link.txt", "new.txt"}}, folder + "/new.txt"},
        {"into another folder", {{"link.txt", "../other/new.txt"}}, other + "/new.txt"},
        {"by an absolute path", {{"link.txt", other + "/new.txt"}}, other + "/new.txt"},
        {"through a chain of links", {{"second.txt", "../other/new.txt"}, {"link.txt", "second.txt"}}, other + "/new.txt"},
        {"through a linked folder", {{"linked", "../other"}, {"link.txt", "linked/new.txt"}}, other + "/new.txt"},
        {"into a missing folder", {{"link.txt", "../missing/new.txt"}}, ""},
    };
    for (const ContentWriter& writer : kContentWriters) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + row.what);
            std::filesystem::remove_all(folder);
            std::filesystem::remove_all(other);
            std::filesystem::create_directory(folder);
            std::filesystem::create_directory(other);
            for (const auto& [name, target] : row.links)
                ASSERT_EQ(symlink(target.c_str(), (folder + "/" + name).c_str()), 0);
            const std::string link = folder + "/link.txt";
            EXPECT_EQ(std::filesystem::path(os::ResolveReplacementTarget(link)).lexically_normal().string(),
                      row.made.empty() ? dir.File("missing/new.txt") : row.made);
            EXPECT_EQ(os::CheckReplaceable(link), row.made.empty() ? ENOENT : 0);
            writer.prepare(link, "new");
            EXPECT_EQ(writer.write(link), !row.made.empty());
            std::filesystem::remove(FinishedBeside(link));
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link became a file";
            if (!row.made.empty()) {
                EXPECT_EQ(ReadFileBytes(row.made), "new");
            }
            EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
            EXPECT_TRUE(HiddenFiles(folder).empty()) << HiddenFiles(folder).front();
            EXPECT_TRUE(HiddenFiles(other).empty()) << HiddenFiles(other).front();
        }
    }
}

// A link in a sticky folder that all may write is followed as the kernel's protected_symlinks
// follows it, whatever the system's setting (the writers open what the link leads to, so the
// kernel never checks it): only when the writer or the folder's owner owns it. Another user's link
// there is refused (EACCES) by every writer and by the checks before work, whether it leads to a
// file that exists or one yet to be made, directly or through a second link, and however the
// folder is named (directly, through a link to it); the file it leads to stays as it was or is not
// made, and the link stays. A link loop and a link into a folder the writer may not search (run as
// another user in a child) are refused with the error a plain open meets.
TEST(FileReplacement, LinksTheKernelWouldNotFollowAreRefused)
{
    MappedTempDir dir;
    const WriterUser user = FindWriterUser();
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string shared = dir.File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_directory_symlink(shared, dir.File("linked"));
    const std::string victim = dir.File("victim.txt");
    struct Case
    {
        const char* what;
        bool exists; // the file the link leads to
        bool chain; // through a second link of the same owner
        bool othersLink; // the link is another user's (else the writer's)
        bool othersFolder; // the sticky folder is the link owner's (else the writer's)
        bool refused;
        size_t othersFrom = 0; // the links of the chain from this one on are another user's
    };
    const Case cases[] = {
        {"another user's link to a file", true, false, true, false, true},
        {"another user's link to a file yet to be made", false, false, true, false, true},
        {"another user's chain of links to a file", true, true, true, false, true},
        {"another user's chain of links to a file yet to be made", false, true, true, false, true},
        {"the writer's link to another user's link to a file", true, true, true, false, true, 1},
        {"the writer's link to another user's link to a file yet to be made", false, true, true, false, true, 1},
        {"the folder owner's link to a file", true, false, true, true, false},
        {"the folder owner's link to a file yet to be made", false, false, true, true, false},
        {"the writer's link to a file", true, false, false, false, false},
        {"the writer's link to a file yet to be made", false, false, false, false, false},
    };
    for (const char* named : {"shared", "linked"}) {
        for (const ContentWriter& writer : kContentWriters) {
            for (const Case& row : cases) {
                SCOPED_TRACE(std::string(writer.what) + ", " + row.what + ", folder named " + named);
                if (row.othersLink && !user.dropped) {
                    std::printf("skipped here (%s): not root, no link of another user's can be made\n", row.what);
                    continue;
                }
                std::filesystem::remove(victim);
                for (const auto& entry : std::filesystem::directory_iterator(shared))
                    std::filesystem::remove(entry.path());
                ASSERT_EQ(chown(shared.c_str(), row.othersFolder ? user.uid : geteuid(), row.othersFolder ? user.gid : getegid()), 0);
                ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
                if (row.exists)
                    WriteFileBytes(victim, "old");
                std::vector<std::string> links = {shared + "/take.txt"};
                ASSERT_EQ(symlink((row.chain ? shared + "/second.txt" : victim).c_str(), links[0].c_str()), 0);
                if (row.chain) {
                    links.push_back(shared + "/second.txt");
                    ASSERT_EQ(symlink(victim.c_str(), links[1].c_str()), 0);
                }
                for (size_t k = row.othersFrom; k < links.size(); ++k) {
                    if (row.othersLink) {
                        ASSERT_EQ(lchown(links[k].c_str(), user.uid, user.gid), 0);
                    }
                }
                const std::string path = dir.File(std::string(named) + "/take.txt");
                int error = -1;
                const std::string resolved = os::ResolveReplacementTarget(path, error);
                EXPECT_EQ(error, row.refused ? EACCES : 0);
                EXPECT_EQ(resolved, row.refused ? path : victim);
                EXPECT_EQ(os::CheckReplaceable(path), row.refused ? EACCES : 0);
                writer.prepare(path, "new");
                EXPECT_EQ(writer.write(path), !row.refused);
                std::filesystem::remove(FinishedBeside(path));
                if (row.refused) {
                    EXPECT_NE(os::DescribeReplaceError(EACCES, path).find("another user's"), std::string::npos)
                        << os::DescribeReplaceError(EACCES, path);
                }
                EXPECT_EQ(std::filesystem::exists(victim) ? ReadFileBytes(victim) : "",
                          row.refused ? (row.exists ? "old" : "") : "new");
                for (const std::string& link : links)
                    EXPECT_TRUE(std::filesystem::is_symlink(link)) << link << " became a file";
                EXPECT_TRUE(HiddenFiles(shared).empty()) << HiddenFiles(shared).front();
            }
        }
    }

    // Links no write can follow: a loop, and (as another user) one into a folder of this user's
    // that others may not search.
    const std::string closed = dir.File("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    WriteFileBytes(closed + "/kept.txt", "old");
    const std::string open = dir.File("open");
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(symlink("loop.txt", (open + "/loop.txt").c_str()), 0);
    ASSERT_EQ(symlink((closed + "/new.txt").c_str(), (open + "/into-new.txt").c_str()), 0);
    ASSERT_EQ(symlink((closed + "/kept.txt").c_str(), (open + "/into-kept.txt").c_str()), 0);
    struct Unfollowed
    {
        const char* name;
        int error;
        bool asOtherUser;
    };
    for (const Unfollowed& row : {Unfollowed{"loop.txt", ELOOP, false}, Unfollowed{"into-new.txt", EACCES, true},
                                  Unfollowed{"into-kept.txt", EACCES, true}}) {
        SCOPED_TRACE(row.name);
        if (row.asOtherUser && !user.dropped) {
            std::printf("skipped here (%s): not root\n", row.name);
            continue;
        }
        const std::string path = open + "/" + row.name;
        // Both writers, and the checks before work, meet the error; the message names it.
        const ChildWrite child = RunAsWriter(row.asOtherUser ? user : WriterUser{}, path, [&](const std::string& at) {
            int error = 0;
            os::ResolveReplacementTarget(at, error);
            if (error != row.error || os::CheckReplaceable(at) != row.error)
                _exit(2);
            if (os::ReplaceFileContents(at, "new", 3) || errno != row.error)
                _exit(3);
            WriteFileBytes(FinishedBeside(at), "new");
            const bool put = os::ReplaceFileWith(at, FinishedBeside(at));
            const int code = errno;
            std::filesystem::remove(FinishedBeside(at));
            if (put || code != row.error)
                _exit(4);
            errno = code;
            return false;
        });
        EXPECT_EQ(child.status, 1) << child.output;
        EXPECT_NE(child.output.find(std::strerror(row.error)), std::string::npos) << child.output;
        EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link became a file";
        EXPECT_FALSE(std::filesystem::exists(closed + "/new.txt"));
        EXPECT_EQ(ReadFileBytes(closed + "/kept.txt"), "old");
    }
}

// A POSIX access or default ACL as the kernel stores it in its extended attribute: the owner's,
// one for the user "nobody" (65534), the group's, the mask and the others' permissions.
std::string AclBytes(int owner, int nobody, int group, int mask, int others)
{
    std::string bytes;
    auto put16 = [&](int value) { bytes += char(value & 0xFF), bytes += char((value >> 8) & 0xFF); };
    auto put32 = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes += char((value >> shift) & 0xFF);
    };
    put32(2);
    const struct
    {
        int tag;
        int permissions;
        uint32_t id;
    } entries[] = {{0x01, owner, 0xFFFFFFFF}, {0x02, nobody, 65534}, {0x04, group, 0xFFFFFFFF},
                   {0x10, mask, 0xFFFFFFFF}, {0x20, others, 0xFFFFFFFF}};
    for (const auto& entry : entries) {
        put16(entry.tag);
        put16(entry.permissions);
        put32(entry.id);
    }
    return bytes;
}

// The access ACL of a file, empty when it has none.
std::string AccessAcl(const std::string& path)
{
    char value[256];
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return size > 0 ? std::string(value, size_t(size)) : std::string();
}

// In a folder whose default ACL gives "nobody" read and write, a new content keeps the file's
// own access ACL and mode, and a file that had none gets none from the folder (nor the group bits
// that ACL's mask would give).
TEST(FileReplacement, AFoldersDefaultAclReachesNoFileThatHadNone)
{
    MappedTempDir dir;
    const std::string folder = dir.File("shared");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string folderDefault = AclBytes(7, 6, 5, 7, 5);
    if (setxattr(folder.c_str(), "system.posix_acl_default", folderDefault.data(), folderDefault.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << Error();
    const std::string ownAcl = AclBytes(6, 4, 4, 4, 0);
    struct Case
    {
        const char* what;
        mode_t mode;
        bool hasAcl;
    } cases[] = {{"a file without an ACL", 0600, false}, {"a file with its own ACL", 0640, true}};
    for (const ContentWriter& writer : kContentWriters) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(writer.what) + ", " + row.what);
            const std::string path = folder + "/take.wav";
            std::filesystem::remove(path);
            WriteFileBytes(path, "old");
            ASSERT_EQ(removexattr(path.c_str(), "system.posix_acl_access") == 0 || errno == ENODATA, true);
            ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
            if (row.hasAcl) {
                ASSERT_EQ(setxattr(path.c_str(), "system.posix_acl_access", ownAcl.data(), ownAcl.size(), 0), 0)
                    << Error();
            }
            const std::string aclBefore = AccessAcl(path);
            ASSERT_EQ(aclBefore.empty(), !row.hasAcl);
            const Inode before = InodeOf(path);
            writer.prepare(path, std::string(5000, 'n'));
            ASSERT_TRUE(writer.write(path)) << Error();
            EXPECT_FALSE(InodeOf(path) == before) << "written in place: the folder's ACL was not met";
            EXPECT_EQ(ReadFileBytes(path), std::string(5000, 'n'));
            EXPECT_EQ(AccessAcl(path), aclBefore) << "the access ACL differs";
            EXPECT_EQ(ModeOf(path), row.mode);
        }
    }
}

// Hidden names beside a file keep as much of its name as fits and are cut between characters:
// 255-byte names whose cut falls inside a two-, three- or four-byte character, or just after one,
// are written with nothing left beside them.
TEST(FileReplacement, LongNamesAreCutBetweenCharacters)
{
    MappedTempDir dir;
    // The hidden name beside a file adds 8 bytes, so a 255-byte name is cut to 247 bytes.
    constexpr size_t kCut = 247;
    struct Case
    {
        const char* what;
        size_t lead; // single-byte letters before the character
        std::string character;
        size_t kept; // bytes of the name the cut keeps
    };
    const Case cases[] = {
        {"a two-byte character across the cut", kCut - 1, "\xC3\xA9", kCut - 1},
        {"a three-byte character across the cut", kCut - 2, "\xE2\x82\xAC", kCut - 2},
        {"a four-byte character across the cut", kCut - 1, "\xF0\x9F\x8E\xB5", kCut - 1},
        {"a two-byte character just before the cut", kCut - 2, "\xC3\xA9", kCut},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::string name = std::string(row.lead, 'n') + row.character;
        name += std::string(255 - name.size() - 4, 'x') + ".wav";
        ASSERT_EQ(name.size(), 255u);
        EXPECT_EQ(os::CutName(name, kCut), name.substr(0, row.kept));
        const std::string path = dir.File(name);
        WriteFileBytes(path, "old");
        ASSERT_TRUE(os::ReplaceFileContents(path, "new", 3)) << Error();
        EXPECT_EQ(ReadFileBytes(path), "new");
        EXPECT_TRUE(HiddenFiles(dir.Path()).empty()) << HiddenFiles(dir.Path()).front();
    }
}

} // namespace
