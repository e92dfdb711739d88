// The render's own file beside --out: its name, its folder, the sign that the recording ran out of
// room, and the claim that keeps two renders of one file apart.
#include "host/RecordingTarget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <grp.h>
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

// The user "nobody" when the tests run as root (a user for whom permissions hold), else none.
const passwd* OtherUser()
{
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    return nobody != nullptr && nobody->pw_uid != 0 ? nobody : nullptr;
}

// Runs take in a child as `as` (nullptr: this user) with the environment given and, when bind is
// set, with bind.first bound on bind.second in a mount namespace of its own; the outcome, or 77
// when the bind mount cannot be made, 99 when the user cannot be taken on.
int TakeInChild(const passwd* as, const std::string& tmp, const std::optional<std::string>& runtime,
                const std::optional<std::pair<std::string, std::string>>& bind, const std::string& target)
{
    const pid_t child = fork();
    if (child == 0) {
        if (bind && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     mount(bind->first.c_str(), bind->second.c_str(), nullptr, MS_BIND, nullptr) != 0))
            _exit(77);
        if (as != nullptr && (setgroups(0, nullptr) != 0 || setresgid(as->pw_gid, as->pw_gid, as->pw_gid) != 0 ||
                              setresuid(as->pw_uid, as->pw_uid, as->pw_uid) != 0))
            _exit(99);
        setenv("TMPDIR", tmp.c_str(), 1);
        if (runtime)
            setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        Outcome outcome;
        {
            RenderClaim claim;
            std::string why;
            outcome = claim.Take(target, why);
        }
        _exit(int(outcome));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A second render of one file is refused however the file is named (the same path, another hard
// link beside it or in another folder, a linked folder, a bind mount of the folder) and whoever
// takes it: this user in another environment (another TMPDIR and XDG_RUNTIME_DIR) or another user
// (when the tests run as root); for a file that exists and one yet to be made. Another file of
// the folder is not held. The claims leave nothing beside the file or in a temporary folder.
TEST(RenderClaim, OneRenderPerFileHoweverItIsNamedAndWhoeverRendersIt)
{
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    for (const char* folder : {"tmp", "tmp2", "run"}) {
        ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.File(folder).c_str(), 0777), 0);
    }
    ScopedEnv tmp("TMPDIR", dir.File("tmp"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    // Folders every user may write, as a shared one is.
    for (const char* folder : {"takes", "elsewhere"}) {
        ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0777), 0);
        ASSERT_EQ(chmod(dir.File(folder).c_str(), 0777), 0);
    }
    dir.Put("takes/take.wav", "take");
    ASSERT_EQ(chmod(dir.File("takes/take.wav").c_str(), 0644), 0);
    ASSERT_EQ(link(dir.File("takes/take.wav").c_str(), dir.File("takes/hard.wav").c_str()), 0);
    ASSERT_EQ(link(dir.File("takes/take.wav").c_str(), dir.File("elsewhere/hard.wav").c_str()), 0);
    std::filesystem::create_directory_symlink("takes", dir.File("linked"));
    ASSERT_EQ(mkdir(dir.File("bound").c_str(), 0755), 0);
    const std::vector<std::string> before = {"bound", "elsewhere", "linked", "run", "takes", "tmp", "tmp2"};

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
        {"takes/take.wav", "elsewhere/hard.wav", Outcome::Held},
        {"takes/take.wav", "linked/take.wav", Outcome::Held},
        {"takes/take.wav", "bound/take.wav", Outcome::Held, true},
        {"takes/take.wav", "takes/other.wav", Outcome::Taken},
        {"takes/new.wav", "takes/new.wav", Outcome::Held},
        {"takes/new.wav", "linked/new.wav", Outcome::Held},
        {"takes/new.wav", "bound/new.wav", Outcome::Held, true},
        {"takes/new.wav", "takes/other.wav", Outcome::Taken},
    };
    struct Who
    {
        const char* what;
        const passwd* user;
        std::string tmp;
        std::optional<std::string> runtime;
    };
    const Who whos[] = {
        {"this user", nullptr, dir.File("tmp"), std::nullopt},
        {"this user, another TMPDIR and XDG_RUNTIME_DIR", nullptr, dir.File("tmp2"), dir.File("run")},
        {"another user", OtherUser(), dir.File("tmp2"), dir.File("run")},
    };
    for (const Who& who : whos) {
        if (std::string(who.what) == "another user" && who.user == nullptr) {
            std::printf("skipped here: not root, no other user to render as\n");
            continue;
        }
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(row.held) + " held, then " + row.second + " by " + who.what);
            std::string why;
            RenderClaim first;
            ASSERT_EQ(first.Take(dir.File(row.held), why), Outcome::Taken) << why;
            std::optional<std::pair<std::string, std::string>> bind;
            if (row.bound)
                bind.emplace(dir.File("takes"), dir.File("bound"));
            const int outcome = TakeInChild(who.user, who.tmp, who.runtime, bind, dir.File(row.second));
            if (outcome == 77) {
                std::printf("skipped here: no bind mount in a mount namespace\n");
                continue;
            }
            EXPECT_EQ(outcome, int(row.outcome));
        }
        EXPECT_EQ(Entries(dir.File("takes")), (std::vector<std::string>{"hard.wav", "take.wav"}));
        EXPECT_EQ(Entries(dir.Path()), before);
        for (const char* folder : {"tmp", "tmp2", "run"})
            EXPECT_TRUE(Entries(dir.File(folder)).empty()) << folder << ": " << Entries(dir.File(folder)).front();
    }
}

