#include "tests/common/AllocationAudit.h"
#include "tests/common/OrdinaryUser.h"
#include "tests/stream/RecorderFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

using notara::test::OkLine;
using notara::test::PythonWavCheck;
using notara::test::PythonRecordingCheck;
using notara::test::RecorderFixture;
using notara::test::RecorderFormatTest;
using notara::test::RunCommand;

constexpr float kLimit = 0.999969482421875f;

TEST_P(RecorderFormatTest, BlocksOf16374FramesAndExactFrameCounts)
{
    {
        HDStreamingHost host;
        Start(host, File("split"));
        ASSERT_TRUE(host.IsRecording());
        EXPECT_EQ(host.GetImpl().GetFramesPerBuffer(), 16374);
        Feed(host, 16000, 500);
        EXPECT_EQ(host.GetImpl().GetFilled(), 16000);
        Feed(host, 512);
        EXPECT_EQ(host.GetImpl().GetFilled(), 138);
        host.Stop(1);
        EXPECT_FALSE(host.IsRecording());
    }
    EXPECT_EQ(PythonRecordingCheck(File("split")).output, OkLine(16512));

    // 0 frames is a valid empty file: never a block of padding.
    for (int frames : {20000, 100, 0, 16374}) {
        const std::string path = File("n" + std::to_string(frames));
        HDStreamingHost host;
        Start(host, path);
        Feed(host, frames);
        host.Stop(1);
        const auto check = PythonRecordingCheck(path);
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(check.output, OkLine(frames)) << frames;
        if (frames > 0) {
            EXPECT_EQ(RunCommand("soxi -s '" + path + "'").output, std::to_string(frames) + "\n");
        } else {
            EXPECT_EQ(std::filesystem::file_size(path), uint64_t(GetParam().headerBytes));
        }
    }
    // soxi refuses an empty file; sndfile-info reads the empty AIFF without an error line.
    if (GetParam().fileType == VT::PXL::kFileTypeAiff) {
        const auto info = RunCommand("sndfile-info '" + File("n0") + "'");
        EXPECT_EQ(info.output.find("\n*"), std::string::npos) << info.output;
    }
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_P(RecorderFormatTest, ClampInPlaceNaNAndFirstFrame)
{
    const std::string path = File("clamp");
    HDStreamingHost host;
    // The clamp also runs while idle: the device receives the clamped samples either way.
    float idle[2] = {1.5f, NAN};
    host.ProcessAudio(2, idle, idle, 0);
    EXPECT_EQ(idle[0], kLimit);
    EXPECT_EQ(idle[1], 0.0f);

    Start(host, path);
    float left[4] = {1.5f, -2.0f, NAN, 0.25f};
    float right[4] = {-2.0f, 1.5f, 0.5f, NAN};
    host.ProcessAudio(4, left, right, 0);
    EXPECT_EQ(left[0], kLimit);
    EXPECT_EQ(left[1], -kLimit);
    EXPECT_EQ(left[2], 0.0f);
    EXPECT_EQ(right[3], 0.0f);
    // first 2: frames 2 and 3 are clamped and recorded, nothing at or past count is read.
    float left2[4] = {1.5f, -2.0f, 0.25f, NAN};
    float right2[4] = {1.5f, -2.0f, -0.25f, 3.0f};
    host.ProcessAudio(4, left2, right2, 2);
    EXPECT_EQ(left2[0], 1.5f);
    EXPECT_EQ(right2[1], -2.0f);
    EXPECT_EQ(left2[3], 0.0f);
    EXPECT_EQ(right2[3], kLimit);
    host.Stop(1);

    const std::string bytes = notara::test::ReadFileBytes(path);
    const size_t header = size_t(GetParam().headerBytes);
    ASSERT_EQ(bytes.size(), header + 6u * 4u);
    const bool bigEndian = GetParam().fileType == VT::PXL::kFileTypeAiff;
    int16_t samples[12];
    for (int i = 0; i < 12; ++i) {
        const auto first = static_cast<uint8_t>(bytes[header + 2 * i]);
        const auto second = static_cast<uint8_t>(bytes[header + 2 * i + 1]);
        samples[i] = static_cast<int16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    // The clamp limit times 32767 rounds to 32766 in float arithmetic, which the conversion then truncates.
    const int16_t expected[12] = {32766, -32766, -32766, 32766, 0, 16383, 8191, 0, 8191, -8191, 0, 32766};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(samples[i], expected[i]) << i;
    // 32766 and -32766 in the file's byte order: 7F FE and 80 02 in AIFF.
    EXPECT_EQ(bytes.substr(header, 4), bigEndian ? std::string("\x7F\xFE\x80\x02", 4) : std::string("\xFE\x7F\x02\x80", 4));
}

TEST_F(RecorderFixture, ExistingFileIsReplacedAndADirectoryIsRefused)
{
    dir.Put("old.wav", std::string(100000, 'x'));
    HDStreamingHost host;
    Start(host, dir.File("old.wav"));
    Feed(host, 10);
    host.Stop(1);
    EXPECT_EQ(PythonWavCheck(dir.File("old.wav")).output, OkLine(10));

    dir.Put("folder.wav/inside", "x");
    Start(host, dir.File("folder.wav"));
    EXPECT_FALSE(host.IsRecording());
    ASSERT_EQ(presenter.shown.size(), 1u);
    // The message names the file where it lies on this machine, not the stored Windows form.
    EXPECT_EQ(presenter.shown[0].text, std::string("The file ") + dir.File("folder.wav") +
                                           " cannot be used for recording: a File with the same name already "
                                           "exists and cannot be deleted.\n");
    host.Stop(1); // idle stop is harmless
}

// A file in the way of a recording that the user may not write is never deleted, whatever its
// folder allows: the box says it cannot be used, nothing is recorded and the file keeps its
// bytes; one the user may write is replaced by the recording. The recorder runs in a child as
// "nobody" where the tests run as root (for whom permissions do not hold), else as the user.
TEST_F(RecorderFixture, AFileTheUserMayNotWriteIsNeverDeleted)
{
    notara::test::OrdinaryUser user;
    if (!notara::test::FindOrdinaryUser(user))
        GTEST_SKIP() << "the tests run as root and there is no user \"nobody\" to record as";
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    const bool drop = user.other;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
    const std::string folder = dir.File("takes");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), uid, gid), 0);

    struct Case
    {
        const char* name;
        mode_t mode;
        bool writersOwn; // else root's (or, run as a user, the user's too)
        bool replaced;
    };
    const Case cases[] = {
        {"read-only.wav", 0444, true, false},
        {"others-read-only.wav", 0644, false, !drop},
        {"writable.wav", 0644, true, true},
        {"shared.wav", 0666, false, true},
    };
    const std::string old(5000, 'k');
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        dir.Put("takes/" + std::string(c.name), old);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.writersOwn) {
            ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
        }
    }
    // Through a link the file it names counts.
    ASSERT_EQ(symlink("read-only.wav", (folder + "/link.wav").c_str()), 0);
    ASSERT_EQ(lchown((folder + "/link.wav").c_str(), uid, gid), 0);

    std::vector<std::pair<std::string, bool>> takes;
    for (const Case& c : cases)
        takes.emplace_back(c.name, c.replaced);
    takes.emplace_back("link.wav", false);
    for (const auto& [name, replaced] : takes) {
        const std::string path = folder + "/" + name;
        const pid_t child = fork();
        if (child == 0) {
            alarm(10);
            if (!notara::test::BecomeUser(user))
                _exit(99);
            int result = 0;
            {
                HDStreamingHost host;
                Start(host, path);
                if (host.IsRecording()) {
                    result |= 1;
                    Feed(host, 10);
                    host.Stop(1);
                }
            }
            if (presenter.shown.size() == 1 &&
                presenter.shown[0].text == "The file " + path +
                                               " cannot be used for recording: a File with the same name already "
                                               "exists and cannot be deleted.\n")
                result |= 2;
            _exit(result);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << name;
        if (replaced) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << name << ": recorded, with no box";
            EXPECT_EQ(PythonWavCheck(path).output, OkLine(10)) << name;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 2) << name << ": the box, nothing recorded";
            EXPECT_EQ(notara::test::ReadFileBytes(path), old) << name << ": the file in the way changed";
        }
    }
    struct stat link;
    ASSERT_EQ(lstat((folder + "/link.wav").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST_F(RecorderFixture, SetUpErrorsLeaveTheRecorderIdle)
{
    HDStreamingHost host;
    host.AddJob(VT::PXL::FilePath(dir.File("a.txt").c_str()), 16, 2, 44100, 1);
    EXPECT_FALSE(host.IsRecording());
    host.AddJob(TypedPath(dir.File("missing/a.wav")), 16, 2, 44100, 1);
    EXPECT_FALSE(host.IsRecording());
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_NE(presenter.shown[0].text.find(" cannot be opened for writing.\n"), std::string::npos);
    EXPECT_NE(presenter.shown[0].text.find("is no WAV or AIFF file!"), std::string::npos);
    EXPECT_NE(presenter.shown[1].text.find("Can not open file for writing !"), std::string::npos);
    // The host path and the system's reason: a missing folder reads apart from a read-only one.
    EXPECT_NE(presenter.shown[1].text.find("The file " + dir.File("missing/a.wav") + " cannot"), std::string::npos)
        << presenter.shown[1].text;
    EXPECT_NE(presenter.shown[1].text.find("Can not open file for writing !\n" + std::string(std::strerror(ENOENT))),
              std::string::npos)
        << presenter.shown[1].text;
}

TEST_F(RecorderFixture, SecondStartChangesNothing)
{
    HDStreamingHost host;
    Start(host, dir.File("first.wav"));
    Feed(host, 100);
    Start(host, dir.File("second.wav"));
    Feed(host, 50);
    host.Stop(1);
    EXPECT_EQ(PythonWavCheck(dir.File("first.wav")).output, OkLine(150));
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.wav")));
}

// Lets the header and the first n data writes through, then fails every data write.
class FailingStorage : public TFileWriteHook
{
public:
    FailingStorage(int goodDataWrites, int headerBytes) : m_good(goodDataWrites), m_header(headerBytes) {}
    int32_t BeforeWrite(int64_t position, int32_t count) override
    {
        if (position < m_header)
            return count;
        return m_good-- > 0 ? count : 0;
    }

private:
    int m_good;
    int m_header;
};

TEST_P(RecorderFormatTest, FailedWriteStopsTheRecordingWithAConsistentHeader)
{
    FailingStorage storage(1, GetParam().headerBytes);
    HDStreamingHost host;
    host.GetImpl().SetWriteHook(&storage);
    Start(host, File("fail"));
    Feed(host, 3 * 16374 + 100);
    host.Stop(1);
    EXPECT_EQ(PythonRecordingCheck(File("fail")).output, OkLine(16374));
    EXPECT_EQ(notara::test::SndfileFramesMismatch(File("fail"), 16374), "");
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].text.find("A write to the disk failed."), std::string::npos);
    EXPECT_NE(presenter.shown[0].text.find("The file holds 16374 frames."), std::string::npos);
    EXPECT_NE(presenter.shown[0].text.find(std::string("fail") + GetParam().extension), std::string::npos);
}

