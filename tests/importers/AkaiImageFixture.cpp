#include "tests/importers/AkaiImageFixture.h"

#include <gtest/gtest.h>

#include "tests/stream/WavCheck.h"

namespace notara::test {

namespace {

// Fails the READ(10) commands that touch a chosen range, else passes commands on.
class FailingRange : public os::ScsiTransport {
public:
    FailingRange(const std::string& path, LoggedImage& log) : image_(path), log_(log)
    {
        image_.commandLog = &log.log;
        image_.failCommand = log.failCommand;
        image_.reportedBlockSize = log.reportedBlockSize;
    }

    os::ScsiOutcome Execute(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length,
                            uint32_t timeoutMs) override
    {
        if (cdbLength == 10 && cdb[0] == 0x28 && log_.failTo > log_.failFrom) {
            const uint64_t from = ((uint64_t{cdb[3]} << 16) | (uint64_t{cdb[4]} << 8) | cdb[5]) * 2048;
            const uint64_t to = from + uint64_t{cdb[8]} * 2048;
            if (from < log_.failTo && to > log_.failFrom) {
                log_.log.emplace_back(cdb, cdb + cdbLength);
                os::ScsiOutcome outcome;
                outcome.transportOk = true;
                outcome.status = os::kScsiStatusCheckCondition;
                outcome.senseKey = 3;
                return outcome;
            }
        }
        return image_.Execute(cdb, cdbLength, data, length, timeoutMs);
    }

private:
    os::ImageScsiTarget image_;
    LoggedImage& log_;
};

} // namespace

std::string WriteAkaiImage(const TempDir& dir, const std::string& name, const std::string& json)
{
    dir.Put(name + ".json", json);
    const std::string image = dir.File(name);
    const CommandResult result = RunCommand(Python3() + " " + NOTARA_SOURCE_DIR "/tests/tools/akai_image.py '"
                                            + dir.File(name + ".json") + "' '" + image + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return image;
}

int16_t AkaiSampleFrame(uint32_t seed, uint32_t k)
{
    uint32_t x = seed * 2654435761u + k * 40503u + 12345u;
    x ^= x >> 13;
    x = x * 1103515245u + 12345u;
    return static_cast<int16_t>(static_cast<int32_t>((x >> 8) & 0xFFFF) - 32768);
}

int LoggedImage::ReadsOf(uint64_t from, uint64_t to) const
{
    int count = 0;
    for (const std::vector<uint8_t>& cdb : log) {
        if (cdb.size() != 10 || cdb[0] != 0x28)
            continue;
        const uint64_t start = ((uint64_t{cdb[3]} << 16) | (uint64_t{cdb[4]} << 8) | cdb[5]) * 2048;
        const uint64_t end = start + uint64_t{cdb[8]} * 2048;
        if (start < to && end > from)
            ++count;
    }
    return count;
}

int LoggedImage::Read10Count() const
{
    int count = 0;
    for (const std::vector<uint8_t>& cdb : log)
        count += cdb.size() == 10 && cdb[0] == 0x28 ? 1 : 0;
    return count;
}

void UseImages(ScsiDriveList& drives, const std::vector<std::string>& images, std::vector<LoggedImage>* logs,
               const std::vector<char>& letters)
{
    std::vector<os::ScsiDeviceRecord> records;
    for (size_t i = 0; i < images.size(); ++i) {
        std::string entry = images[i];
        if (i < letters.size() && letters[i] != 0)
            entry = std::string(1, letters[i]) + "=" + entry;
        for (os::ScsiDeviceRecord& record : os::ParseScsiImageList(entry)) {
            // Equal file names would make equal identities: number them.
            record.product[15] = static_cast<char>('A' + i);
            records.push_back(record);
        }
    }
    if (logs != nullptr)
        logs->resize(images.size());
    drives.SetDeviceLister([records] { return records; });
    drives.SetTransportOpener([images, logs](const ScsiDrive& drive) -> std::unique_ptr<os::ScsiTransport> {
        for (size_t i = 0; i < images.size(); ++i) {
            if (images[i] == drive.devicePath && logs != nullptr) {
                ++(*logs)[i].opens;
                return std::make_unique<FailingRange>(drive.devicePath, (*logs)[i]);
            }
        }
        return std::make_unique<os::ImageScsiTarget>(drive.devicePath);
    });
}

} // namespace notara::test
