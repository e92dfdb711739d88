// Image files answering as CD-ROM drives, the SG_IO transport without hardware, and the listing
// of configured images and kernel SCSI devices.

#include <gtest/gtest.h>

#include <scsi/sg.h>

#include <cstdlib>

#include "os/scsi/ScsiDiscovery.h"
#include "os/scsi/ScsiTransport.h"
#include "tests/common/TempDir.h"

namespace notara::test {
namespace {

const uint8_t kInquiry[6] = {0x12, 0, 0, 0, 96, 0};
const uint8_t kReadCapacity[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::vector<uint8_t> Read10(uint32_t address, uint8_t count)
{
    return {0x28, 0, 0, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address), 0, 0, count, 0};
}

TEST(ImageScsiTargetTest, AnswersAsACdRomDriveOverItsFile)
{
    TempDir dir;
    // Two whole blocks and a partial third one.
    std::string content(2 * 2048 + 100, 'x');
    content[2 * 2048] = 'y';
    dir.Put("a-disc-image-with-a-long-name.iso", content);
    os::ImageScsiTarget target(dir.File("a-disc-image-with-a-long-name.iso"));

    uint8_t inquiry[96] = {};
    ASSERT_TRUE(target.Execute(kInquiry, 6, inquiry, sizeof inquiry, 1000).Good());
    EXPECT_EQ(inquiry[0], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 28), "IMAGE   a-disc-image-wit1   ");

    uint8_t capacity[200] = {};
    ASSERT_TRUE(target.Execute(kReadCapacity, 10, capacity, sizeof capacity, 1000).Good());
    EXPECT_EQ(capacity[3], 2) << "last block";
    EXPECT_EQ((capacity[6] << 8) | capacity[7], 2048);

    std::vector<uint8_t> block(2048, 0xEE);
    const std::vector<uint8_t> last = Read10(2, 1);
    ASSERT_TRUE(target.Execute(last.data(), 10, block.data(), 2048, 1000).Good());
    EXPECT_EQ(block[0], 'y');
    EXPECT_EQ(block[99], 'x');
    EXPECT_EQ(block[100], 0) << "zero-padded";
    EXPECT_EQ(block[2047], 0);

    const std::vector<uint8_t> past = Read10(2, 2);
    std::vector<uint8_t> two(4096);
    const os::ScsiOutcome outcome = target.Execute(past.data(), 10, two.data(), 4096, 1000);
    EXPECT_FALSE(outcome.Good());
    EXPECT_EQ(outcome.status, os::kScsiStatusCheckCondition);
    EXPECT_EQ(outcome.senseKey, os::kSenseIllegalRequest);
    EXPECT_EQ(outcome.asc, os::kAscLbaOutOfRange);
}

TEST(ImageScsiTargetTest, MissingEmptyOrFolderImagesReportNoMedium)
{
    TempDir dir;
    dir.Put("empty.img", "");
    for (const std::string& path : {dir.File("missing.img"), dir.File("empty.img"), dir.Path().string()}) {
        SCOPED_TRACE(path);
        os::ImageScsiTarget target(path);
        uint8_t capacity[200] = {};
        const os::ScsiOutcome outcome = target.Execute(kReadCapacity, 10, capacity, sizeof capacity, 1000);
        EXPECT_TRUE(outcome.transportOk);
        EXPECT_EQ(outcome.status, os::kScsiStatusCheckCondition);
        EXPECT_EQ(outcome.senseKey, os::kSenseNotReady);
        EXPECT_EQ(outcome.asc, os::kAscMediumNotPresent);
    }
}

TEST(SgIoTransportTest, AMissingNodeFailsCleanly)
{
    EXPECT_EQ(os::OpenScsiTransport("/dev/notara-no-such-sg", false), nullptr);
    os::SgIoTransport transport("/dev/notara-no-such-sg");
    EXPECT_FALSE(transport.IsOpen());
    uint8_t capacity[200];
    EXPECT_FALSE(transport.Execute(kReadCapacity, 10, capacity, sizeof capacity, 50000).transportOk);
    // A node that is no SCSI device opens but the command does not reach a drive.
    os::SgIoTransport notScsi("/dev/null");
    EXPECT_FALSE(notScsi.Execute(kReadCapacity, 10, capacity, sizeof capacity, 50000).Good());
}

TEST(SgIoTransportTest, TheRequestCarriesDirectionLengthsSenseAndTimeOut)
{
    const os::SgIoRequest read = os::MakeSgIoRequest(10, 32 * 2048, 50000);
    EXPECT_EQ(read.interfaceId, 'S');
    EXPECT_EQ(read.direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(read.cdbLength, 10);
    EXPECT_EQ(read.senseLength, 32);
    EXPECT_EQ(read.dataLength, 32u * 2048);
    EXPECT_EQ(read.timeoutMs, 50000u);
    EXPECT_EQ(os::MakeSgIoRequest(6, 0, 1).direction, SG_DXFER_NONE);
}

TEST(ScsiDriveDiscoveryTest, ImagesComeFromTheListWithOptionalLetters)
{
    const auto records = os::ParseScsiImageList("e=/discs/one.iso;;/discs/a-name-longer-than-sixteen.img");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].letter, 'E');
    EXPECT_EQ(records[0].devicePath, "/discs/one.iso");
    EXPECT_EQ(records[0].vendor, "IMAGE   ");
    EXPECT_EQ(records[0].product, "one.iso         ");
    EXPECT_EQ(records[0].revision, "1   ");
    EXPECT_EQ(records[0].deviceType, 5);
    EXPECT_TRUE(records[0].image);
    EXPECT_EQ(records[1].letter, 0);
    EXPECT_EQ(records[1].product, "a-name-longer-th");