class SlowStorage : public TFileWriteHook
{
public:
    int32_t BeforeWrite(int64_t position, int32_t count) override
    {
        if (position >= 112)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return count;
    }
};

TEST_F(RecorderFixture, SlowWriterDropsAndReportsWhileTheAudioThreadGoesOn)
{
    SlowStorage storage;
    HDStreamingHost host;
    host.GetImpl().SetWriteHook(&storage);
    Start(host, dir.File("slow.wav"));
    const int total = 40 * 16374;
    std::vector<float> left(512, 0.25f), right(512, -0.25f);
    int64_t allocations = 0;
    {
        // The audio thread allocates nothing, also while it hands blocks over and drops frames.
        notara::test::AllocationAuditScope audit;
        for (int done = 0; done < total; done += 512)
            host.ProcessAudio(std::min(512, total - done), left.data(), right.data(), 0);
        allocations = audit.Stop();
    }
    EXPECT_EQ(allocations, 0);
    const uint64_t dropped = host.GetImpl().GetDroppedFrames();
    host.Stop(1);
    EXPECT_GT(dropped, 0u);
    const auto check = PythonWavCheck(dir.File("slow.wav"));
    ASSERT_EQ(check.exitCode, 0) << check.output;
    const int kept = std::stoi(check.output.substr(3));
    EXPECT_EQ(uint64_t(kept) + dropped, uint64_t(total));
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].text.find(std::to_string(dropped) + " frames were dropped"), std::string::npos);
    EXPECT_NE(presenter.shown[0].text.find("The file holds " + std::to_string(kept) + " frames."), std::string::npos);
}