// Renders of one file started at once and over again, by two names (hard links), in two
// environments and (when the tests run as root) as two users: never do two hold the claim
// together, none finds the claims unavailable while their lock file comes and goes, and nothing
// is left beside the file.
TEST(RenderClaim, RendersStartedAtOnceNeverHoldItTogether)
{
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    for (const char* folder : {"tmp", "tmp2"})
        ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0777), 0);
    dir.Put("take.wav", "take");
    ASSERT_EQ(chmod(dir.File("take.wav").c_str(), 0666), 0);
    ASSERT_EQ(link(dir.File("take.wav").c_str(), dir.File("other.wav").c_str()), 0);
    const passwd* other = OtherUser();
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
            if (c >= 3 && other != nullptr &&
                (setgroups(0, nullptr) != 0 || setresgid(other->pw_gid, other->pw_gid, other->pw_gid) != 0 ||
                 setresuid(other->pw_uid, other->pw_uid, other->pw_uid) != 0))
                _exit(99);
            setenv("TMPDIR", dir.File(c % 3 == 0 ? "tmp" : "tmp2").c_str(), 1);
            if (c % 3 == 2)
                setenv("XDG_RUNTIME_DIR", dir.File("tmp2").c_str(), 1);
            else
                unsetenv("XDG_RUNTIME_DIR");
            const std::string name = dir.File(c % 2 == 0 ? "take.wav" : "other.wav");
            for (int round = 0; round < 1000; ++round) {
                RenderClaim claim;
                std::string why;
                const Outcome outcome = claim.Take(name, why);
                if (outcome == Outcome::Unavailable || outcome == Outcome::Blocked)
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
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"other.wav", "take.wav", "tmp", "tmp2"}));
}

