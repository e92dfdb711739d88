#pragma once

// The EXS instrument file: records found by a four-byte magic in either byte order (a file whose
// first byte is 0 is big-endian). The reader takes clipped copies of the records out of the file
// image and turns their numbers into host order; the fields are read by name from the copies.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ContentPath;
class MemoryBlock;

// The decoded parameter record: one value per id (0..95), 0 for an id that does not occur.
struct ExsParameters
{
    static constexpr int kIds = 96;
    int16_t value[kIds] = {};

    int32_t operator()(int id) const { return id >= 0 && id < kIds ? value[id] : 0; }
};

// A record copy: its bytes in host order after the swap of a big-endian file.
template <int Size>
struct ExsRecord
{
    static constexpr int kSize = Size;
    uint8_t raw[Size] = {};

    int32_t Word(int offset) const
    {
        int32_t v;
        std::memcpy(&v, raw + offset, 4);
        return v;
    }
    int8_t Signed(int offset) const { return int8_t(raw[offset]); }
    uint8_t Byte(int offset) const { return raw[offset]; }
    bool operator==(const ExsRecord&) const = default;
};

struct ExsInstrumentRecord : ExsRecord<108>
{
    int32_t zoneCount() const { return Word(72); }
    int32_t groupCount() const { return Word(76); }
    int32_t sampleCount() const { return Word(80); }
    int32_t parameterRecordCount() const { return Word(84); }
};

struct ExsZoneRecord : ExsRecord<180>
{
    uint8_t flags() const { return Byte(68); }
    uint8_t rootKey() const { return Byte(69); }
    int8_t fineTune() const { return Signed(70); }
    int8_t pan() const { return Signed(71); }
    int8_t volume() const { return Signed(72); }
    uint8_t lowKey() const { return Byte(74); }
    uint8_t highKey() const { return Byte(75); }
    uint8_t lowVelocity() const { return Byte(77); }
    uint8_t highVelocity() const { return Byte(78); }
    int32_t sampleStart() const { return Word(80); }
    int32_t sampleEnd() const { return Word(84); }
    int32_t loopStart() const { return Word(88); }
    int32_t loopEnd() const { return Word(92); }
    int32_t loopCrossfade() const { return Word(96); }
    int8_t loopOn() const { return Signed(101); }
    int8_t coarseTune() const { return Signed(148); }
    int32_t groupIndex() const { return Word(156); }
    int32_t sampleIndex() const { return Word(160); }
};

struct ExsGroupRecord : ExsRecord<156>
{
    int8_t volume() const { return Signed(68); }
    int8_t pan() const { return Signed(69); }
    int8_t polyphony() const { return Signed(70); }
    uint8_t lowVelocity() const { return Byte(73); }
    uint8_t highVelocity() const { return Byte(74); }
};

struct ExsSampleRecord : ExsRecord<420>
{
    static constexpr int kFileNameOffset = 4, kFileNameSize = 64;
    static constexpr int kFolderOffset = 148, kFolderSize = 260;
    int32_t sampleRate() const { return Word(76); }
    // The texts end at their first zero byte or at their field's end.
    std::string fileName() const { return Text(kFileNameOffset, kFileNameSize); }
    std::string folder() const { return Text(kFolderOffset, kFolderSize); }

private:
    std::string Text(int offset, int size) const
    {
        const char* start = reinterpret_cast<const char*>(raw + offset);
        return std::string(start, strnlen(start, size_t(size)));
    }
};

template <class Record>
using ExsRecordList = std::vector<Record>;

struct ExsFile
{
    uint8_t chunkHeader[16] = {};
    bool bigEndian = false;
    ExsInstrumentRecord instrument;
    ExsRecordList<ExsZoneRecord> zones;
    ExsRecordList<ExsGroupRecord> groups;
    ExsRecordList<ExsSampleRecord> samples;
    bool hasParameters = false;
    ExsParameters parameters;
};

// The most records of one kind a file may hold; a larger count refuses the file.
constexpr int32_t kMaxExsRecords = 65536;

// Clipped, zero-filling copies of one record at a byte offset of the image (nothing beyond the
// image is read), and the reversal of a record's 32-bit words read from a big-endian file.
void CopyExsInstrumentRecord(ExsInstrumentRecord& record, const MemoryBlock& image, int32_t position);
void CopyExsZoneRecord(ExsZoneRecord& record, const MemoryBlock& image, int32_t position);
void CopyExsGroupRecord(ExsGroupRecord& record, const MemoryBlock& image, int32_t position);
void CopyExsSampleRecord(ExsSampleRecord& record, const MemoryBlock& image, int32_t position);
void SwapExsInstrumentRecord(ExsInstrumentRecord& record);
void SwapExsZoneRecord(ExsZoneRecord& record);
void SwapExsGroupRecord(ExsGroupRecord& record);
void SwapExsSampleRecord(ExsSampleRecord& record);
void SwapExsParameters(int16_t* values, int32_t count);

// The position of the next magic (its four bytes as given) from position + 4 on, among the
// positions whose bytes lie before the image's last four; -1 when there is none.
int32_t FindExsMagic(const MemoryBlock& image, int32_t position, const uint8_t magic[4]);

// Keeps the value of every id the import uses; a later pair of an id replaces an earlier one.
void DecodeExsParameters(const uint8_t* ids, const int16_t* values, int32_t count, ExsParameters& parameters);

// Reads the file: 0 read, 8 not a readable EXS file (a required magic is missing, or a count
// above kMaxExsRecords), 10 the file cannot be opened or read whole (or is empty).
int32_t ReadExsFile(const ContentPath& location, ExsFile& file);
// The same on a file image already in memory.
int32_t ReadExsImage(const MemoryBlock& image, ExsFile& file);
