// The drive list over image files: byte ranges as READ(10) runs, selection and the device's life,
// failed commands, block sizes and ranges that cannot be read; the choice of devices and the
// drive letters found in the registry.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <unistd.h>

#include "importers/cdrom/ScsiDriveList.h"
#include "os/Registry.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"
#include "tests/importers/AkaiImageFixture.h"

namespace notara::test {
namespace {

constexpr uint32_t kBlock = 2048;

uint8_t PatternByte(uint64_t i)
{
    return static_cast<uint8_t>((i * 131 + (i >> 11) * 7) & 0xFF);
}

std::string PatternImage(const TempDir& dir, const std::string& name, uint64_t bytes)
{
    std::string content(bytes, '\0');
    for (uint64_t i = 0; i < bytes; ++i)
        content[i] = static_cast<char>(PatternByte(i));
    dir.Put(name, content);
    return dir.File(name);
}

struct Command {
    uint32_t address;
    uint32_t count;
    bool operator==(const Command&) const = default;
};

std::vector<Command> Reads(const LoggedImage& log)
{
    std::vector<Command> reads;
    for (const auto& cdb : log.log) {
        if (cdb[0] == 0x28)
            reads.push_back({(uint32_t{cdb[3]} << 16) | (uint32_t{cdb[4]} << 8) | cdb[5], cdb[8]});
    }
    return reads;
}

class ScsiDriveListTest : public ::testing::Test {
protected:
    void Open(const std::vector<std::string>& images)
    {
        UseImages(drives, images, &logs);
        ASSERT_EQ(drives.Scan(), 1);
        ASSERT_EQ(drives.DriveCount(), static_cast<int32_t>(images.size()));
        drives.SelectDrive(0);
    }

