// Streaming end to end on two engines: A streams its samples from disk (preload, rings, the
// segment pass of the extension's own code after every block), B holds the same files whole.
// Every output sample of every block must be the same bits, and no voice may run out of data.
#include "extension/VT_QBS.h"
#include "tests/engine/StreamingScenario.h"

namespace notara::test {
namespace {

using StreamingBitExact = StreamingScenario;

TEST_P(StreamingBitExact, StreamedVoicesRenderTheWholeSamplesBits)
{
    const FileFormat& f = std::get<0>(GetParam());
    WriteFiles(f);
    const std::string info = SoxInfo(files_[0]);
    if (info.empty())
        GTEST_SKIP() << "sox is not installed";
    EXPECT_NE(info.find("Channels       : " + std::to_string(f.channels)), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find(std::to_string(f.isFloat ? 25 : f.bits) + "-bit"), std::string::npos) << info;
    EXPECT_NE(info.find("= " + std::to_string(kFileFrames) + " samples"), std::string::npos) << info;

    ASSERT_GT(a_->voicePool.streamBuffers.GetCount(), 48u);
    ASSERT_TRUE(Build(*a_, true));
    ASSERT_TRUE(Build(*b_, false));
    Play([](int32_t) {});
    EXPECT_GE(peakVoices_, 40);
}

// The same run with the extension library loaded from its folder the way the player loads it:
// the segment passes run the library's code, and the engines' clients are its own.
class StreamingLoadedExtension : public StreamingScenario
{
protected:
    StreamingLoadedExtension() : StreamingScenario(NOTARA_QBS_FOLDER) {}
};

TEST_P(StreamingLoadedExtension, StreamedVoicesRenderTheWholeSamplesBits)
{
    ASSERT_TRUE(loaded_.has_value() && loaded_->loaded);
    ASSERT_NE(qbsExtension.GetSegment, nullptr);
    EXPECT_NE(qbsExtension.GetSegment, &::GetSegment) << "bound in process, not loaded";
    EXPECT_NE(qbsExtension.LoadSegment, &::LoadSegment) << "bound in process, not loaded";
    EXPECT_FALSE(qbsStreamThread.IsStarted());
    EXPECT_EQ(qbsExtension.GetNumClients(), 2);

    WriteFiles(std::get<0>(GetParam()));
    ASSERT_GT(a_->voicePool.streamBuffers.GetCount(), 48u);
    ASSERT_TRUE(Build(*a_, true));
    ASSERT_TRUE(Build(*b_, false));
    Play([](int32_t) {});
    EXPECT_GE(peakVoices_, 40);
}

// Another engine changes the process-wide streaming sizes and rebuilds its records while A's
// voices stream: A's renderer and segment pass keep indexing its rings by the sizes they were
// made for (ASan watches the blocks), and the output stays the whole samples'.
class StreamingTwoEngines : public StreamingScenario
{
};

TEST_P(StreamingTwoEngines, AnotherEngineReconfiguredMeanwhile)
{
    WriteFiles(std::get<0>(GetParam()));
    ASSERT_TRUE(Build(*a_, true));
    ASSERT_TRUE(Build(*b_, false));
    c_ = MakeEngine();
    StopStreamThread();
    const int32_t savedVoiceBuffer = bufferSizeVoiceQBS;
    Play([this](int32_t block) {
        if (block == 60) {
            c_->ConfigureStreaming(3, 9, 16);
            EXPECT_EQ(bufferSizeQBS, 98304);
            EXPECT_EQ(bufferSizeVoiceQBS, 245760);
        }
        if (block == 200) {
            c_->ConfigureStreaming(0, 0, 4);
            EXPECT_EQ(bufferSizeVoiceQBS, 24576);
        }
    });
    bufferSizeVoiceQBS = savedVoiceBuffer;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StreamingBitExact,
    ::testing::Combine(::testing::Values(FileFormat{"wav16stereo", 2, 16, false, false},
                                         FileFormat{"wav24stereo", 2, 24, false, false},
                                         FileFormat{"wav24mono", 1, 24, false, false},
                                         FileFormat{"wavfloatstereo", 2, 32, true, false},
                                         FileFormat{"aiff16stereo", 2, 16, false, true}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<FileFormat, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_vector" : "_generic");
    });

INSTANTIATE_TEST_SUITE_P(Wav16, StreamingTwoEngines,
                         ::testing::Values(std::make_tuple(FileFormat{"wav16stereo", 2, 16, false, false}, false)),
                         [](const ::testing::TestParamInfo<std::tuple<FileFormat, bool>>& info) {
                             return std::string(std::get<0>(info.param).name);
                         });

INSTANTIATE_TEST_SUITE_P(Wav16, StreamingLoadedExtension,
                         ::testing::Values(std::make_tuple(FileFormat{"wav16stereo", 2, 16, false, false}, false)),
                         [](const ::testing::TestParamInfo<std::tuple<FileFormat, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_generic";
                         });

} // namespace
} // namespace notara::test
