#pragma once

// SampleCell instruments and banks written by tests/tools/samplecell_writer.py from a JSON
// description, in any of the four byte-order variants.

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/MemoryBlock.h"
#include "tests/common/TempDir.h"
#include "tests/stream/WavCheck.h"

namespace notara::test {

// Writes the description as the named file of the folder in the variant; the file's path.
inline std::string WriteSampleCell(const TempDir& dir, const std::string& name, const std::string& json,
                                   int variant = 2)
{
    dir.Put(name + ".json", json);
    const std::string path = dir.File(name);
    const CommandResult result = RunCommand(Python3() + " " NOTARA_SOURCE_DIR "/tests/tools/samplecell_writer.py '" +
                                            dir.File(name + ".json") + "' " + std::to_string(variant) + " '" +
                                            path + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return path;
}

// The bytes as an image, as the importers hold a file.
inline void ImageOf(const std::string& bytes, MemoryBlock& image)
{
    image.Free();
    if (bytes.empty())
        return;
    ASSERT_EQ(image.Alloc(bytes.size(), true), 0);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(image.GetData()));
}

// A description's file in the variant, as an image.
inline void SampleCellImage(const TempDir& dir, const std::string& json, int variant, MemoryBlock& image)
{
    ImageOf(ReadFileBytes(WriteSampleCell(dir, "image.ins", json, variant)), image);
}

} // namespace notara::test
