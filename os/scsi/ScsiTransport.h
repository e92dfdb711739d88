#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// SCSI commands to a drive that may hold an AKAI disc: the transport the CD-ROM layer sends its
// command blocks through, an image file that answers as a CD-ROM drive, and a real drive through
// Linux's SG_IO pass-through. Every command moves data in (from the drive) or none.
namespace os {

constexpr uint8_t kScsiStatusGood = 0x00;
constexpr uint8_t kScsiStatusCheckCondition = 0x02;
constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kSenseIllegalRequest = 0x05;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscInvalidOpcode = 0x20;

struct ScsiOutcome {
    // False when the command never reached the drive (the node did not open, the call failed).
    bool transportOk = false;
    uint8_t status = 0;
    uint8_t senseKey = 0;
    uint8_t asc = 0;
    // Bytes asked for but not delivered.
    uint32_t residual = 0;

    // The command ran and the drive reported GOOD.
    bool Good() const { return transportOk && status == kScsiStatusGood; }
};

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    // Sends one command block; data in goes to `data`, which holds `length` bytes.
    virtual ScsiOutcome Execute(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length,
                                uint32_t timeoutMs) = 0;
};

// An image file of a disc answers as a CD-ROM drive: INQUIRY gives vendor "IMAGE", product the
// file's name; READ CAPACITY block size 2048 and the last block (a final partial block reads as
// if zero-padded); READ(10) reads from the file. A missing, unreadable or empty file reports no
// medium (CHECK CONDITION, sense key 2, ASC 0x3A); a read past the capacity CHECK CONDITION with
// sense key 5, ASC 0x21. The file is opened on the first command.
class ImageScsiTarget : public ScsiTransport {
public:
    static constexpr uint32_t kBlockSize = 2048;

    explicit ImageScsiTarget(std::string path);
    ~ImageScsiTarget() override;
    ImageScsiTarget(const ImageScsiTarget&) = delete;
    ImageScsiTarget& operator=(const ImageScsiTarget&) = delete;

    ScsiOutcome Execute(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length,
                        uint32_t timeoutMs) override;

    // For tests: every command block in order, and a command (counted from 0) that fails with
    // CHECK CONDITION, sense key 3 (medium error); -1 for none.
    std::vector<std::vector<uint8_t>>* commandLog = nullptr;
    int64_t failCommand = -1;
    // Reports a block size of its own in READ CAPACITY.
    std::optional<uint32_t> reportedBlockSize;

private:
    bool Open();

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    int64_t commandCount_ = 0;
};

// A real drive through ioctl(SG_IO). The node is opened read-only (READ(10), READ CAPACITY and
// INQUIRY are allowed on such a descriptor) on construction; IsOpen tells whether that worked.
class SgIoTransport : public ScsiTransport {
public:
    static constexpr uint32_t kSenseLength = 32;

    explicit SgIoTransport(const std::string& node);
    ~SgIoTransport() override;
    SgIoTransport(const SgIoTransport&) = delete;
    SgIoTransport& operator=(const SgIoTransport&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    ScsiOutcome Execute(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length,
                        uint32_t timeoutMs) override;

private:
    int fd_ = -1;
};

// The fields of the sg_io_hdr that SgIoTransport hands to the kernel for one command, apart
// from the pointers (kept as a plain record so that tests can check it).
struct SgIoRequest {
    int interfaceId = 'S';
    int direction = 0; // SG_DXFER_FROM_DEV or SG_DXFER_NONE
    uint8_t cdbLength = 0;
    uint8_t senseLength = 0;
    uint32_t dataLength = 0;
    uint32_t timeoutMs = 0;
};
SgIoRequest MakeSgIoRequest(size_t cdbLength, uint32_t dataLength, uint32_t timeoutMs);

// Opens the transport of a device path: an image file when `image` is set, else a device node
// through SG_IO. Null when the node does not open.
std::unique_ptr<ScsiTransport> OpenScsiTransport(const std::string& devicePath, bool image);

} // namespace os
