#pragma once

// Reads a Giga instrument file (RIFF form "DLS " with the Giga extension chunks) into a
// DlsCollection, and builds the block index of one of its waves on request.
//
// The walk reads the file as one flat sequence of items: every id is looked up in the hook table
// and its hook reads exactly the fields it knows. Lists are entered, not skipped, and each list
// type sets up the model for what follows. A hook whose target record is missing (damaged or
// reordered files) still reads its fields, so the walk stays aligned, but stores nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "importers/dls/DlsCollection.h"
#include "platform/text/ContentPath.h"
#include "samples/ContainerReaders.h"

class DlsFileCursor;

// Parse results.
enum DlsParseResult : int32_t {
    kDlsParsed = 0,
    kDlsCannotOpen = 1,
    kDlsStoppedAtUnknownId = 2,  // the model holds everything read before the id
    kDlsNotGiga = 3,             // an item of the fixed prefix is missing
    // A Giga file of the later layout (eight dimensions, 256 dimension regions a region), which
    // this reader does not read; DlsCollection::fileVersion names its version. Told by a
    // dimension table of that layout, or by a "vers" of 3 or later in a file with a dimension
    // table or one whose walk stops early (cut, or an id the older layout does not have).
    kDlsLaterGigaVersion = 4,
};

class DlsReader : public GigaWaveReader
{
public:
    DlsReader();
    ~DlsReader() override;
    DlsReader(const DlsReader&) = delete;
    DlsReader& operator=(const DlsReader&) = delete;

    // Parses the file into the collection. The same path (case aside) whose file still has the
    // size and modification time of the last parse answers from the cache without reading.
    int32_t Parse(const ContentPath& path);
    // Builds the block index of a wave of the last parsed file. False when no file was parsed,
    // the file cannot be opened, the index is outside the waves, or the wave's blocks are not
    // readable (an unknown block header, or a compressed wave that is not 16-bit stereo).
    bool SelectWave(int32_t wave);
    // Frames of a wave: data size / block align for a plain wave, decoded samples / 2 for a
    // compressed one; 0 when the wave cannot be selected or has no channels.
    uint32_t GetWaveFrameCount(int32_t wave) override;

    // The sample pool's access (DlsWaveAccess.cpp): a DlsSampleFile bound to this reader, the
    // wave it opened, and a wave's format from the last parse.
    std::unique_ptr<Stream> MakeWaveFile() override;
    int32_t OpenedWave(const Stream& file) const override;
    bool GetWaveFormat(int32_t wave, GigaWaveFormat& format) override;
    uint16_t RefusedVersion(const Stream& file) const override;

    bool IsParsed() const { return parsed; }
    // The model of the last parse; null before the first one. Valid until another path is parsed.
    const DlsCollection* GetCollection() const { return collection.get(); }
    const std::vector<DlsWaveBlock>& GetBlocks() const { return blocks; }
    int32_t GetSelectedWave() const { return selectedWave; }
    const ContentPath& GetPath() const { return path; }
    // How many times a file was walked (cache misses); for tests and diagnostics.
    uint32_t GetWalkCount() const { return walkCount; }

private:
    using Hook = void (DlsReader::*)();
    struct HookRow {
        char id[5];
        const char* description;
        Hook hook;
    };
    static const HookRow kChunkHooks[];

    int32_t Walk(DlsFileCursor& cursor);
    // The result of a walk that stopped at an unknown id or the file's end.
    int32_t StoppedEarly() const;
    bool ReadPrefix();
    bool ExpectId(const char* id, const char* diagnostic);

    // Reading primitives: each throws (inside the walk) when fewer bytes arrive than asked, so a
    // value left over from an earlier read is never stored.
    uint32_t ReadU32();
    uint16_t ReadU16();
    int8_t ReadS8();
    // Clears the scratch buffer and reads n bytes into it (at most 1023; the rest is skipped).
    const uint8_t* ReadBytes(uint32_t n);
    void ReadExactly(void* buffer, uint32_t n);
    void ReadId(char id[4]);
    void Skip(int64_t n);
    void SeekTo(int64_t offset);
    void SkipChunk();
    // A RIFF pad byte after a chunk of odd size that was skipped by its size.
    void SkipPadByte(uint32_t chunkSize);

    // Entries of the instrument and region arrays: no more in all than the file has room for.
    uint32_t TakeListEntries(uint32_t count);
    // Bytes of the file after the read position.
    uint32_t BytesLeft() const;

    void ReadInfoTexts(int target);
    void ReadCollectionInfo() { ReadInfoTexts(0); }

    DlsInstrument* CurrentInstrument();
    DlsRegion* CurrentRegion();
    DlsWave* CurrentWave();
    GigaDimensionRegion* CurrentDimensionRegion(DlsRegion& region);

    // Standard hooks.
    void HookLins();
    void HookIns();
    void HookLrgn();
    void HookRgn();
    void HookWvpl();
    void HookWave();
    void HookVers();
    void HookColh();
    void HookList();
    void HookInfo() {}
    void HookDlid();
    void HookInsh();
    void HookRgnh();
    void HookWsmp();
    void HookWlnk();
    void HookPtbl();
    void HookFmt();
    void HookData();
    void HookSmpl();
    void HookSkip() { SkipChunk(); }
    void HookNone() {}
    // Giga hooks.
    void Hook3prg();
    void Hook3dnl();
    void HookLart();
    void Hook3gri();
    void Hook3gnl();
    void Hook3lnk();
    void Hook3ewa();
    void Hook3ddp();
    void Hook3ewg();
    void Hook3gnm();
    void Hook3gix();
    void HookEwav();

    bool parsed = false;
    bool laterVersion = false;  // the last parse met the later layout
    bool laterLayout = false;   // set by a hook: the walk stops there
    ContentPath path;
    int32_t selectedWave = -1;
    std::array<uint8_t, 1024> scratch = {};
    std::unique_ptr<DlsCollection> collection;
    std::vector<DlsWaveBlock> blocks;

    DlsFileCursor* cursor = nullptr;  // the open file while a walk or block index runs
    int64_t fileSize = 0;
    uint32_t fileTimeHigh = 0;
    uint32_t fileTimeLow = 0;
    uint32_t walkCount = 0;
    int64_t listEntryBudget = 0;
};

// 2^(value / (1200 * 65536)): seconds of a 16.16 absolute time-cents envelope time, or the factor
// of a 16.16 absolute pitch-cents LFO rate.
double DlsCentsToFactor(int32_t value);
// ln(1 + 2 * value / 127) * 10 / 17: the curve of a Giga filter cutoff (0 .. 127).
double GigaCutoffCurve(int32_t value);
