// The render's own file beside --out: its name, its folder, the sign that the recording ran out of
// room, and the claim that keeps two renders of one file apart.
#include "host/RecordingTarget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "os/PathParts.h"
#include "os/ReplacementFile.h"
#include "tests/common/TempDir.h"

namespace notara::host {
namespace {

std::string NameOf(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

TEST(RecordingTarget, IsAHiddenNameBesideOutThatEveryRenderOfItShares)
{
    EXPECT_EQ(RecordingPathFor("/music/takes/song.wav"), "/music/takes/.song.wav.rendering");
    EXPECT_EQ(RecordingPathFor("/song.aif"), "/.song.aif.rendering");
    EXPECT_EQ(RecordingPathFor("/music/song.wav"), RecordingPathFor("/music/song.wav"));
}

// Names up to the longest the folder takes get a name that fits, with room for the trim's own file
// beside it; two long names that differ only at the end stay apart, and a name is never cut inside
// a UTF-8 character.
TEST(RecordingTarget, LongNamesAreCutToFitAndStayApart)
{
    test::TempDir dir;
    const std::string a = dir.File(std::string(246, 'a') + "1.wav");
    const std::string b = dir.File(std::string(246, 'a') + "2.wav");
    std::string accented;
    for (int i = 0; i < 124; ++i)
        accented += "\xC3\xA9";
    const std::string c = dir.File(accented + ".wav");
    // 255 bytes, a two-byte character across the cut (the name keeps 227 bytes before its hash).
    std::string across = std::string(226, 'a') + "\xC3\xA9";
    across += std::string(255 - across.size() - 4, 'z') + ".wav";
    const std::string d = dir.File(across);
    for (const std::string& out : {a, b, c, d}) {
        const std::string recording = RecordingPathFor(out);
        const std::string name = NameOf(recording);
        SCOPED_TRACE(name);
        EXPECT_LE(name.size(), 255u - 8u);
        EXPECT_EQ(name[0], '.');
        EXPECT_EQ(name.substr(name.size() - 10), ".rendering");
        EXPECT_EQ(recording.substr(0, dir.Path().string().size()), dir.Path().string());
        const int fd = open(recording.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << "the recording's name cannot be created";
        close(fd);
        // The lead-in trim writes a file beside the recording.
        EXPECT_TRUE(os::ReplaceFileContents(recording, "RIFF", 4)) << "no file can be written beside the recording";
    }
    EXPECT_NE(RecordingPathFor(a), RecordingPathFor(b));
    const std::string cut = NameOf(RecordingPathFor(c));
    const size_t hash = cut.find('~');
    ASSERT_NE(hash, std::string::npos);
    EXPECT_EQ((hash - 1) % 2, 0u) << "cut inside a character";
    EXPECT_EQ(cut.substr(1, hash - 1), accented.substr(0, hash - 1));
    const std::string cutAcross = NameOf(RecordingPathFor(d));
    EXPECT_EQ(cutAcross.substr(0, cutAcross.find('~')), "." + std::string(226, 'a'));
}

// A file within 128 KiB of the process's file-size limit ran out of room; one well below it did not.
TEST(RecordingTarget, ARecordingAtTheFileSizeLimitRanOutOfRoom)
{
    test::TempDir dir;
    dir.Put("take.wav", std::string(100000, 'x'));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct Case
    {
        rlim_t limit;
        bool ranOut;
    } cases[] = {{100000, true}, {150000, true}, {100000 + 4 * 1024 * 1024, false}};
    for (const Case& c : cases) {
        if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < c.limit)
            continue;
        rlimit limit = saved;
        limit.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string reason;
        const bool ranOut = RanOutOfRoom(dir.File("take.wav"), reason);
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(ranOut, c.ranOut) << "limit " << c.limit << ": " << reason;
        if (ranOut) {
            EXPECT_NE(reason.find("file-size limit"), std::string::npos) << reason;
        }
    }
}

// Sets an environment variable (or removes it: nullopt) for the scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Outcome = RenderClaim::Outcome;

// A second render of one file is refused however the file is named: the same path, another hard
// link, a linked folder, a bind mount of the folder (in a mount namespace of a child), for a file
// that exists and one yet to be made; another file of the folder is not. The claims take nothing
// that stays in the temporary folder.
TEST(RenderClaim, OneRenderPerFileHoweverItIsNamed)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 0777), 0);
    ScopedEnv tmp("TMPDIR", dir.File("tmp"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_EQ(mkdir(dir.File("takes").c_str(), 0755), 0);
    dir.Put("takes/take.wav", "take");
    ASSERT_EQ(link(dir.File("takes/take.wav").c_str(), dir.File("takes/hard.wav").c_str()), 0);
    std::filesystem::create_directory_symlink("takes", dir.File("linked"));
    ASSERT_EQ(mkdir(dir.File("bound").c_str(), 0755), 0);

    struct Case
    {
        const char* held;
        const char* second;
        Outcome outcome;
        bool bound = false;
    };
    const Case cases[] = {
        {"takes/take.wav", "takes/take.wav", Outcome::Held},
        {"takes/take.wav", "takes/hard.wav", Outcome::Held},
        {"takes/take.wav", "linked/take.wav", Outcome::Held},
        {"takes/take.wav", "bound/take.wav", Outcome::Held, true},
        {"takes/take.wav", "takes/other.wav", Outcome::Taken},
        {"takes/new.wav", "takes/new.wav", Outcome::Held},
        {"takes/new.wav", "linked/new.wav", Outcome::Held},
        {"takes/new.wav", "bound/new.wav", Outcome::Held, true},
        {"takes/new.wav", "takes/other.wav", Outcome::Taken},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.held) + " held, then " + row.second);
        std::string why;
        RenderClaim first;
        ASSERT_EQ(first.Take(dir.File(row.held), why), Outcome::Taken) << why;
        if (!row.bound) {
            RenderClaim second;
            EXPECT_EQ(second.Take(dir.File(row.second), why), row.outcome) << why;
        } else {
            const pid_t child = fork();
            if (child == 0) {
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount(dir.File("takes").c_str(), dir.File("bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
                    _exit(77);
                RenderClaim second;
                _exit(int(second.Take(dir.File(row.second), why)));
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 77) {
                std::printf("skipped here: no bind mount in a mount namespace\n");
                continue;
            }
            EXPECT_EQ(WEXITSTATUS(status), int(row.outcome));
        }
    }
    EXPECT_TRUE(Entries(dir.File("tmp")).empty()) << Entries(dir.File("tmp")).front();
}

// Renders of one file started at once and over again, by two names (hard links): never do two
// hold the claim together, none finds the claims unavailable while their folder comes and goes
// with the last claim in it, and nothing is left in the temporary folder.
TEST(RenderClaim, RendersStartedAtOnceNeverHoldItTogether)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 0777), 0);
    ScopedEnv tmp("TMPDIR", dir.File("tmp"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    dir.Put("take.wav", "take");
    ASSERT_EQ(link(dir.File("take.wav").c_str(), dir.File("other.wav").c_str()), 0);
    struct Counts
    {
        std::atomic<int> holding;
        std::atomic<int> together;
        std::atomic<int> taken;
        std::atomic<int> unavailable;
    };
    void* memory = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Counts* counts = new (memory) Counts{};
    std::vector<pid_t> children;
    for (int c = 0; c < 6; ++c) {
        const pid_t child = fork();
        if (child == 0) {
            const std::string name = dir.File(c % 2 == 0 ? "take.wav" : "other.wav");
            for (int round = 0; round < 1000; ++round) {
                RenderClaim claim;
                std::string why;
                const Outcome outcome = claim.Take(name, why);
                if (outcome == Outcome::Unavailable)
                    ++counts->unavailable;
                if (outcome != Outcome::Taken)
                    continue;
                ++counts->taken;
                if (++counts->holding > 1)
                    ++counts->together;
                sched_yield();
                --counts->holding;
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(counts->together.load(), 0);
    EXPECT_EQ(counts->unavailable.load(), 0);
    EXPECT_GT(counts->taken.load(), 0);
    munmap(memory, sizeof(Counts));
    EXPECT_TRUE(Entries(dir.File("tmp")).empty()) << Entries(dir.File("tmp")).front();
}

// Names another user put first where the claims are held (a file, a dangling link, a folder of
// another user's, one others may enter) neither stop a render nor let two renders of one file
// run: every render passes them by for the same next name, and leaves them as they were.
TEST(RenderClaim, NamesTakenFirstInTheTemporaryFolderAreLeftAlone)
{
    test::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 01777), 0);
    ASSERT_EQ(chmod(dir.File("tmp").c_str(), 01777), 0);
    ScopedEnv tmp("TMPDIR", dir.File("tmp"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    dir.Put("take.wav", "take");
    const std::string claims = dir.File("tmp/notara-renders-" + std::to_string(geteuid()));
    const passwd* nobody = getpwnam("nobody");
    struct Case
    {
        const char* what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"a file", [&] { dir.Put("tmp/" + NameOf(claims), "planted"); return true; }},
        {"a dangling link", [&] { return symlink(dir.File("elsewhere").c_str(), claims.c_str()) == 0; }},
        {"a folder others may enter", [&] { return mkdir(claims.c_str(), 0755) == 0 && chmod(claims.c_str(), 0755) == 0; }},
        {"another user's folder",
         [&] {
             return geteuid() == 0 && nobody != nullptr && mkdir(claims.c_str(), 0700) == 0 &&
                    chown(claims.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(dir.File("tmp"));
        ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 01777), 0);
        ASSERT_EQ(chmod(dir.File("tmp").c_str(), 01777), 0);
        if (!row.plant()) {
            std::printf("skipped here (%s): not root\n", row.what);
            continue;
        }
        const std::vector<std::string> planted = Entries(dir.File("tmp"));
        {
            std::string why;
            RenderClaim first;
            ASSERT_EQ(first.Take(dir.File("take.wav"), why), Outcome::Taken) << why;
            RenderClaim second;
            EXPECT_EQ(second.Take(dir.File("take.wav"), why), Outcome::Held) << why;
        }
        EXPECT_EQ(Entries(dir.File("tmp")), planted);
        EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
    }
}

// The recording's folder is this user's alone, beside --out; what killed renders of the same --out
// left is removed first (and only that), names another user put first are left alone, and the
// folder goes once it is empty.
TEST(RecordingPlace, AFolderOfItsOwnBesideOut)
{
    test::TempDir dir;
    const std::string out = dir.File("take.wav");
    ASSERT_EQ(mkdir(dir.File(".take.wav.rendering-Ab3dEf").c_str(), 0700), 0);
    dir.Put(".take.wav.rendering-Ab3dEf/.take.wav.rendering", "killed");
    ASSERT_EQ(mkdir(dir.File(".other.wav.rendering-Ab3dEf").c_str(), 0700), 0);
    dir.Put(".take.wav.rendering", "planted");
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File(".take.wav.rendering-").c_str()), 0);
    for (const bool removeLeftovers : {false, true}) {
        SCOPED_TRACE(removeLeftovers ? "leftovers removed" : "leftovers kept");
        std::string folder;
        {
            RecordingPlace place;
            std::string error;
            ASSERT_TRUE(place.Make(out, removeLeftovers, error)) << error;
            EXPECT_EQ(place.TemporaryFolder(), "");
            folder = os::FolderOf(place.Path());
            EXPECT_EQ(os::FolderOf(folder), dir.Path().string());
            EXPECT_EQ(NameOf(folder).substr(0, 20), ".take.wav.rendering-");
            EXPECT_EQ(NameOf(place.Path()), ".take.wav.rendering");
            struct stat info;
            ASSERT_EQ(lstat(folder.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(info.st_uid, geteuid());
            EXPECT_EQ(std::filesystem::exists(dir.File(".take.wav.rendering-Ab3dEf")), !removeLeftovers);
            test::WriteFileBytes(place.Path(), "recording");
        }
        EXPECT_TRUE(std::filesystem::exists(folder)) << "a recording left for the user went";
        std::filesystem::remove_all(folder);
        {
            RecordingPlace place;
            std::string error;
            ASSERT_TRUE(place.Make(out, false, error)) << error;
            folder = os::FolderOf(place.Path());
        }
        EXPECT_FALSE(std::filesystem::exists(folder)) << "an empty folder stays";
    }
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{".other.wav.rendering-Ab3dEf", ".take.wav.rendering",
                                                             ".take.wav.rendering-"}));
    EXPECT_EQ(test::ReadFileBytes(dir.File(".take.wav.rendering")), "planted");
    EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
}

} // namespace
} // namespace notara::host
