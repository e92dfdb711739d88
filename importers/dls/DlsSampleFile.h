#pragma once

// The stream through which a sample stored in a Giga file is read: opened with the sample's Giga
// location, it finds the wave through the pool's DlsReader and delivers the wave's data. A plain
// wave comes out as stored; the compressed block modes are decoded to interleaved 16-bit
// little-endian stereo samples. Requests may have any size.

#include <array>
#include <cstdint>

#include "platform/files/DiskFile.h"

class DlsReader;

class DlsSampleFile : public DiskFile
{
public:
    // The reader is the pool's, not owned; it must keep the same file parsed and wave selected
    // while this stream is read.
    explicit DlsSampleFile(DlsReader* reader);

    // 0; 9 for writing, creating, random access or a location outside the sample folder; 2 when
    // the location, the container or the wave cannot be resolved (a name that differs from the
    // wave at the given index included; a container of the later Giga layout sets
    // GetRefusedVersion); else the container file's own open result.
    int Open(const ContentPath& location, bool forWrite, bool create, bool randomAccess,
             uint32_t typeCode) override;
    // The read position in stored bytes of the wave's blocks.
    int64_t Tell() override;
    // Relative: by decoded bytes, converted with the current block's mode. Absolute: to that
    // decoded byte offset of the wave; 4 (position unchanged) for an offset outside the wave.
    int Seek(int64_t offset, bool relative) override;
    int Close() override;
    // Decoded bytes delivered; fewer at the end of the wave or on a short read of the file. A
    // request that ends after the left sample of a compressed frame keeps the right one for the
    // next request. A non-zero flag is not supported: 0.
    uint32_t Read(void* buffer, uint32_t count, int flag) override;
    uint32_t Write(const void* buffer, uint32_t count) override;

    int32_t GetSelectedWave() const { return selectedWave; }
    // The version of the container of the later Giga layout that the last open refused; 0 when
    // it refused none.
    uint16_t GetRefusedVersion() const { return refusedVersion; }

private:
    // Finds the block holding position, loads its start values and replays the block's deltas up
    // to the position. False at or after the end of the wave.
    bool LocateBlock();
    // Stored bytes from the file through the read buffer; the bytes that arrived.
    uint32_t ReadStored(uint8_t* destination, uint32_t count);
    // Decodes one stored frame of a compressed block into two samples.
    void DecodeFrame(uint32_t mode, const uint8_t* stored, int16_t& left, int16_t& right);

    DlsReader* reader;
    int32_t selectedWave = -1;
    uint16_t refusedVersion = 0;
    uint32_t position = 0;
    uint32_t blockRemaining = 0;
    uint32_t channels = 0;
    uint8_t pendingState = 0;  // 1: pendingSample waits for the next request
    int16_t pendingSample = 0;
    int32_t leftValue = 0;
    int32_t leftStep = 0;
    int32_t rightValue = 0;
    int32_t rightStep = 0;
    int32_t currentBlock = -1;       // index into the reader's blocks
    uint32_t currentBlockStart = 0;  // stored bytes before the current block

    std::array<uint8_t, 8192> buffer = {};
    uint32_t bufferPosition = 0;
    uint32_t bufferLength = 0;
};
