// The render's own file beside --out: its name, and the sign that the recording ran out of room.
#include "host/RecordingTarget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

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

} // namespace
} // namespace notara::host
