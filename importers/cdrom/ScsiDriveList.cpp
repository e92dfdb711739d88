#include "importers/cdrom/ScsiDriveList.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "os/Registry.h"
#include "platform/pxl/MessageBox.h"

namespace {

constexpr int32_t kNoDriveSelected = 8;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr uint64_t kMaxRead10Block = uint64_t{1} << 24;

// Trailing white space removed, then every character that is not an ASCII letter or digit
// made "_".
std::string Normalised(std::string text, bool trim)
{
    if (trim) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
    }
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80)
            c = '_';
    }
    return text;
}

struct RegistryKey {
    os::RegistryHandle handle = nullptr;
    ~RegistryKey()
    {
        if (handle != nullptr)
            os::CloseRegistryKey(handle);
    }
};

std::string QueryText(os::RegistryHandle key, const char* name)
{
    char buffer[1024] = {};
    uint32_t size = sizeof buffer - 1;
    if (os::QueryRegistryValue(key, name, nullptr, buffer, &size) != os::RegistryStatus::Ok)
        return {};
    buffer[std::min<uint32_t>(size, sizeof buffer - 1)] = 0;
    return buffer;
}

} // namespace

char MatchMountedDevice(const std::string& valueName, const std::string& data, const DeviceString& vendor,
                        const DeviceString& product, const DeviceString& revision)
{
    static const std::string prefix = "\\DosDevices\\";
    if (valueName.compare(0, prefix.size(), prefix) != 0 || valueName.size() <= prefix.size())
        return 0;
    const std::string text = Normalised(data.substr(0, std::min(data.find('\0'), size_t{1024})), false);
    const size_t v = text.find(Normalised(vendor, true));
    const size_t p = text.find(Normalised(product, true));
    const size_t r = text.find(Normalised(revision, true));
    if (v == std::string::npos || p == std::string::npos || r == std::string::npos || p <= v || r <= p)
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(valueName[prefix.size()])));
}

char FindMountedDriveLetter(const DeviceString& vendor, const DeviceString& product, const DeviceString& revision)
{
    RegistryKey key;
    if (os::OpenRegistryKey(os::RegistryHive::Machine, "SYSTEM\\MountedDevices", os::RegistryAccess::Read,
                            &key.handle) != os::RegistryStatus::Ok)
        return 0;
    std::string name;
    for (uint32_t index = 0; os::EnumRegistryValue(key.handle, index, &name, nullptr) == os::RegistryStatus::Ok;
         ++index) {
        // The data is UTF-16 text; its characters below 256 are kept, which is all a match needs.
        uint8_t data[2048] = {};
        uint32_t size = sizeof data;
        if (os::QueryRegistryValue(key.handle, name.c_str(), nullptr, data, &size) != os::RegistryStatus::Ok)
            continue;
        std::string text;
        for (uint32_t i = 0; i + 1 < std::min<uint32_t>(size, sizeof data); i += 2) {
            const uint16_t unit = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
            if (unit == 0)
                break;
            text.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        }
        if (const char letter = MatchMountedDevice(name, text, vendor, product, revision))
            return letter;
    }
    return 0;
}

char FindScsiEnumDriveLetter(const DeviceString& vendor, const DeviceString& product, const DeviceString& revision,
                             int32_t target, int32_t lun)
{
    RegistryKey root;
    if (os::OpenRegistryKey(os::RegistryHive::Machine, "Enum\\SCSI", os::RegistryAccess::Read, &root.handle)
        != os::RegistryStatus::Ok)
        return 0;
    const std::string targetText = std::to_string(target);
    const std::string lunText = std::to_string(lun);
    std::string deviceName;
    for (uint32_t d = 0; os::EnumRegistryKey(root.handle, d, &deviceName) == os::RegistryStatus::Ok; ++d) {
        RegistryKey device;
        if (os::OpenRegistryKey(root.handle, deviceName.c_str(), os::RegistryAccess::Read, &device.handle)
            != os::RegistryStatus::Ok)
            continue;
        std::string instanceName;
        for (uint32_t i = 0; os::EnumRegistryKey(device.handle, i, &instanceName) == os::RegistryStatus::Ok; ++i) {
            RegistryKey instance;
            if (os::OpenRegistryKey(device.handle, instanceName.c_str(), os::RegistryAccess::Read, &instance.handle)
                != os::RegistryStatus::Ok)
                continue;
            if (QueryText(instance.handle, "Manufacturer") != vendor || QueryText(instance.handle, "ProductId") != product
                || QueryText(instance.handle, "RevisionLevel") != revision)
                continue;
            if (QueryText(instance.handle, "SCSITargetID") != targetText || QueryText(instance.handle, "SCSILUN") != lunText)
                continue;
            if (instanceName.find("&DEV_0D&") != std::string::npos)
                continue;
            const std::string letter = QueryText(instance.handle, "CurrentDriveLetterAssignment");
            if (!letter.empty())
                return static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
            break; // the other instances of this device are not looked at
        }
    }
    return 0;
}

ScsiDriveList::ScsiDriveList()
    : lister_(&os::DiscoverScsiDevices),
      opener_([](const ScsiDrive& drive) { return os::OpenScsiTransport(drive.devicePath, drive.image); })
{
}

