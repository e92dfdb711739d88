#pragma once

#include <cstddef>
#include <cstdint>

#include "importers/akai/AkaiDisk.h"
#include "platform/text/AkaiAccess.h"

// The AKAI access functions over the one reading context: drives, partitions, volumes, programs
// with keygroups and samples of the disc in the current drive, as flat records and result codes
// (see platform/text/AkaiAccess.h). Internal to the library.

struct AkaiDriveInfo {
    char vendor[32] = {};
    char product[32] = {};
    char revision[32] = {};
    int32_t adapter = 0;
    int32_t target = 0;
    int32_t lun = 0;
    uint8_t isDirectAccess = 0;
    char driveLetter = 0;
};

// `first` and `second` are the program's partition and volume.
struct AkaiProgramInfo : AkaiProgramRecord {
    char name[13] = {};
    // Program header bytes 15 to 42 (the last one the keygroup count) and 44 to 71.
    uint8_t params1[28] = {};
    uint8_t gap = 0;
    uint8_t params2[28] = {};
};

struct AkaiKeygroupZone {
    char sampleName[13] = {};
    uint8_t zoneParams[7] = {};
    int32_t playbackMode = 0;
    uint8_t zoneByte1 = 0;
    uint8_t zoneByte2 = 0;
    uint16_t zoneWord = 0;
};

struct AkaiKeygroupInfo {
    uint8_t params[29] = {};
    AkaiKeygroupZone zones[4];
    int32_t zoneCount = 0;
    uint8_t tail[3] = {};
};

void CopyAkaiProgramHeader(AkaiProgramInfo& out, const AkaiProgramHeader& program);
// Raises ChainedListExeption for an index the list does not hold.
void CopyAkaiKeygroup(AkaiKeygroupInfo& out, const ChainedList<AkaiKeygroup>& keygroups, int32_t index);

class AkaiAccessLayer : public AkaiAccess {
public:
    AkaiAccessLayer() = default;

    int32_t FindDrive(const char* driveName) override;
    int32_t GetDriveName(char* target, size_t targetSize, int32_t driveIndex) override;
    int32_t SelectDrive(int32_t driveIndex) override;
    int32_t GetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record) override;
    int32_t GetSampleInfo(const AkaiVolumeRecord* volume, const char* sampleName, AkaiSampleRecord* record) override;
    int32_t ReadProgram(const AkaiVolumeRecord* volume, const char* programName, AkaiProgramRecord* record) override;
    int32_t GetSampleLoops(const AkaiSampleInfo* sample, int32_t* count, AkaiLoop* loops) override;
    int32_t ReadSampleData(const AkaiSampleInfo* sample, void* buffer, int32_t byteOffset, int32_t* byteCount) override;

    int32_t GetDriveCount(int32_t* count);
    int32_t GetDriveInfo(int32_t index, AkaiDriveInfo* info);
    int32_t GetPartitionCount(int32_t* count);
    int32_t GetVolumeCount(int32_t partition, int32_t* count);
    int32_t GetProgramName(const AkaiVolumeInfo* volume, int32_t index, char* name, size_t nameSize);
    int32_t ReadKeygroup(const AkaiProgramInfo* program, int32_t index, AkaiKeygroupInfo* keygroup);

    AkaiContext& Context() { return context_; }
    // How often the drives were scanned (for tests: once at most).
    int32_t ScanCount() const { return scanCount_; }

private:
    template <typename Body>
    int32_t DriveCall(Body&& body);
    template <typename Body>
    int32_t DiskCall(Body&& body);
    // A disc-level call on the volume that a location record names.
    template <typename Record, typename Body>
    int32_t AtLocation(const Record* record, Body&& body);
    // The volume at a location's partition and volume fields (their low bytes); 0 or 5.
    int32_t Resolve(int32_t partitionField, int32_t volumeField, AkaiPartition*& partition, AkaiVolume*& volume);
    // The sample header of that name made current; 0, 6 or 13.
    int32_t LoadSample(const char (&sampleName)[13], AkaiPartition& partition, AkaiVolume& volume);

    AkaiContext context_;
    int32_t scanCount_ = 0;
};

// The functions beside the six of platform/text/AkaiAccess.h. They work on the installed
// AkaiAccessLayer; with none installed (or another layer) they answer as a layer without drives.
int32_t AkaiGetDriveCount(int32_t* count);
int32_t AkaiGetDriveInfo(int32_t index, AkaiDriveInfo* info);
int32_t AkaiGetPartitionCount(int32_t* count);
int32_t AkaiGetVolumeCount(int32_t partition, int32_t* count);
// Writes at most nameSize bytes, the terminator included.
int32_t AkaiGetProgramName(const AkaiVolumeInfo* volume, int32_t index, char* name, size_t nameSize);
int32_t AkaiReadKeygroup(const AkaiProgramInfo* program, int32_t index, AkaiKeygroupInfo* keygroup);

// The layer that library start-up installs (RegisterImporters) and shut-down removes.
void InstallAkaiAccessLayer();
void RemoveAkaiAccessLayer();