// An audio thread that renders only while the recorder says it has a free block (as the render
// clock's output does) loses nothing to a slow writer, however far ahead it could run.
TEST_F(RecorderFixture, FeedingOnlyWithAFreeBlockDropsNothing)
{
    SlowStorage storage;
    HDStreamingHost host;
    EXPECT_TRUE(host.GetImpl().HasFreeBlock()); // idle: nothing to hold back
    host.GetImpl().SetWriteHook(&storage);
    Start(host, dir.File("gated.wav"));
    const int total = 12 * 16374 + 300;
    std::vector<float> left(512, 0.25f), right(512, -0.25f);
    int held = 0;
    for (int done = 0; done < total; done += 512) {
        while (!host.GetImpl().HasFreeBlock()) {
            ++held;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.ProcessAudio(std::min(512, total - done), left.data(), right.data(), 0);
    }
    EXPECT_GT(held, 0);
    EXPECT_EQ(host.GetImpl().GetDroppedFrames(), 0u);
    host.Stop(1);
    EXPECT_TRUE(host.GetImpl().HasFreeBlock());
    EXPECT_EQ(PythonWavCheck(dir.File("gated.wav")).output, OkLine(total));
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_P(RecorderFormatTest, DestructorFinishesTheFileAndTheSizeLimitHolds)
{
    {
        HDStreamingHost host;
        Start(host, File("dtor"));
        Feed(host, 1000);
    }
    EXPECT_EQ(PythonRecordingCheck(File("dtor")).output, OkLine(1000));
    EXPECT_TRUE(presenter.shown.empty());

    HDStreamingHost host;
    host.GetImpl().SetDataByteLimit(4000 + 3);
    Start(host, File("limit"));
    Feed(host, 1500);
    host.Stop(1);
    EXPECT_EQ(PythonRecordingCheck(File("limit")).output, OkLine(1000));
    EXPECT_EQ(notara::test::SndfileFramesMismatch(File("limit"), 1000), "");
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].text.find("largest size"), std::string::npos);
}