    ::setenv("NOTARA_AKAI_IMAGES", "F=/x.img", 1);
    os::ResetScsiImages();
    os::AddScsiImage("/y.img", 0);
    const auto configured = os::ConfiguredScsiImages();
    ::unsetenv("NOTARA_AKAI_IMAGES");
    os::ResetScsiImages();
    ASSERT_EQ(configured.size(), 2u);
    EXPECT_EQ(configured[0].letter, 'F');
    EXPECT_EQ(configured[1].devicePath, "/y.img");
    EXPECT_TRUE(os::ConfiguredScsiImages().empty());
}

TEST(ScsiDriveDiscoveryTest, KernelDevicesAreReadFromSysfsAndTheMountTable)
{
    TempDir dir;
    auto device = [&](const std::string& sg, const char* type, const char* vendor, const char* model,
                      const char* block) {
        dir.Put("class/" + sg + "/device/type", std::string(type) + "\n");
        dir.Put("class/" + sg + "/device/vendor", std::string(vendor) + "\n");
        dir.Put("class/" + sg + "/device/model", std::string(model) + "\n");
        dir.Put("class/" + sg + "/device/rev", "1.0 \n");
        if (block != nullptr)
            dir.Put("class/" + sg + "/device/block/" + block + "/size", "0\n");
    };
    device("sg1", "0", "ATA     ", "DISK", "sda");
    device("sg0", "5", "TOSHIBA ", "DVD-ROM SD-M1612", "sr0");
    device("sg2", "0", "AKAI    ", "ZIP 100", "sdb");
    dir.Put("mountinfo", "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
    const auto records = os::ListSysfsScsiDevices(dir.File("class"), dir.File("mountinfo"));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].devicePath, "/dev/sr0");
    EXPECT_EQ(records[0].deviceType, 5);
    EXPECT_EQ(records[0].product, "DVD-ROM SD-M1612");
    EXPECT_EQ(records[1].devicePath, "/dev/sg1");
    EXPECT_TRUE(records[1].mounted);
    EXPECT_EQ(records[2].devicePath, "/dev/sg2");
    EXPECT_FALSE(records[2].mounted);
    EXPECT_EQ(records[2].product, "ZIP 100         ");
}

} // namespace
} // namespace notara::test