// What another user put first at the lock file's name beside a file in a sticky folder that all
// may write never lets two renders run nor lets one run unclaimed: beside a file that exists, the
// file's own lock is the claim and nothing at the name stops it; for a file yet to be made, a file
// of theirs that the renderer may not lock, a link (dangling or to a file of the renderer's), a
// folder and a FIFO stop the claim (Blocked). What was put there stays as it was. The renderer is
// "nobody" when the tests run as root, which puts the names; else the renderer puts them itself
// (and a file of its own is its lock file).
TEST(RenderClaim, NamesPutFirstAtTheLockNeverTurnItOff)
{
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string shared = dir.File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const passwd* other = OtherUser();
    const std::string lock = shared + "/.take.wav.rendering-lock";
    const std::string victim = dir.File("victim.wav");
    struct Case
    {
        const char* what;
        std::function<bool()> plant;
        bool file; // a regular file: the renderer's own lock file when it put it itself
    };
    const Case cases[] = {
        {"a file others may read", [&] { dir.Put("shared/.take.wav.rendering-lock", ""); return chmod(lock.c_str(), 0644) == 0; },
         true},
        {"a file others may not read",
         [&] { dir.Put("shared/.take.wav.rendering-lock", ""); return chmod(lock.c_str(), 0600) == 0; }, true},
        {"a dangling link", [&] { return symlink(dir.File("made.wav").c_str(), lock.c_str()) == 0; }, false},
        {"a link to the renderer's file", [&] { return symlink(victim.c_str(), lock.c_str()) == 0; }, false},
        {"a folder", [&] { return mkdir(lock.c_str(), 0755) == 0; }, false},
        {"a FIFO", [&] { return mkfifo(lock.c_str(), 0666) == 0; }, false},
    };
    for (const bool exists : {true, false}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(std::string(row.what) + (exists ? ", the file exists" : ", a file yet to be made"));
            const bool own = other == nullptr && row.file;
            const Outcome expected = exists || own ? Outcome::Taken : Outcome::Blocked;
            for (const auto& entry : std::filesystem::directory_iterator(shared))
                std::filesystem::remove(entry.path());
            dir.Put("victim.wav", "victim");
            if (other != nullptr) {
                ASSERT_EQ(chown(victim.c_str(), other->pw_uid, other->pw_gid), 0);
            }
            if (exists) {
                dir.Put("shared/take.wav", "take");
                ASSERT_EQ(chmod(dir.File("shared/take.wav").c_str(), 0666), 0);
            }
            ASSERT_TRUE(row.plant());
            struct stat planted;
            ASSERT_EQ(lstat(lock.c_str(), &planted), 0);
            // The renderer takes the claim and, holding it, tries a second one in a child.
            const pid_t child = fork();
            if (child == 0) {
                if (other != nullptr && (setgroups(0, nullptr) != 0 || setresgid(other->pw_gid, other->pw_gid, other->pw_gid) != 0 ||
                                         setresuid(other->pw_uid, other->pw_uid, other->pw_uid) != 0))
                    _exit(99);
                Outcome outcome;
                {
                    RenderClaim first;
                    std::string why;
                    outcome = first.Take(shared + "/take.wav", why);
                    RenderClaim second;
                    if (outcome == Outcome::Taken && second.Take(shared + "/take.wav", why) != Outcome::Held)
                        _exit(98);
                }
                _exit(int(outcome));
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), int(expected));
            EXPECT_EQ(test::ReadFileBytes(victim), "victim");
            EXPECT_FALSE(std::filesystem::exists(dir.File("made.wav")));
            struct stat after;
            // What another user put stays; the renderer's own lock file goes with its claim.
            if (!own) {
                ASSERT_EQ(lstat(lock.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, planted.st_ino);
                EXPECT_EQ(after.st_mode, planted.st_mode);
            } else {
                EXPECT_NE(lstat(lock.c_str(), &after), 0);
            }
        }
    }
}

