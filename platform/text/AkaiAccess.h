#pragma once

#include <cstddef>
#include <cstdint>

// The AKAI access layer: the CD-ROM and SCSI reader of AKAI sample discs that the AKAI importer
// installs. Content paths call it to name and resolve AKAI locations. Until a reader is installed
// the free functions below answer as a layer with no drive would.
//
// Result codes: 0 success; 5 an index out of range; 8 no drive selected; 9 drive not ready;
// 14 a program file could not be read. A pending error of an earlier background drive scan is
// reported once by whichever call comes next.

// The heads of the layer's records. The AKAI importer derives its full records from them; the
// content path only reads and writes the fields declared here.
struct AkaiVolumeRecord
{
    // -1 in both means "no volume".
    int32_t partition = -1;
    int32_t volume = -1;
};

struct AkaiSampleRecord
{
    // Both hold -1 while the record is not filled; `second` is the one callers test.
    int32_t first = -1;
    int32_t second = -1;
    // Up to 12 characters of the sample's name, always terminated.
    char name[13] = {};
};

struct AkaiProgramRecord
{
    // Both hold -1 while the record is not filled; `second` is the one callers test.
    int32_t first = -1;
    int32_t second = -1;
};

class AkaiAccess
{
public:
    virtual ~AkaiAccess() = default;

    // driveName is "d" and a drive letter, or "s" and the SCSI vendor, product and revision texts
    // run together. Returns the drive's index, or -1.
    virtual int32_t FindDrive(const char* driveName) = 0;
    // Empties target, then writes the drive's name in the form FindDrive accepts ("d" and the
    // upper-cased letter, or "s" and the SCSI texts), never more than targetSize bytes with the
    // terminator. Index -1 leaves target empty and returns 0.
    virtual int32_t GetDriveName(char* target, size_t targetSize, int32_t driveIndex) = 0;
    virtual int32_t SelectDrive(int32_t driveIndex) = 0;
    // On success the record's partition and volume are set, followed by the volume's own data.
    virtual int32_t GetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record) = 0;
    virtual int32_t GetSampleInfo(const AkaiVolumeRecord* volume, const char* sampleName,
                                  AkaiSampleRecord* record) = 0;
    virtual int32_t ReadProgram(const AkaiVolumeRecord* volume, const char* programName,
                                AkaiProgramRecord* record) = 0;
};

// The installed layer, or nullptr. The AKAI importer installs it once at start-up and removes it
// at shut-down; tests install fakes.
void SetAkaiAccess(AkaiAccess* access);
AkaiAccess* GetAkaiAccess();

// The operations as the rest of the library calls them. With no layer installed: AkaiFindDrive
// gives -1; AkaiGetDriveName gives 0 and an empty name for index -1, else 5; AkaiSelectDrive
// gives 5; the other three give 8 (no drive selected).
int32_t AkaiFindDrive(const char* driveName);
int32_t AkaiGetDriveName(char* target, size_t targetSize, int32_t driveIndex);
int32_t AkaiSelectDrive(int32_t driveIndex);
int32_t AkaiGetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record);
int32_t AkaiGetSampleInfo(const AkaiVolumeRecord* volume, const char* sampleName, AkaiSampleRecord* record);
int32_t AkaiReadProgram(const AkaiVolumeRecord* volume, const char* programName, AkaiProgramRecord* record);