ScsiDriveList::~ScsiDriveList() = default;

int ScsiDriveList::Scan()
{
    if (enabled == 0)
        return 0;
    if (passThrough != 0)
        AddInquiredDevices(lister_());
    else
        ScanAdapters();
    return 1;
}

void ScsiDriveList::ScanAdapters()
{
    if (!getAdapterCount || !sendRequest)
        return;
    adapterCount = static_cast<int32_t>(getAdapterCount() & 0xFF);
    for (int32_t a = 0; a < adapterCount; ++a) {
        for (uint8_t t = 0; t < 15; ++t) {
            for (uint8_t l = 0; l < 8; ++l) {
                AdapterRequest type;
                type.command = AdapterRequest::kGetDeviceType;
                type.adapter = static_cast<uint8_t>(a);
                type.target = t;
                type.lun = l;
                sendRequest(type);
                if (type.status != AdapterRequest::kComplete || (type.deviceType != 0 && type.deviceType != 5))
                    continue;
                uint8_t reply[96] = {};
                AdapterRequest inquiry;
                inquiry.command = AdapterRequest::kExecute;
                inquiry.adapter = static_cast<uint8_t>(a);
                inquiry.flags = AdapterRequest::kDataInWithEvent;
                inquiry.target = t;
                inquiry.lun = l;
                inquiry.bufferLength = sizeof reply;
                inquiry.buffer = reply;
                inquiry.senseLength = 14;
                inquiry.cdbLength = 6;
                const uint8_t cdb[6] = {0x12, 0, 0, 0, 0x60, 0};
                std::memcpy(inquiry.cdb, cdb, sizeof cdb);
                // A failed inquiry leaves the texts empty.
                ExecuteAdapterRequest(inquiry);
                auto text = [&](size_t from, size_t length) {
                    char buffer[32] = {};
                    std::memcpy(buffer, reply + from, length);
                    return std::string(buffer);
                };
                auto drive = std::make_unique<ScsiDrive>();
                drive->adapter = a;
                drive->target = t;
                drive->lun = l;
                drive->vendor = text(8, 8);
                drive->product = text(16, 16);
                drive->revision = text(32, 4);
                drive->driveLetter = FindScsiEnumDriveLetter(drive->vendor, drive->product, drive->revision, t, l);
                drives_.Append(std::move(drive));
            }
        }
    }
}

bool ScsiDriveList::ExecuteAdapterRequest(AdapterRequest& request)
{
    if (passThrough != 0 || !sendRequest)
        return false;
    os::Event completion(true, false);
    request.completion = &completion;
    for (;;) {
        completion.Reset();
        if (sendRequest(request) == 0)
            completion.Wait(adapterWaitMs);
        if (request.status == AdapterRequest::kComplete)
            break;
        if (noPrompt != 0) {
            request.completion = nullptr;
            return false;
        }
        VT::PXL::MessageBox box;
        box.caption = HeapString(caption.c_str());
        const int answer = box.Show("Device not responding. Try again?",
                                    VT::PXL::MessageBox::kButtonsRetryCancel | VT::PXL::MessageBox::kIconWarning);
        if (answer != VT::PXL::MessageBox::kAnswerRetry) {
            request.completion = nullptr;
            return false;
        }
    }
    request.completion = nullptr;
    return true;
}

bool ScsiDriveList::SendAdapterCommand(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length)
{
    AdapterRequest request;
    request.command = AdapterRequest::kExecute;
    request.adapter = static_cast<uint8_t>(currentDrive_->adapter);
    request.flags = AdapterRequest::kDataInWithEvent;
    request.target = static_cast<uint8_t>(currentDrive_->target);
    request.lun = static_cast<uint8_t>(currentDrive_->lun);
    // READ CAPACITY asks for its 8 bytes only on this road.
    request.bufferLength = cdb[0] == 0x25 ? 8 : length;
    request.buffer = data;
    request.senseLength = 14;
    request.cdbLength = static_cast<uint8_t>(std::min<size_t>(cdbLength, sizeof request.cdb));
    std::memcpy(request.cdb, cdb, request.cdbLength);
    return ExecuteAdapterRequest(request);
}

void ScsiDriveList::AddInquiredDevices(const std::vector<os::ScsiDeviceRecord>& devices)
{
    for (const os::ScsiDeviceRecord& device : devices) {
        const int32_t type = device.deviceType & 0x1F;
        if (type != 0 && type != 5)
            continue;
        char letter = device.letter;
        if (letter == 0 && !device.image)
            letter = FindMountedDriveLetter(device.vendor, device.product, device.revision);
        if (type == 0 && (letter != 0 || device.mounted))
            continue;
        bool known = false;
        for (const auto& drive : drives_) {
            known = known
                 || (drive->vendor == device.vendor && drive->product == device.product && drive->revision == device.revision);
        }
        if (known)
            continue;
        auto drive = std::make_unique<ScsiDrive>();
        drive->vendor = device.vendor;
        drive->product = device.product;
        drive->revision = device.revision;
        drive->deviceType = type;
        drive->driveLetter = letter;
        drive->devicePath = device.devicePath;
        drive->image = device.image;
        drives_.Append(std::move(drive));
    }
}