    TempDir dir;
    ScsiDriveList drives;
    std::vector<LoggedImage> logs;
};

struct RangeCase {
    const char* what;
    uint32_t position;
    uint32_t count;
    std::vector<Command> reads;
};

TEST_F(ScsiDriveListTest, ByteRangesGoOutAsWholeBlockRunsAndPartialBlocks)
{
    const RangeCase cases[] = {
        {"a few bytes inside one block", 5 * kBlock + 100, 10, {{5, 1}}},
        {"mid-block k to mid-block k + 3", 5 * kBlock + 100, 3 * kBlock, {{5, 1}, {6, 2}, {8, 1}}},
        {"40 aligned blocks", 2 * kBlock, 40 * kBlock, {{2, 32}, {34, 8}}},
        {"from a block's start into the next one", 3 * kBlock, kBlock + 5, {{3, 1}, {4, 1}}},
        {"the image's last byte", 60 * kBlock - 1, 1, {{59, 1}}},
        {"nothing", 7 * kBlock + 3, 0, {}},
    };
    Open({PatternImage(dir, "pattern.img", 60 * kBlock)});
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        logs[0].log.clear();
        std::vector<uint8_t> buffer(c.count + 16, 0xEE);
        ASSERT_TRUE(drives.ReadBytes(buffer.data(), c.count, c.position));
        EXPECT_EQ(Reads(logs[0]), c.reads);
        for (uint32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(buffer[i], PatternByte(uint64_t{c.position} + i)) << i;
        for (uint32_t i = c.count; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "written past the range at " << i;
    }
}

TEST_F(ScsiDriveListTest, CommandBlocksAreExact)
{
    // A sparse image large enough for a three-byte block address.
    const std::string path = dir.File("large.img");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{0x012400} * kBlock), 0);
    ::close(fd);
    Open({path});
    uint8_t buffer[3 * kBlock];
    ASSERT_TRUE(drives.ReadBlocks(0x012345, buffer, 3));
    ASSERT_EQ(logs[0].log.size(), 2u);
    EXPECT_EQ(logs[0].log[0], (std::vector<uint8_t>{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(logs[0].log[1], (std::vector<uint8_t>{0x28, 0, 0, 0x01, 0x23, 0x45, 0, 0, 3, 0}));
    EXPECT_EQ(drives.CurrentDrive()->blockSize, kBlock);
    EXPECT_EQ(drives.CurrentDrive()->blockCount, 0x012400u);
}

TEST_F(ScsiDriveListTest, TheDeviceStaysOpenUntilAnotherDriveOrMarkDriveRead)
{
    Open({PatternImage(dir, "a.img", 8 * kBlock), PatternImage(dir, "b.img", 8 * kBlock)});
    drives.MarkDriveRead();
    uint8_t buffer[16];
    ASSERT_TRUE(drives.ReadBytes(buffer, 16, 0));
    drives.SelectDrive(0);
    ASSERT_TRUE(drives.ReadBytes(buffer, 16, kBlock));
    EXPECT_EQ(logs[0].opens, 1);
    EXPECT_FALSE(drives.DriveChanged());

    drives.SelectDrive(1);
    EXPECT_FALSE(drives.DeviceOpen());
    EXPECT_TRUE(drives.DriveChanged());
    ASSERT_TRUE(drives.ReadBytes(buffer, 16, 0));
    drives.MarkDriveRead();
    EXPECT_FALSE(drives.DeviceOpen());
    EXPECT_FALSE(drives.DriveChanged());
    ASSERT_TRUE(drives.ReadBytes(buffer, 16, 0));
    EXPECT_EQ(logs[1].opens, 2);

    EXPECT_THROW(drives.SelectDrive(2), ChainedListExeption);
}

TEST_F(ScsiDriveListTest, NoMediumLeavesTheBlockSizeUnknownAndReadsFail)
{
    dir.Put("empty.img", "");
    Open({dir.File("empty.img"), dir.File("missing.img")});
    uint8_t buffer[kBlock];
    for (int drive = 0; drive < 2; ++drive) {
        drives.SelectDrive(drive);
        drives.UpdateBlockSize();
        EXPECT_EQ(drives.CurrentDrive()->blockSize, 0u);
        EXPECT_FALSE(drives.ReadBlocks(0, buffer, 1));
        EXPECT_FALSE(drives.ReadBytes(buffer, 10, 0));
    }
    // No READ(10) ever went out over an unknown block size.
    EXPECT_EQ(logs[0].Read10Count(), 0);
}

TEST_F(ScsiDriveListTest, FailedCommandsImplausibleBlockSizesAndWrappingRangesFailTheRead)
{
    const std::string image = PatternImage(dir, "p.img", 60 * kBlock);
    {
        // A CHECK CONDITION in the middle of a run (command 2: the second READ(10)).
        ScsiDriveList list;
        std::vector<LoggedImage> log;
        UseImages(list, {image}, &log);
        log[0].failCommand = 2;
        list.Scan();
        list.SelectDrive(0);
        std::vector<uint8_t> buffer(40 * kBlock);
        EXPECT_FALSE(list.ReadBytes(buffer.data(), 40 * kBlock, 0));
    }
    for (uint32_t size : {0u, 1u << 20}) {
        SCOPED_TRACE(size);
        ScsiDriveList list;
        std::vector<LoggedImage> log;
        UseImages(list, {image}, &log);
        log[0].reportedBlockSize = size;
        list.Scan();
        list.SelectDrive(0);
        uint8_t buffer[16];
        EXPECT_FALSE(list.ReadBytes(buffer, 16, 0));
        EXPECT_EQ(list.CurrentDrive()->blockSize, 0u);
        EXPECT_EQ(log[0].Read10Count(), 0);
    }
    Open({image});
    uint8_t buffer[64];
    EXPECT_FALSE(drives.ReadBytes(buffer, 64, 0xFFFFFFF0u)) << "p + n past 2^32";
    EXPECT_FALSE(drives.ReadBytes(buffer, 64, 60 * kBlock - 32)) << "past the medium";
    EXPECT_EQ(logs[0].Read10Count(), 0);
}

TEST(ScsiDriveSelectionTest, InquiredDevicesAreChosenByTypeMountAndIdentity)
{
    TempRegistry registry;
    auto device = [](int type, const char* product, const char* path, bool mounted = false) {
        os::ScsiDeviceRecord record;
        record.deviceType = type;
        record.vendor = "VENDOR  ";
        record.product = product;
        record.revision = "1.0 ";
        record.devicePath = path;
        record.mounted = mounted;
        return record;
    };
    ScsiDriveList list;
    list.AddInquiredDevices({
        device(5, "CDROM A         ", "/dev/sr0"),
        device(5, "CDROM A         ", "/dev/sr1"),    // equal identity: passed over
        device(0, "DISK MOUNTED    ", "/dev/sg1", true),
        device(0, "DISK FREE       ", "/dev/sg2"),
        device(1, "TAPE            ", "/dev/sg3"),
        device(0x25, "CDROM B         ", "/dev/sr2"), // type from the low five bits
    });
    ASSERT_EQ(list.DriveCount(), 3);
    EXPECT_EQ(list.DriveAt(0).devicePath, "/dev/sr0");
    EXPECT_EQ(list.DriveAt(1).devicePath, "/dev/sg2");
    EXPECT_EQ(list.DriveAt(1).deviceType, 0);
    EXPECT_EQ(list.DriveAt(1).driveLetter, 0);
    EXPECT_EQ(list.DriveAt(1).adapter, 255);
    EXPECT_EQ(list.DriveAt(1).lun, 255);
    EXPECT_EQ(list.DriveAt(2).deviceType, 5);
}

TEST(ScsiDriveSelectionTest, MountedDeviceValuesMatchVendorProductRevisionInOrder)
{
    struct Case {
        const char* name;
        const char* data;
        const char* revision;
        char letter;
    } cases[] = {
        {"\\DosDevices\\e:", "SCSI#CdRom&Ven_TOSHIBA&Prod_CD-ROM_XM-6201TA&Rev_1030#", "1030", 'E'},
        {"\\dosdevices\\E:", "SCSI#CdRom&Ven_TOSHIBA&Prod_CD-ROM_XM-6201TA&Rev_1030#", "1030", 0},
        {"\\DosDevices\\E:", "SCSI#CdRom&Prod_CD-ROM_XM-6201TA&Ven_TOSHIBA&Rev_1030#", "1030", 0},
        {"\\DosDevices\\E:", "SCSI#CdRom&Ven_TOSHIBA&Prod_CD-ROM_XM-6201TA&Rev_1030#", "    ", 0},
        {"\\??\\Volume{1}", "SCSI#CdRom&Ven_TOSHIBA&Prod_CD-ROM_XM-6201TA&Rev_1030#", "1030", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + c.data);
        // Trailing blanks go, the dash and the blank inside the product become "_".
        EXPECT_EQ(MatchMountedDevice(c.name, c.data, "TOSHIBA ", "CD-ROM XM-6201TA", c.revision), c.letter);
    }
}

TEST(ScsiDriveSelectionTest, LettersComeFromTheRegistryOpenedForReading)
{
    TempRegistry registry;
    auto put = [](const char* path, const char* name, const std::string& text, bool wide = false) {
        os::RegistryHandle key = nullptr;
        ASSERT_EQ(os::CreateRegistryKey(os::RegistryHive::Machine, path, &key), os::RegistryStatus::Ok);
        std::string data;
        if (wide) {
            for (char c : text) {
                data.push_back(c);
                data.push_back('\0');
            }
        } else {
            data = text + '\0';
        }
        os::SetRegistryValue(key, name, os::RegistryValueType::Sz, data.data(), static_cast<uint32_t>(data.size()));
        os::CloseRegistryKey(key);
    };
    put("SYSTEM\\MountedDevices", "\\DosDevices\\f:", "SCSI#CdRom&Ven_PLEXTOR&Prod_CD-ROM_PX-40TS&Rev_1.04", true);
    EXPECT_EQ(FindMountedDriveLetter("PLEXTOR ", "CD-ROM PX-40TS  ", "1.04"), 'F');
    EXPECT_EQ(FindMountedDriveLetter("PLEXTOR ", "CD-ROM PX-32TS  ", "1.04"), 0);

    const char* instance = "Enum\\SCSI\\CdRom&Ven_X\\1&2&3";
    put(instance, "Manufacturer", "PLEXTOR ");
    put(instance, "ProductId", "CD-ROM PX-40TS  ");
    put(instance, "RevisionLevel", "1.04");
    put(instance, "SCSITargetID", "4");
    put(instance, "SCSILUN", "0");
    put(instance, "CurrentDriveLetterAssignment", "g");
    put("Enum\\SCSI\\Disk&Ven_Y\\1&DEV_0D&3", "Manufacturer", "PLEXTOR ");
    EXPECT_EQ(FindScsiEnumDriveLetter("PLEXTOR ", "CD-ROM PX-40TS  ", "1.04", 4, 0), 'G');
    EXPECT_EQ(FindScsiEnumDriveLetter("PLEXTOR ", "CD-ROM PX-40TS  ", "1.04", 5, 0), 0);
    EXPECT_EQ(FindScsiEnumDriveLetter("PLEXTOR", "CD-ROM PX-40TS  ", "1.04", 4, 0), 0) << "blanks count";

    // Both searches only read: a machine store that cannot be written answers the same.
    registry.SetMachineReadOnly(true);
    EXPECT_EQ(FindMountedDriveLetter("PLEXTOR ", "CD-ROM PX-40TS  ", "1.04"), 'F');
    EXPECT_EQ(FindScsiEnumDriveLetter("PLEXTOR ", "CD-ROM PX-40TS  ", "1.04", 4, 0), 'G');
}

// A host-adapter layer with devices at chosen target and LUN places of adapter 0; reads complete
// unless `stall` is set.
struct AdapterDouble {
    struct Device {
        uint8_t target;
        uint8_t lun;
        uint8_t type;
        std::string identity; // vendor, product and revision, 28 characters
    };
    std::vector<Device> devices;
    bool stall = false;
    int sent = 0;

    void Attach(ScsiDriveList& list)
    {
        list.passThrough = 0;
        list.adapterWaitMs = 0;
        list.getAdapterCount = [] { return 0x0101u; }; // one adapter in the low byte
        list.sendRequest = [this](AdapterRequest& request) -> uint32_t {
            ++sent;
            const Device* device = nullptr;
            for (const Device& d : devices)
                device = d.target == request.target && d.lun == request.lun ? &d : device;
            if (request.command == AdapterRequest::kGetDeviceType) {
                request.status = device != nullptr ? AdapterRequest::kComplete : 4;
                request.deviceType = device != nullptr ? device->type : 0x7F;
                return 1;
            }
            EXPECT_EQ(request.flags, 0x48);
            EXPECT_NE(request.completion, nullptr);
            if (stall)
                return 0;
            auto* reply = static_cast<uint8_t*>(request.buffer);
            if (request.cdb[0] == 0x12 && device != nullptr) {
                EXPECT_EQ(request.bufferLength, 96u);
                std::memcpy(reply + 8, device->identity.data(), 28);
            } else if (request.cdb[0] == 0x25) {
                EXPECT_EQ(request.bufferLength, 8u);
                reply[3] = 99;
                reply[6] = 8;
            }
            request.status = AdapterRequest::kComplete;
            request.completion->Set();
            return 0;
        };
    }
};

TEST(ScsiDriveAdapterTest, TheScanListsDiskAndCdRomPlacesWithoutADuplicateTest)
{
    TempRegistry registry;
    AdapterDouble layer;
    layer.devices = {{2, 0, 5, "PLEXTOR CD-ROM PX-40TS  1.04"},
                     {3, 0, 5, "PLEXTOR CD-ROM PX-40TS  1.04"},
                     {4, 7, 0, "IOMEGA  ZIP 100         D.13"},
                     {5, 0, 1, "TAPE    TAPE            0001"}};
    ScsiDriveList list;
    layer.Attach(list);
    ASSERT_EQ(list.Scan(), 1);
    EXPECT_EQ(list.adapterCount, 1);
    ASSERT_EQ(list.DriveCount(), 3);
    EXPECT_EQ(list.DriveAt(1).target, 3);
    EXPECT_EQ(list.DriveAt(2).target, 4);
    EXPECT_EQ(list.DriveAt(2).lun, 7);
    EXPECT_EQ(list.DriveAt(2).product, "ZIP 100         ");
    EXPECT_EQ(list.DriveAt(2).deviceType, 31);
    EXPECT_EQ(list.DriveAt(2).devicePath, "");

    list.SelectDrive(0);
    uint8_t block[2048];
    EXPECT_TRUE(list.ReadBlocks(0, block, 1));
    EXPECT_EQ(list.CurrentDrive()->blockSize, 2048u);
}

TEST(ScsiDriveAdapterTest, AStalledRequestPromptsUntilCancelOrFailsAtOnceWithoutPrompts)
{
    ScriptedPresenter presenter;
    AdapterDouble layer;
    layer.devices = {{0, 0, 5, "PLEXTOR CD-ROM PX-40TS  1.04"}};
    ScsiDriveList list;
    layer.Attach(list);
    list.Scan();
    list.SelectDrive(0);
    layer.stall = true;
    presenter.Answer(os::MessageAnswer::Retry);
    presenter.Answer(os::MessageAnswer::Cancel);
    const int before = layer.sent;
    uint8_t block[2048];
    EXPECT_FALSE(list.ReadBlocks(0, block, 1));
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[0].text, "Device not responding. Try again?");
    EXPECT_EQ(presenter.shown[0].buttons, os::MessageButtons::RetryCancel);
    EXPECT_EQ(presenter.shown[0].icon, os::MessageIcon::Warning);
    EXPECT_EQ(layer.sent - before, 2) << "Retry sends the same request again";

    list.noPrompt = 1;
    EXPECT_FALSE(list.ReadBlocks(0, block, 1));
    EXPECT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(list.CurrentDrive(), &list.DriveAt(0)) << "the drive stays selected";

    // The pass-through road never uses the adapter layer.
    list.passThrough = 1;
    AdapterRequest request;
    EXPECT_FALSE(list.ExecuteAdapterRequest(request));
}

} // namespace
} // namespace notara::test
