#pragma once

#include <cstdint>
#include <vector>

#include "importers/cdrom/ChainedList.h"
#include "importers/cdrom/ScsiDriveList.h"

// The disc format of AKAI samplers, read-only: partitions, volumes, file directories, sample
// headers and frames, programs with their keygroups. Blocks are 8192 bytes; numbers on the disc
// are little-endian and read byte by byte; names are 12 bytes in the samplers' character code.

constexpr uint32_t kAkaiBlockSize = 8192;

enum AkaiFileKind : int32_t {
    ProgramFile = 0,
    ExtendedProgramFile = 1,
    SampleFile = 2,
    ExtendedSampleFile = 3,
};

// The size of a file's header and keygroup records by its kind: 150, 192, 150, 180 bytes.
uint32_t AkaiRecordSize(AkaiFileKind kind);

// Converts `length` bytes of the samplers' character code in place; with trim a zero byte ends
// the text after its last non-blank. False when a byte has no character (it stays unchanged).
bool AkaiNameToAscii(uint8_t* text, size_t length, bool trim);
// A directory's type letter; an extended letter (plus 128) is replaced by the plain one.
bool ParseAkaiFileType(uint8_t& letter, bool& extended);

// The envelope times of AKAI parameters 0 to 99, in seconds.
long double AkaiAttackTime(int value);
long double AkaiDecayTime(int value);
long double AkaiReleaseTime(int value);

struct AkaiFileEntry {
    char name[13] = {};
    AkaiFileKind kind = ProgramFile;
    uint32_t size = 0;
    uint16_t startBlock = 0;
};

class AkaiBlockReader;

// Queries over a volume's file list by block number within the partition.
int32_t FindFileAtBlock(const ChainedList<AkaiFileEntry>& files, uint32_t block);
// The first block from `block` on (modulo 65536) that no file covers; false when every block
// number is covered.
bool NextFreeBlock(const ChainedList<AkaiFileEntry>& files, uint32_t block, uint32_t& freeBlock);
bool IsFileStartBlock(const ChainedList<AkaiFileEntry>& files, uint32_t block);

class AkaiBlockReader {
public:
    explicit AkaiBlockReader(ScsiDriveList& device) : device_(device) {}

    // Block b of the medium into BlockBuffer.
    bool ReadBlock(uint32_t block);
    // count blocks from `first` into the file buffer, 6 blocks per device read.
    bool ReadBlockRun(uint32_t first, uint32_t count);
    // A program file whose blocks continue behind other files' blocks.
    bool ReadFileBlocks(const ChainedList<AkaiFileEntry>& files, uint32_t first, uint32_t count,
                        uint32_t partitionStart);

    const uint8_t* BlockBuffer() const { return block_.data(); }
    const std::vector<uint8_t>& FileBuffer() const { return file_; }
    void ReleaseFileBuffer() { file_ = {}; }
    ScsiDriveList& Device() { return device_; }

private:
    ScsiDriveList& device_;
    std::vector<uint8_t> block_ = std::vector<uint8_t>(kAkaiBlockSize);
    std::vector<uint8_t> file_;
};

struct AkaiVolume {
    char name[13] = {};
    uint16_t directoryBlock = 0;
    uint32_t partitionStart = 0;
    AkaiBlockReader* reader = nullptr;
    ChainedList<AkaiFileEntry> files;

    bool ReadDirectory();
    // The file list, read from the disc while it is empty.
    const ChainedList<AkaiFileEntry>& GetFiles();
};

struct AkaiPartition {
    uint16_t startBlock = 0;
    uint16_t blockCount = 0;
    ChainedList<AkaiVolume> volumes;

    bool ReadVolumes(AkaiBlockReader& reader);
};

struct AkaiSampleLoop {
    uint32_t position = 0;
    uint16_t fineLength = 0;
    uint32_t length = 0;
    uint16_t time = 0;
};

struct AkaiSampleHeader {
    uint8_t rootKey = 0;
    char name[13] = {};
    uint32_t frameCount = 0;
    uint32_t startMarker = 0;
    uint32_t endMarker = 0;
    uint8_t loopCount = 0;
    uint8_t loopMode = 0;
    AkaiSampleLoop loops[8] = {};
    uint16_t headerRate = 0;
    uint8_t fineTune = 0;
    uint8_t semitoneTune = 0;
    uint32_t rateFlag = 0;

    void FindLoop(uint32_t& start, uint32_t& length) const;
};

// Fills the header from a sample file's first block; false for an invalid name or an end marker
// below the start marker.
bool ParseAkaiSampleHeader(AkaiSampleHeader& header, const uint8_t* block);

struct AkaiZone {
    char sampleName[13] = {};
    uint8_t parameters[8] = {};
    uint8_t byte132 = 0;
    uint8_t byte136 = 0;
    uint16_t word140 = 0;
};

struct AkaiKeygroup {
    uint8_t parameters[29] = {};
    AkaiZone zones[4];
    int32_t zoneCount = 0;
    uint8_t tail[3] = {};
};

struct AkaiProgramHeader {
    char name[13] = {};
    uint8_t parametersA[28] = {};
    uint8_t gap = 0;
    uint8_t parametersB[28] = {};
    ChainedList<AkaiKeygroup> keygroups;
};

bool ParseAkaiProgram(AkaiProgramHeader& program, const uint8_t* file, size_t fileSize, uint32_t recordSize);

// The reading context: the drive list, whose current drive is the medium, the partition tree
// read from it, and the sample header and program last loaded.
class AkaiContext {
public:
    AkaiContext();

    // A partition list of the current drive is available (read when missing or stale).
    bool Refresh();
    // 0 loaded; 1 nothing readable; 3 no sample of that name.
    int LoadSampleHeader(AkaiVolume& volume, uint16_t partitionStart, const char* name);
    // 0 read; 1 the volume lists no file; 3 no such sample, a marker outside the file, or a
    // failed read. The count is clipped to the sample's data and to its file.
    int ReadSampleFrames(AkaiVolume& volume, uint16_t partitionStart, const char* name, void* buffer,
                         uint32_t byteOffset, uint32_t* byteCount);
    bool LoadProgram(AkaiVolume& volume, uint16_t partitionStart, const char* name);

    ScsiDriveList drives;
    AkaiBlockReader reader{drives};
    ChainedList<AkaiPartition> partitions;
    AkaiSampleHeader sampleHeader;
    AkaiProgramHeader programHeader;

private:
    const AkaiFileEntry* LookUp(AkaiVolume& volume, const char* name, bool sample, bool& noFiles);
};

bool ReadAkaiPartitionTable(ChainedList<AkaiPartition>& partitions, AkaiBlockReader& reader);
