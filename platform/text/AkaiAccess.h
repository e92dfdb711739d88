#pragma once

#include <cstddef>
#include <cstdint>

// The AKAI access layer: the CD-ROM and SCSI reader of AKAI sample discs that the AKAI importer
// installs. Content paths call it to name and resolve AKAI locations. Until a reader is installed
// the free functions below answer as a layer with no drive would.
//
// Result codes: 0 success; 5 an index out of range; 6 no sample of that name; 7 the layer's lists
// lacked an element they counted; 8 no drive selected; 9 drive not ready; 13 a sample could not be
// read; 14 a program file could not be read. A pending error of an earlier background drive scan is
// reported once by whichever call comes next.

// The heads of the layer's records. The AKAI importer derives its full records from them; the
// content path only reads and writes the fields declared here. The installed layer fills whole
// records: every caller that has the layer read a volume, sample or program passes the full
// record (AkaiVolumeInfo, AkaiSampleInfo, AkaiProgramInfo), never a bare head.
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

// A volume as the layer reads it.
struct AkaiVolumeInfo : AkaiVolumeRecord
{
    char name[16] = {};
    int32_t sampleCount = 0;
    int32_t programCount = 0;
    int32_t totalLength = 0;
};

// A sample's header as the layer reads it; `first` and `second` are its partition and volume.
struct AkaiSampleInfo : AkaiSampleRecord
{
    uint8_t rootKey = 0;
    int32_t frameCount = 0;
    int32_t startMarker = 0;
    int32_t endMarker = 0;
    // 1 to 4 for the sample's loop modes 0 to 3; another mode leaves the caller's value.
    int32_t playbackMode = 0;
    int32_t loopStart = 0;
    int32_t loopLength = 0;
    int32_t headerRate = 0;
    int32_t sampleRate = 0;
    int8_t fineTune = 0;
    int8_t semitoneTune = 0;
};

// One loop of a sample (callers give room for 8).
struct AkaiLoop
{
    int32_t start = 0;
    int32_t length = 0;
    uint16_t time = 0;
};

// The pitch ratio of a sample's tuning: semitones and fine steps of 1/2.54 cent (cents truncated
// toward zero), fine always a signed byte.
double AkaiTuneToRatio(int8_t semitones, int8_t fine);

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
    // The sample named in the record, at the record's partition and volume: its loops (count
    // 0 to 8), and its 16-bit data from byteOffset bytes after the start marker. byteCount (may
    // be null for all the rest) is clipped to the data and written back before the read. These
    // answer 8 unless a layer implements them.
    virtual int32_t GetSampleLoops(const AkaiSampleInfo* sample, int32_t* count, AkaiLoop* loops);
    virtual int32_t ReadSampleData(const AkaiSampleInfo* sample, void* buffer, int32_t byteOffset,
                                   int32_t* byteCount);
};

// The installed layer, or nullptr. The AKAI importer installs it once at start-up and removes it
// at shut-down; tests install fakes.
void SetAkaiAccess(AkaiAccess* access);
AkaiAccess* GetAkaiAccess();

// The operations as the rest of the library calls them. With no layer installed: AkaiFindDrive
// gives -1; AkaiGetDriveName gives 0 and an empty name for index -1, else 5; AkaiSelectDrive
// gives 5; the others give 8 (no drive selected).
int32_t AkaiFindDrive(const char* driveName);
int32_t AkaiGetDriveName(char* target, size_t targetSize, int32_t driveIndex);
int32_t AkaiSelectDrive(int32_t driveIndex);
int32_t AkaiGetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record);
int32_t AkaiGetSampleInfo(const AkaiVolumeRecord* volume, const char* sampleName, AkaiSampleRecord* record);
int32_t AkaiReadProgram(const AkaiVolumeRecord* volume, const char* programName, AkaiProgramRecord* record);
int32_t AkaiGetSampleLoops(const AkaiSampleInfo* sample, int32_t* count, AkaiLoop* loops);
int32_t AkaiReadSampleData(const AkaiSampleInfo* sample, void* buffer, int32_t byteOffset, int32_t* byteCount);