// A take whose device took no audio for a while after its start begins with that time silent:
// the silence comes before the first frames, across block boundaries and without frames after
// it, counts toward the size limit, and is asked for only before the first frames.
TEST_P(RecorderFormatTest, LeadingSilenceComesBeforeTheFirstFrames)
{
    const bool bigEndian = GetParam().fileType == VT::PXL::kFileTypeAiff;
    struct Case
    {
        int lead;
        int fed;
    };
    for (const Case c : {Case{100, 500}, Case{16374 + 5, 600}, Case{40000, 20000}, Case{3000, 0}}) {
        SCOPED_TRACE(std::to_string(c.lead) + " silent, " + std::to_string(c.fed) + " fed");
        const std::string path = File("lead" + std::to_string(c.lead));
        {
            HDStreamingHost host;
            Start(host, path);
            host.GetImpl().LeadWithSilence(uint64_t(c.lead));
            Feed(host, c.fed);
            host.GetImpl().LeadWithSilence(50); // after the first frames: nothing
            host.Stop(1);
        }
        EXPECT_EQ(PythonRecordingCheck(path).output, OkLine(c.lead + c.fed));
        const std::string bytes = notara::test::ReadFileBytes(path);
        const size_t header = size_t(GetParam().headerBytes);
        ASSERT_EQ(bytes.size(), header + size_t(c.lead + c.fed) * 4u);
        auto sample = [&](size_t index) {
            const auto first = static_cast<uint8_t>(bytes[header + 2 * index]);
            const auto second = static_cast<uint8_t>(bytes[header + 2 * index + 1]);
            return static_cast<int16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
        };
        size_t loud = 0;
        for (size_t i = 0; i < size_t(c.lead) * 2; ++i)
            loud += sample(i) != 0 ? 1 : 0;
        EXPECT_EQ(loud, 0u);
        if (c.fed > 0) {
            EXPECT_EQ(sample(size_t(c.lead) * 2), 8191);
            EXPECT_EQ(sample(size_t(c.lead) * 2 + 1), -8191);
            EXPECT_EQ(sample(size_t(c.lead + c.fed) * 2 - 1), -8191);
        }
    }
    EXPECT_TRUE(presenter.shown.empty());

    HDStreamingHost host;
    host.GetImpl().SetDataByteLimit(4000 + 3);
    Start(host, File("leadlimit"));
    host.GetImpl().LeadWithSilence(600);
    Feed(host, 1500);
    host.Stop(1);
    EXPECT_EQ(PythonRecordingCheck(File("leadlimit")).output, OkLine(1000));
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].text.find("largest size"), std::string::npos);
}