// A lock of a user who holds something and signals it: the child runs hold as the user and then
// waits until the parent lets it go (Release). 99 from the child: the user or the hold failed.
class HeldInChild
{
public:
    HeldInChild(const passwd* as, gid_t group, const std::function<bool()>& hold)
    {
        int ready[2];
        int go[2];
        if (pipe(ready) != 0 || pipe(go) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            close(ready[0]);
            close(go[1]);
            if (setgroups(1, &group) != 0 || setresgid(as->pw_gid, as->pw_gid, as->pw_gid) != 0 ||
                setresuid(as->pw_uid, as->pw_uid, as->pw_uid) != 0 || !hold())
                _exit(99);
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1)
                _exit(99);
            char none;
            while (read(go[0], &none, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        m_go = go[1];
        char byte = 0;
        m_holds = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~HeldInChild() { Release(); }
    bool Holds() const { return m_holds; }
    void Release()
    {
        if (m_go >= 0)
            close(m_go);
        m_go = -1;
        if (m_child > 0)
            waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_go = -1;
    bool m_holds = false;
};

bool LockRange(int fd, int command, short type)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return fd >= 0 && fcntl(fd, command, &range) == 0;
}

// Only a user who may write a file holds its claim. A user who may only read the take (and may
// write its sticky folder) holds every lock a reader can on it and beside it: flock(1)'s, a read
// lock of either kind, a lock file of theirs put first (flock'd, or write-locked where all may
// write it), and these together; the take's owner still renders it, and a second render of the
// owner's is still refused (but for the last, where the render runs unclaimed). A user who may write the take (all may, or its group may) and a user
// who may make a take yet to be made in the folder do hold the claim: the owner's render is refused.
TEST(RenderClaim, OnlyAUserWhoMayWriteTheFileHoldsItsClaim)
{
    const passwd* other = OtherUser();
    if (other == nullptr) {
        std::printf("skipped here: not root, no other user to hold the locks as\n");
        return;
    }
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string shared = dir.File("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string take = shared + "/take.wav";
    const std::string lock = shared + "/.take.wav.rendering-lock";
    // Every file the children open stays open until they end.
    auto readLock = [&](int command) { return LockRange(open(take.c_str(), O_RDONLY), command, F_RDLCK); };
    auto flockTake = [&] { const int fd = open(take.c_str(), O_RDONLY); return fd >= 0 && flock(fd, LOCK_EX) == 0; };
    auto plantFlocked = [&] {
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && fchmod(fd, 0644) == 0 && flock(fd, LOCK_EX) == 0;
    };
    auto plantWriteLocked = [&] {
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && fchmod(fd, 0666) == 0 && LockRange(fd, F_OFD_SETLK, F_WRLCK);
    };
    auto claim = [](const std::string& path) {
        return [path] {
            static RenderClaim held; // the child's, until it ends
            std::string why;
            return held.Take(path, why) == Outcome::Taken;
        };
    };
    struct Case
    {
        const char* what;
        mode_t mode;    // the take's (root's), 0: none yet
        bool ownGroup;  // the take's group is the other user's
        std::function<bool()> hold;
        Outcome outcome; // of the owner's render
        const char* target = "take.wav";
    };
    const Case cases[] = {
        {"flock -x on the take", 0644, false, flockTake, Outcome::Taken},
        {"a read lock (fcntl) on the take", 0644, false, [&] { return readLock(F_SETLK); }, Outcome::Taken},
        {"an open file's read lock on the take", 0644, false, [&] { return readLock(F_OFD_SETLK); }, Outcome::Taken},
        {"flock -x on a lock file put beside the take", 0644, false, plantFlocked, Outcome::Taken},
        {"a write lock on a lock file all may write, put beside the take", 0644, false, plantWriteLocked, Outcome::Taken},
        // Both together: the render runs, unclaimed, and says so.
        {"a read lock on the take and a write-locked lock file beside it", 0644, false,
         [&] { return readLock(F_OFD_SETLK) && plantWriteLocked(); }, Outcome::Unavailable},
        {"the claim of a user who may write the take (all may)", 0666, false, claim(take), Outcome::Held},
        {"the claim of a user who may write the take (its group may)", 0664, true, claim(take), Outcome::Held},
        {"the claim of a take yet to be made in a folder all may write", 0, false, claim(shared + "/new.wav"),
         Outcome::Held, "new.wav"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        for (const auto& entry : std::filesystem::directory_iterator(shared))
            std::filesystem::remove(entry.path());
        if (row.mode != 0) {
            dir.Put("shared/take.wav", "take");
            ASSERT_EQ(chmod(take.c_str(), row.mode), 0);
            ASSERT_EQ(chown(take.c_str(), 0, row.ownGroup ? other->pw_gid : 0), 0);
        }
        HeldInChild held(other, other->pw_gid, row.hold);
        ASSERT_TRUE(held.Holds());
        const std::vector<std::string> before = Entries(shared);
        {
            RenderClaim first;
            std::string why;
            EXPECT_EQ(first.Take(shared + "/" + row.target, why), row.outcome) << why;
            if (row.outcome == Outcome::Taken) {
                RenderClaim second;
                EXPECT_EQ(second.Take(shared + "/" + row.target, why), Outcome::Held) << "the owner's second render";
            }
        }
        held.Release();
        // What the other user put stays; the owner's lock file goes with its claim.
        EXPECT_EQ(Entries(shared), before);
    }

    // A take yet to be made in a folder its group may write: the lock file is the group's to
    // lock, so a member's render meets the owner's claim; others may not open it.
    const std::string group = dir.File("group");
    ASSERT_EQ(mkdir(group.c_str(), 0770), 0);
    ASSERT_EQ(chown(group.c_str(), 0, other->pw_gid), 0);
    ASSERT_EQ(chmod(group.c_str(), 0770), 0);
    RenderClaim first;
    std::string why;
    ASSERT_EQ(first.Take(group + "/new.wav", why), Outcome::Taken) << why;
    struct stat made;
    ASSERT_EQ(stat((group + "/.new.wav.rendering-lock").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0660u);
    EXPECT_EQ(made.st_gid, other->pw_gid);
    EXPECT_EQ(TakeInChild(other, dir.File("tmp"), std::nullopt, std::nullopt, group + "/new.wav"), int(Outcome::Held));
}

// The mark in a recording folder, as a killed render leaves it (unlocked).
void PutMark(const std::string& folder)
{
    test::WriteFileBytes(folder + "/.notara-render", "");
}

// The recording's folder is this user's alone, beside --out, with a name no one can foresee (two
// places of one --out at once stay apart). Before it is made, the sweep removes only what a killed
// render left: a folder of this user's whose mark no running render holds. The user's own folder
// of a leftover's name, a recording reported kept (no mark), a running render's folder, another
// user's, a link to a marked folder, and other --outs' stay; so do names put at the recording's.
// The folder goes once it is empty; a recording left in it stays, and the next sweep passes it by.
TEST(RecordingPlace, AFolderOfItsOwnBesideOut)
{
    test::TempDir dir;
    const std::string out = dir.File("take.wav");
    auto folderWith = [&](const std::string& name, const std::string& file, bool mark) {
        ASSERT_EQ(mkdir(dir.File(name).c_str(), 0700), 0);
        dir.Put(name + "/" + file, "kept");
        if (mark)
            PutMark(dir.File(name));
    };
    const passwd* other = OtherUser();
    for (const bool removeLeftovers : {false, true}) {
        SCOPED_TRACE(removeLeftovers ? "leftovers removed" : "leftovers kept");
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directory(dir.Path());
        folderWith(".take.wav.rendering-Ab3dEf", ".take.wav.rendering", true); // a killed render's
        folderWith(".take.wav.rendering-backup", "notes.txt", false);
        folderWith(".take.wav.rendering-Kept01", ".take.wav.rendering", false);
        folderWith(".other.wav.rendering-Ab3dEf", ".other.wav.rendering", true);
        folderWith("elsewhere", "notes.txt", true);
        std::filesystem::create_directory_symlink("elsewhere", dir.File(".take.wav.rendering-Linked"));
        if (other != nullptr) {
            folderWith(".take.wav.rendering-Others", ".take.wav.rendering", true);
            for (const char* name : {"", "/.take.wav.rendering", "/.notara-render"})
                ASSERT_EQ(chown(dir.File(std::string(".take.wav.rendering-Others") + name).c_str(), other->pw_uid,
                                other->pw_gid),
                          0);
        }
        dir.Put(".take.wav.rendering", "planted");
        ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File(".take.wav.rendering-").c_str()), 0);
        std::vector<std::string> stays = Entries(dir.Path());
        if (removeLeftovers)
            stays.erase(std::find(stays.begin(), stays.end(), ".take.wav.rendering-Ab3dEf"));

        std::string running;
        std::string folder;
        {
            RecordingPlace first;
            std::string error;
            ASSERT_TRUE(first.Make(out, false, error)) << error;
            running = os::FolderOf(first.Path());
            test::WriteFileBytes(first.Path(), "running");
            RecordingPlace place;
            ASSERT_TRUE(place.Make(out, removeLeftovers, error)) << error;
            EXPECT_EQ(place.TemporaryFolder(), "");
            folder = os::FolderOf(place.Path());
            EXPECT_NE(folder, running);
            EXPECT_EQ(os::FolderOf(folder), dir.Path().string());
            EXPECT_EQ(NameOf(folder).substr(0, 20), ".take.wav.rendering-");
            EXPECT_EQ(NameOf(folder).size(), 26u);
            EXPECT_EQ(NameOf(place.Path()), ".take.wav.rendering");
            struct stat info;
            ASSERT_EQ(lstat(folder.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            EXPECT_EQ(info.st_uid, geteuid());
            EXPECT_EQ(test::ReadFileBytes(first.Path()), "running") << "a running render's recording went";
            std::vector<std::string> now = Entries(dir.Path());
            now.erase(std::find(now.begin(), now.end(), NameOf(folder)));
            now.erase(std::find(now.begin(), now.end(), NameOf(running)));
            EXPECT_EQ(now, stays);
            test::WriteFileBytes(place.Path(), "recording");
        }
        EXPECT_TRUE(std::filesystem::exists(folder + "/.take.wav.rendering")) << "a recording left for the user went";
        {
            // A recording left for the user is not a leftover.
            RecordingPlace place;
            std::string error;
            ASSERT_TRUE(place.Make(out, true, error)) << error;
            EXPECT_EQ(test::ReadFileBytes(folder + "/.take.wav.rendering"), "recording");
            EXPECT_EQ(test::ReadFileBytes(running + "/.take.wav.rendering"), "running");
            folder = os::FolderOf(place.Path());
        }
        EXPECT_FALSE(std::filesystem::exists(folder)) << "an empty folder stays";
        EXPECT_EQ(test::ReadFileBytes(dir.File(".take.wav.rendering")), "planted");
        EXPECT_EQ(test::ReadFileBytes(dir.File("elsewhere/notes.txt")), "kept");
        EXPECT_EQ(test::ReadFileBytes(dir.File(".take.wav.rendering-backup/notes.txt")), "kept");
        EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
    }
}

} // namespace
} // namespace notara::host
