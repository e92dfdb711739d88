#pragma once

#include "platform/pxl/FileType.h"
#include "stream/HDStreamingHost.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/stream/WavCheck.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace notara::test {

// A recorder, a temporary folder and a presenter that records the message boxes.
class RecorderFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VT::PXL::InitFileTypes()); }

    // The path with the recording's file type set (fileType, WAV unless a test changes it).
    VT::PXL::FilePath TypedPath(const std::string& hostPath) const
    {
        VT::PXL::FilePath path(hostPath.c_str());
        path.SetFileType(VT::PXL::GetStandardFileType(fileType));
        return path;
    }

    void Start(HDStreamingHost& host, const std::string& hostPath, int rate = 44100)
    {
        host.AddJob(TypedPath(hostPath), 16, 2, rate, 1);
    }

    // Feeds frames in blocks of up to blockFrames, with a ramp in both channels.
    void Feed(HDStreamingHost& host, int frames, int blockFrames = 512)
    {
        std::vector<float> left(blockFrames), right(blockFrames);
        while (frames > 0) {
            const int n = frames < blockFrames ? frames : blockFrames;
            for (int i = 0; i < n; ++i) {
                left[i] = 0.25f;
                right[i] = -0.25f;
            }
            host.ProcessAudio(n, left.data(), right.data(), 0);
            frames -= n;
        }
    }

    TempDir dir;
    ScriptedPresenter presenter;
    int fileType = VT::PXL::kFileTypeWav;
};

// A recording format of the recorder's table tests.
struct RecordFormat
{
    int fileType;
    const char* extension;
    int headerBytes; // the bytes before the first sample
};

inline const RecordFormat kRecordFormats[] = {
    {VT::PXL::kFileTypeWav, ".wav", 112},
    {VT::PXL::kFileTypeAiff, ".aif", 108},
};

// The recorder's cases that hold for every format it writes.
class RecorderFormatTest : public RecorderFixture, public ::testing::WithParamInterface<RecordFormat>
{
protected:
    void SetUp() override
    {
        RecorderFixture::SetUp();
        fileType = GetParam().fileType;
    }

    // A file in the temporary folder with the format's extension.
    std::string File(const std::string& stem) const { return dir.File(stem + GetParam().extension); }
};

inline void PrintTo(const RecordFormat& format, std::ostream* out)
{
    *out << (format.extension + 1);
}

// "wav" and "aif" as the names of the formats' test instances.
inline std::string RecordFormatName(const ::testing::TestParamInfo<RecordFormat>& info)
{
    return info.param.extension + 1;
}

} // namespace notara::test
