#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "importers/cdrom/ChainedList.h"
#include "os/Event.h"
#include "os/scsi/ScsiDiscovery.h"
#include "os/scsi/ScsiTransport.h"

// The drives that may hold an AKAI disc, one of them current, and the reading of blocks and byte
// ranges from the medium of the current drive through SCSI commands (READ CAPACITY(10) and
// READ(10)).
//
// Two roads lead to the drives. The pass-through road (the one Linux takes): image files and
// device nodes found by os::DiscoverScsiDevices, each command one os::ScsiTransport::Execute; the
// device of the current drive opens on its first command and stays open until another drive is
// selected or MarkDriveRead runs. The adapter road: a host-adapter layer reached through two entry
// points, which asks every adapter, target and LUN for its device type and completes requests
// through an event, with a retry prompt. Linux has no such layer: the library never sets the
// entry points and keeps the pass-through flag set.

using DeviceString = std::string;

struct ScsiDrive {
    // Bytes per block from READ CAPACITY, 0 while not known; blockCount the medium's blocks.
    uint32_t blockSize = 0;
    uint64_t blockCount = 0;
    DeviceString vendor;
    DeviceString product;
    DeviceString revision;
    int32_t adapter = 255;
    int32_t target = 255;
    int32_t lun = 255;
    int32_t deviceType = 31;
    char driveLetter = 0;
    DeviceString devicePath;
    bool image = false;
};

// Drive letters of devices from the registry ("SYSTEM\MountedDevices" and "Enum\SCSI" of the
// machine hive), opened for reading only. Normally empty on Linux: such devices get letter 0.
char FindMountedDriveLetter(const DeviceString& vendor, const DeviceString& product, const DeviceString& revision);
char FindScsiEnumDriveLetter(const DeviceString& vendor, const DeviceString& product, const DeviceString& revision,
                             int32_t target, int32_t lun);
// The match of one "SYSTEM\MountedDevices" value: its name and its data as text. The letter that
// follows "\DosDevices\" (upper-cased) when vendor, product and revision occur in the data in this
// order, else 0.
char MatchMountedDevice(const std::string& valueName, const std::string& data, const DeviceString& vendor,
                        const DeviceString& product, const DeviceString& revision);

// A request of the adapter road.
struct AdapterRequest {
    static constexpr uint8_t kGetDeviceType = 1;
    static constexpr uint8_t kExecute = 2;
    static constexpr uint8_t kComplete = 1;
    static constexpr uint8_t kDataInWithEvent = 0x48;

    uint8_t command = 0;
    uint8_t status = 0;
    uint8_t adapter = 0;
    uint8_t flags = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    // The answer of a get-device-type request.
    uint8_t deviceType = 0;
    uint32_t bufferLength = 0;
    void* buffer = nullptr;
    uint8_t senseLength = 0;
    uint8_t cdbLength = 0;
    // Set by the layer when the request completes.
    os::Event* completion = nullptr;
    uint8_t cdb[16] = {};
};

class ScsiDriveList {
public:
    static constexpr uint32_t kMaxBlockSize = 65536;
    static constexpr uint32_t kRunBlocks = 32;
    static constexpr uint32_t kTimeoutMs = 50000;

    using DeviceLister = std::function<std::vector<os::ScsiDeviceRecord>()>;
    using TransportOpener = std::function<std::unique_ptr<os::ScsiTransport>(const ScsiDrive&)>;

    ScsiDriveList();
    ~ScsiDriveList();
    ScsiDriveList(const ScsiDriveList&) = delete;
    ScsiDriveList& operator=(const ScsiDriveList&) = delete;

    // 0 when not enabled, else 1 whatever was found; appends, never clears.
    int Scan();
    // Appends the suitable devices among the inquired ones: types 0 and 5 only; a direct-access
    // device that is mounted or has a drive letter is passed over, and so is a device whose
    // vendor, product and revision equal those of a listed drive.
    void AddInquiredDevices(const std::vector<os::ScsiDeviceRecord>& devices);

    int32_t DriveCount() const { return drives_.Count(); }
    // Raises ChainedListExeption for an index the list does not hold.
    const ScsiDrive& DriveAt(int32_t index) const { return drives_.At(index); }

    void SelectDrive(int32_t index);
    void UpdateBlockSize();
    bool ReadBlocks(uint32_t blockAddress, void* buffer, int count);
    bool ReadBytes(void* buffer, uint32_t n, uint32_t position);
    bool DriveChanged() const { return currentDrive_ != lastReadDrive_; }
    void MarkDriveRead();
    // One command to the current drive, opening its device first when needed. True only when
    // the command ran and the drive answered GOOD.
    bool SendPassThrough(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length);
    // A request on the adapter road: sent, waited for, and sent again while the user answers
    // Retry to the prompt (no prompt with the no-prompt flag). False on the pass-through road.
    bool ExecuteAdapterRequest(AdapterRequest& request);

    ScsiDrive* CurrentDrive() const { return currentDrive_; }
    bool DeviceOpen() const { return transport_ != nullptr; }

    // For tests: where devices come from and how a drive's device opens.
    void SetDeviceLister(DeviceLister lister) { lister_ = std::move(lister); }
    void SetTransportOpener(TransportOpener opener) { opener_ = std::move(opener); }

    uint8_t passThrough = 1;
    uint8_t enabled = 1;
    uint8_t scanned = 0;
    uint8_t driveSelected = 0;
    int32_t noPrompt = 0;
    int32_t lastError = 0;
    // The adapter road's entry points: the adapter count in the low byte, and a request sent
    // (0 while it is pending).
    std::function<uint32_t()> getAdapterCount;
    std::function<uint32_t(AdapterRequest&)> sendRequest;
    int32_t adapterCount = 0;
    // The retry prompt's title (empty: the message box's own) and the wait for a request.
    std::string caption;
    uint32_t adapterWaitMs = 60000;

private:
    void ScanAdapters();
    bool SendAdapterCommand(const uint8_t* cdb, size_t cdbLength, void* data, uint32_t length);

    ChainedList<ScsiDrive> drives_;
    ScsiDrive* currentDrive_ = nullptr;
    ScsiDrive* lastReadDrive_ = nullptr;
    std::unique_ptr<os::ScsiTransport> transport_;
    DeviceLister lister_;
    TransportOpener opener_;
};
