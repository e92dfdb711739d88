#include "os/scsi/ScsiTransport.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace os {

namespace {

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReadCapacity = 0x25;
constexpr uint8_t kOpRead10 = 0x28;
constexpr uint8_t kSenseMediumError = 0x03;

ScsiOutcome Check(uint8_t senseKey, uint8_t asc, uint32_t residual)
{
    ScsiOutcome outcome;
    outcome.transportOk = true;
    outcome.status = kScsiStatusCheckCondition;
    outcome.senseKey = senseKey;
    outcome.asc = asc;
    outcome.residual = residual;
    return outcome;
}

ScsiOutcome Good(uint32_t residual = 0)
{
    ScsiOutcome outcome;
    outcome.transportOk = true;
    outcome.residual = residual;
    return outcome;
}

void PutBigEndian32(uint8_t* target, uint32_t value)
{
    target[0] = static_cast<uint8_t>(value >> 24);
    target[1] = static_cast<uint8_t>(value >> 16);
    target[2] = static_cast<uint8_t>(value >> 8);
    target[3] = static_cast<uint8_t>(value);
}

// The file's name blank-padded or cut to `width` characters.
std::string Padded(const std::string& text, size_t width)
{
    std::string result = text.substr(0, width);
    result.resize(width, ' ');
    return result;
}

} // namespace

ImageScsiTarget::ImageScsiTarget(std::string path) : path_(std::move(path)) {}

ImageScsiTarget::~ImageScsiTarget()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ImageScsiTarget::Open()
{
    if (fd_ >= 0)
        return size_ > 0;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    return size_ > 0;
}

ScsiOutcome ImageScsiTarget::Execute(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length,
                                     uint32_t /*timeoutMs*/)
{
    if (commandLog != nullptr)
        commandLog->emplace_back(cdb, cdb + cdbLength);
    if (commandCount_++ == failCommand)
        return Check(kSenseMediumError, 0x11, length);
    if (cdbLength == 0)
        return Check(kSenseIllegalRequest, kAscInvalidOpcode, length);
    auto* bytes = static_cast<uint8_t*>(data);

    if (cdb[0] == kOpInquiry) {
        uint8_t reply[36] = {};
        reply[0] = 5; // CD-ROM
        reply[4] = 31;
        const size_t slash = path_.find_last_of('/');
        const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        const std::string identity = "IMAGE   " + Padded(name, 16) + "1   ";
        std::memcpy(reply + 8, identity.data(), 28);
        const uint32_t n = std::min<uint32_t>(length, sizeof reply);
        if (bytes != nullptr)
            std::memcpy(bytes, reply, n);
        return Good(length - n);
    }
    if (!Open())
        return Check(kSenseNotReady, kAscMediumNotPresent, length);

    const uint64_t blocks = (size_ + kBlockSize - 1) / kBlockSize;
    if (cdb[0] == kOpReadCapacity && cdbLength >= 10) {
        if (length < 8 || bytes == nullptr)
            return Check(kSenseIllegalRequest, 0x24, length);
        const uint64_t lastBlock = std::min<uint64_t>(blocks - 1, 0xFFFFFFFFu);
        PutBigEndian32(bytes, static_cast<uint32_t>(lastBlock));
        PutBigEndian32(bytes + 4, reportedBlockSize.value_or(kBlockSize));
        return Good(length - 8);
    }
    if (cdb[0] == kOpRead10 && cdbLength >= 10) {
        const uint64_t address = (uint64_t{cdb[2]} << 24) | (uint64_t{cdb[3]} << 16) | (uint64_t{cdb[4]} << 8) | cdb[5];
        const uint64_t count = (uint64_t{cdb[7]} << 8) | cdb[8];
        if (address + count > blocks)
            return Check(kSenseIllegalRequest, kAscLbaOutOfRange, length);
        const uint64_t wanted = count * kBlockSize;
        if (wanted > length || bytes == nullptr)
            return Check(kSenseIllegalRequest, 0x24, length);
        const uint64_t position = address * kBlockSize;
        const uint64_t available = std::min<uint64_t>(wanted, size_ - position);
        uint64_t done = 0;
        while (done < available) {
            const ssize_t got = ::pread(fd_, bytes + done, available - done, static_cast<off_t>(position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return Check(kSenseMediumError, 0x11, length);
            done += static_cast<uint64_t>(got);
        }
        std::memset(bytes + available, 0, wanted - available);
        return Good(static_cast<uint32_t>(length - wanted));
    }
    return Check(kSenseIllegalRequest, kAscInvalidOpcode, length);
}

SgIoRequest MakeSgIoRequest(size_t cdbLength, uint32_t dataLength, uint32_t timeoutMs)
{
    SgIoRequest request;
    request.direction = dataLength > 0 ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    request.cdbLength = static_cast<uint8_t>(std::min<size_t>(cdbLength, 16));
    request.senseLength = SgIoTransport::kSenseLength;
    request.dataLength = dataLength;
    request.timeoutMs = timeoutMs;
    return request;
}

SgIoTransport::SgIoTransport(const std::string& node)
{
    // Only reading commands are ever sent, so a read-only descriptor is enough.
    fd_ = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

SgIoTransport::~SgIoTransport()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ScsiOutcome SgIoTransport::Execute(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length,
                                   uint32_t timeoutMs)
{
    ScsiOutcome outcome;
    if (fd_ < 0 || cdbLength == 0 || cdbLength > 16)
        return outcome;
    const SgIoRequest request = MakeSgIoRequest(cdbLength, length, timeoutMs);
    uint8_t command[16] = {};
    std::memcpy(command, cdb, cdbLength);
    uint8_t sense[kSenseLength] = {};
    sg_io_hdr_t header {};
    header.interface_id = request.interfaceId;
    header.dxfer_direction = request.direction;
    header.cmd_len = request.cdbLength;
    header.mx_sb_len = request.senseLength;
    header.dxfer_len = request.dataLength;
    header.dxferp = data;
    header.cmdp = command;
    header.sbp = sense;
    header.timeout = request.timeoutMs;
    if (::ioctl(fd_, SG_IO, &header) != 0)
        return outcome;
    // A fault of the host adapter or the driver fails the command even when the drive's status
    // reads GOOD.
    outcome.status = header.status;
    outcome.transportOk = (header.info & SG_INFO_OK_MASK) == SG_INFO_OK || header.status != kScsiStatusGood;
    if (header.sb_len_wr > 2) {
        const bool descriptor = (sense[0] & 0x7F) >= 0x72;
        outcome.senseKey = descriptor ? (sense[1] & 0x0F) : (sense[2] & 0x0F);
        if (descriptor)
            outcome.asc = sense[2];
        else if (header.sb_len_wr > 12)
            outcome.asc = sense[12];
    }
    outcome.residual = header.resid > 0 ? static_cast<uint32_t>(header.resid) : 0;
    return outcome;
}

std::unique_ptr<ScsiTransport> OpenScsiTransport(const std::string& devicePath, bool image)
{
    if (image)
        return std::make_unique<ImageScsiTarget>(devicePath);
    auto transport = std::make_unique<SgIoTransport>(devicePath);
    if (!transport->IsOpen())
        return nullptr;
    return transport;
}

} // namespace os