void ScsiDriveList::SelectDrive(int32_t index)
{
    ScsiDrive& drive = drives_.At(index);
    driveSelected = 1;
    if (&drive != currentDrive_)
        transport_.reset();
    currentDrive_ = &drive;
}

void ScsiDriveList::MarkDriveRead()
{
    lastReadDrive_ = currentDrive_;
    transport_.reset();
}

bool ScsiDriveList::SendPassThrough(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length)
{
    if (currentDrive_ == nullptr) {
        lastError = kNoDriveSelected;
        return false;
    }
    if (passThrough == 0)
        return SendAdapterCommand(cdb, cdbLength, data, length);
    if (transport_ == nullptr) {
        transport_ = opener_(*currentDrive_);
        if (transport_ == nullptr)
            return false;
    }
    return transport_->Execute(cdb, cdbLength, data, length, kTimeoutMs).Good();
}

void ScsiDriveList::UpdateBlockSize()
{
    if (currentDrive_ == nullptr) {
        lastError = kNoDriveSelected;
        return;
    }
    if (currentDrive_->blockSize != 0)
        return;
    uint8_t reply[200] = {};
    const uint8_t cdb[10] = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!SendPassThrough(cdb, sizeof cdb, reply, sizeof reply))
        return;
    const uint32_t lastBlock = (uint32_t{reply[0]} << 24) | (uint32_t{reply[1]} << 16) | (uint32_t{reply[2]} << 8) | reply[3];
    const uint32_t size = (uint32_t{reply[4]} << 24) | (uint32_t{reply[5]} << 16) | (uint32_t{reply[6]} << 8) | reply[7];
    // A size that no medium has would let count x size outgrow the buffers: not kept.
    if (size == 0 || size > kMaxBlockSize)
        return;
    currentDrive_->blockSize = size;
    currentDrive_->blockCount = uint64_t{lastBlock} + 1;
}

bool ScsiDriveList::ReadBlocks(uint32_t blockAddress, void* buffer, int count)
{
    if (enabled == 0)
        return false;
    if (currentDrive_ == nullptr) {
        lastError = kNoDriveSelected;
        return false;
    }
    lastError = 0;
    UpdateBlockSize();
    const uint32_t blockSize = currentDrive_->blockSize;
    if (blockSize == 0 || count < 0 || count > 255 || blockAddress >= kMaxRead10Block)
        return false;
    const uint8_t cdb[10] = {0x28, 0, 0,
                             static_cast<uint8_t>(blockAddress >> 16), static_cast<uint8_t>(blockAddress >> 8),
                             static_cast<uint8_t>(blockAddress), 0, 0, static_cast<uint8_t>(count), 0};
    return SendPassThrough(cdb, sizeof cdb, buffer, static_cast<uint32_t>(count) * blockSize);
}

bool ScsiDriveList::ReadBytes(void* buffer, uint32_t n, uint32_t position)
{
    if (currentDrive_ == nullptr) {
        lastError = kNoDriveSelected;
        return false;
    }
    UpdateBlockSize();
    const uint64_t blockSize = currentDrive_->blockSize;
    if (blockSize == 0)
        return false;
    // Sums in 64 bits: a range past the 4 GiB this reader addresses, or past the medium, fails
    // before anything is read.
    const uint64_t p = position;
    const uint64_t end = p + n;
    if (end > kAddressSpace || end > currentDrive_->blockCount * blockSize)
        return false;
    if (n == 0)
        return true;

    const uint64_t first = p / blockSize;
    const uint64_t head = p % blockSize;
    const uint64_t tail = end % blockSize;
    const uint64_t last = tail == 0 ? end / blockSize - 1 : end / blockSize;
    const uint64_t lastWhole = tail != 0 ? last - 1 : last; // may pass below first: then unused
    std::unique_ptr<uint8_t[]> oneBlock;
    if (head != 0 || tail != 0)
        oneBlock.reset(new (std::nothrow) uint8_t[blockSize]);
    if ((head != 0 || tail != 0) && oneBlock == nullptr)
        return false;

    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t cur = first;
    while (cur <= last) {
        if (cur == first && head != 0) {
            if (!ReadBlocks(static_cast<uint32_t>(cur), oneBlock.get(), 1))
                return false;
            const uint64_t take = std::min<uint64_t>(blockSize - head, n);
            std::memcpy(out, oneBlock.get() + head, take);
            out += take;
            ++cur;
        } else if (lastWhole + 1 > cur && lastWhole != UINT64_MAX) {
            const uint64_t k = std::min<uint64_t>(lastWhole - cur + 1, kRunBlocks);
            if (!ReadBlocks(static_cast<uint32_t>(cur), out, static_cast<int>(k)))
                return false;
            out += k * blockSize;
            cur += k;
        } else {
            if (!ReadBlocks(static_cast<uint32_t>(cur), oneBlock.get(), 1))
                return false;
            std::memcpy(out, oneBlock.get(), tail);
            out += tail;
            ++cur;
        }
    }
    return true;
}