// The owner tells the stop what the output device skipped; a complete file from the recorder's
// side is still reported as incomplete then, and the next recording starts with nothing noted.
TEST_F(RecorderFixture, SkippedOutputIsReportedByTheStop)
{
    HDStreamingHost host;
    Start(host, dir.File("late.wav"));
    Feed(host, 1000);
    host.GetImpl().NoteSkippedOutput(3, 22050);
    host.Stop(1);
    EXPECT_EQ(PythonWavCheck(dir.File("late.wav")).output, OkLine(1000));
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].text.find("the audio device fell behind real time 3 times; about 0.50 s of the song are "
                                           "missing from the recording."),
              std::string::npos)
        << presenter.shown[0].text;

    Start(host, dir.File("next.wav"));
    Feed(host, 1000);
    host.Stop(1);
    EXPECT_EQ(presenter.shown.size(), 1u);

    // One restart reads "once"; the file is named by its path on this machine. A loss under a
    // tenth of a second is told in thousandths, and the smallest never reads as none.
    const struct
    {
        uint64_t frames;
        const char* seconds;
    } losses[] = {{441, "0.010"}, {1, "0.001"}, {22, "0.001"}, {23, "0.001"}, {66, "0.001"},
                  {67, "0.002"}, {4189, "0.095"}, {4190, "0.10"}, {44100 * 90, "90.00"}};
    for (const auto& loss : losses) {
        const size_t shown = presenter.shown.size();
        Start(host, dir.File("once.wav"));
        Feed(host, 1000);
        host.GetImpl().NoteSkippedOutput(1, loss.frames);
        host.Stop(1);
        ASSERT_EQ(presenter.shown.size(), shown + 1) << loss.frames;
        EXPECT_NE(presenter.shown.back().text.find("The recording " + dir.File("once.wav") +
                                                   " is incomplete: the audio device fell behind real time once; about " +
                                                   loss.seconds + " s of the song are missing"),
                  std::string::npos)
            << presenter.shown.back().text;
    }

    // Spells that were the device going away (its server ended) are told as that, the amount
    // still the whole loss; none counted, the fall is told without a count.
    const struct
    {
        uint64_t restarts, gone;
        const char* said;
    } spells[] = {
        {1, 1, "the audio device's server went away; about 0.50 s"},
        {2, 1, "the audio device's server went away and the device fell behind real time once; about 0.50 s"},
        {5, 2, "the audio device's server went away 2 times and the device fell behind real time 3 times; about 0.50 s"},
        {3, 0, "the audio device fell behind real time 3 times; about 0.50 s"},
        // A take short of its clock where the device counted no fall: said without a count.
        {0, 0, "the audio device fell behind real time; about 0.50 s"},
    };
    for (const auto& spell : spells) {
        const size_t shown = presenter.shown.size();
        Start(host, dir.File("gone.wav"));
        Feed(host, 1000);
        host.GetImpl().NoteSkippedOutput(spell.restarts, 22050, spell.gone);
        host.Stop(1);
        ASSERT_EQ(presenter.shown.size(), shown + 1) << spell.said;
        EXPECT_NE(presenter.shown.back().text.find(std::string(" is incomplete: ") + spell.said +
                                                   " of the song are missing from the recording."),
                  std::string::npos)
            << presenter.shown.back().text;
    }
}

TEST_F(RecorderFixture, SineEndToEndMeasuredBySox)
{
    const std::string path = dir.File("sine.wav");
    HDStreamingHost host;
    Start(host, path);
    std::vector<float> left(512), right(512);
    const double step = 2.0 * M_PI * 1000.0 / 44100.0;
    for (int frame = 0; frame < 44100; frame += 512) {
        const int n = std::min(512, 44100 - frame);
        for (int i = 0; i < n; ++i)
            left[i] = right[i] = static_cast<float>(0.5 * std::sin(step * (frame + i)));
        host.ProcessAudio(n, left.data(), right.data(), 0);
    }
    host.Stop(1);

    const auto stat = RunCommand("sox '" + path + "' -n remix 1 stat");
    ASSERT_EQ(stat.exitCode, 0) << stat.output;
    auto value = [&](const std::string& label) {
        const size_t at = stat.output.find(label);
        return at == std::string::npos ? NAN : std::stod(stat.output.substr(stat.output.find(':', at) + 1));
    };
    EXPECT_NEAR(value("Rough   frequency"), 1000.0, 20.0) << stat.output;
    EXPECT_NEAR(value("Maximum amplitude"), 0.5, 0.01) << stat.output;
    const auto info = RunCommand("sndfile-info '" + path + "'");
    EXPECT_NE(info.output.find("Sample Rate   : 44100"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Channels      : 2"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Bit Width     : 16"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Frames      : 44100"), std::string::npos) << info.output;
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderFormatTest, ::testing::ValuesIn(notara::test::kRecordFormats),
                         notara::test::RecordFormatName);

} // namespace
