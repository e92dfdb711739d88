#pragma once

// SampleCell instrument and bank files: a FORM or RIFF chunk container in one of four byte-order
// variants, read whole into an image and walked chunk by chunk into lists of fixed-size records.
// Records are kept as their bytes in little-endian order (big-endian fields are reversed after
// the copy) and read through the ImportRecord accessors by byte offset.

#include <cstdint>
#include <vector>

#include "importers/records/ImportRecords.h"
#include "platform/memory/MemoryBlock.h"

class ContentPath;

// The chunk identifiers and form types as big-endian numbers of their characters.
constexpr uint32_t FourCc(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// How a file stores its numbers: fields big-endian (swap), identifiers as big-endian numbers.
struct SampleCellByteOrder
{
    int32_t variant = 0; // 1..4, 0 when the header matches none
    bool swap = false;
    bool bigIdentifiers = false;
};

// The variant of the 12-byte header at the start of the image, for a form type accepted by
// isFormType: 1 FORM with reversed words, 2 FORM, 3 RIFF, 4 RIFF with reversed words.
SampleCellByteOrder SampleCellVariant(const MemoryBlock& image, bool (*isFormType)(uint32_t));
bool IsSampleCellInstrumentForm(uint32_t formType);
bool IsSampleCellBankForm(uint32_t formType);

// The header tests on a 12-byte copy whose words are taken little-endian, for a form type accepted
// by isFormType; the RIFF test reverses the three words, tests them and reverses them back.
bool IsSampleCellFormHeader(const uint8_t (&header)[12], bool (*isFormType)(uint32_t));
bool IsSampleCellRiffHeader(uint8_t (&header)[12], bool (*isFormType)(uint32_t));

using SampleCellSlot = ImportRecord<64>;       // a 'KeyS' sample slot
using SampleCellEnvelope = ImportRecord<16>;   // an 'EnvP' record: eight 16-bit fields
using SampleCellLfo = ImportRecord<8>;         // an 'LFOP' record: four 16-bit fields
using SampleCellModulation = ImportRecord<8>;  // a 'ModP' record: four 16-bit fields
using SampleCellTracking = ImportRecord<20>;   // a 'TrkP' record: ten 16-bit fields
using SampleCellRamp = ImportRecord<2>;        // a 'Ramp' record
using SampleCellGeneral = ImportRecord<68>;    // the 'GenP' chunk: head, thirty 16-bit fields
using SampleCellLayer = ImportRecord<18>;      // a layer of a key entry

// Signed fields of a record.
template <std::size_t N>
int16_t S16(const ImportRecord<N>& r, std::size_t offset)
{
    return int16_t(r.U16(offset));
}
template <std::size_t N>
int32_t S32(const ImportRecord<N>& r, std::size_t offset)
{
    return int32_t(r.U32(offset));
}

struct SampleCellKeyEntry
{
    ImportRecord<6> head; // high key at 0, layer count at 4
    std::vector<SampleCellLayer> layers;
};

// The instrument as read: records of every chunk the import uses, and which chunks were there.
struct SampleCellInstrumentFile
{
    SampleCellByteOrder order;
    bool hasFila = false;
    bool hasFilp = false;
    bool hasFpth = false;
    bool hasGenP = false;
    SampleCellGeneral general;
    std::vector<ImportRecord68> files; // 'FILP' entries
    std::vector<HeapString> paths;     // 'FPTH' strings
    std::vector<SampleCellSlot> slots;
    std::vector<SampleCellKeyEntry> keys;
    std::vector<SampleCellEnvelope> envelopes;
    std::vector<SampleCellLfo> lfos;
    std::vector<SampleCellModulation> modulations;
    std::vector<SampleCellTracking> tracking;
    std::vector<SampleCellRamp> ramps;
};

// The bank as read: its instrument entries (nine 16-bit fields) and the files that hold them.
struct SampleCellBankFile
{
    SampleCellByteOrder order;
    bool hasFila = false;
    bool hasFilp = false;
    bool hasFpth = false;
    std::vector<ImportRecord18> instruments;
    std::vector<ImportRecord68> files;
    std::vector<HeapString> paths;
};

// The whole file into a zero-filled image: 0, or 10 when it cannot be opened, is empty or
// larger than 2 GiB, or is not read whole.
int32_t ReadSampleCellImage(const ContentPath& location, MemoryBlock& image);

// Parse an image. 0 read (hasFila set when the walk met 'FILA' and stopped there), 8 no header
// variant matches. The walk ends at the image end, at a head the image cuts, and at a size that
// does not move it forward or points beyond the image; lists stop where the image ends.
int32_t ParseSampleCellInstrument(const MemoryBlock& image, SampleCellInstrumentFile& file);
int32_t ParseSampleCellBank(const MemoryBlock& image, SampleCellBankFile& file);

// The key entries of a 'KeyP' body: each a 6-byte head followed by its 18-byte layers. Entries
// and layers stop at the image end; at most kMaxImportListEntries of each.
void ReadKeyEntries(const MemoryBlock& image, int64_t position, int32_t count, bool swap,
                    std::vector<SampleCellKeyEntry>& entries);
