#pragma once

#include "platform/pxl/FileType.h"
#include "stream/HDStreamingHost.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/stream/WavCheck.h"

#include <gtest/gtest.h>

#include <vector>

namespace notara::test {

// A recorder, a temporary folder and a presenter that records the message boxes.
class RecorderFixture : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VT::PXL::InitFileTypes()); }

    static VT::PXL::FilePath WavPath(const std::string& hostPath)
    {
        VT::PXL::FilePath path(hostPath.c_str());
        path.SetFileType(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav));
        return path;
    }

    void Start(HDStreamingHost& host, const std::string& hostPath, int rate = 44100)
    {
        host.AddJob(WavPath(hostPath), 16, 2, rate, 1);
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
};

} // namespace notara::test
