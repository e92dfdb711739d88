#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "importers/cdrom/ScsiDriveList.h"
#include "tests/common/TempDir.h"

namespace notara::test {

// Writes an AKAI disc image from a JSON description with tests/tools/akai_image.py (its
// docstring describes the description) and returns its path.
std::string WriteAkaiImage(const TempDir& dir, const std::string& name, const std::string& json);

// Frame k of a written sample of the given seed.
int16_t AkaiSampleFrame(uint32_t seed, uint32_t k);

// A transport over an image that logs its command blocks and can fail the READ(10) commands that
// touch a byte range of the image.
struct LoggedImage {
    std::vector<std::vector<uint8_t>> log;
    uint64_t failFrom = 0;
    uint64_t failTo = 0;
    int64_t failCommand = -1;
    std::optional<uint32_t> reportedBlockSize;
    int opens = 0;

    // The READ(10) commands in the log that read any part of [from, to) of the image.
    int ReadsOf(uint64_t from, uint64_t to) const;
    int Read10Count() const;
};

// Lets a drive list see exactly these images (in order, without letters unless given) through
// logged transports; images[i] logs into logs[i].
void UseImages(ScsiDriveList& drives, const std::vector<std::string>& images, std::vector<LoggedImage>* logs,
               const std::vector<char>& letters = {});

} // namespace notara::test
