#include "importers/dls/DlsSampleFile.h"

#include <algorithm>
#include <cstring>

#include "importers/dls/DlsReader.h"
#include "importers/records/ImportRecords.h"

namespace {

constexpr int32_t kDlsSampleFileKind = 3;

// Stored bytes of one frame of a compressed mode; 0 for the plain mode and unknown ones.
uint32_t StoredFrameBytes(uint32_t mode)
{
    switch (mode) {
    case 0x0001:
    case 0x0100: return 3;
    case 0x0101: return 2;
    default: return 0;
    }
}

// Decoded bytes to stored bytes in a block of this mode (truncating toward zero).
int64_t DecodedToStored(uint32_t mode, int64_t decoded)
{
    switch (mode) {
    case 0x0000: return decoded;
    case 0x0001:
    case 0x0100: return decoded * 3 / 4;
    case 0x0101: return decoded / 2;
    default: return 0;
    }
}

// One delta of a predictor: the step moves by the delta, the value by the step. The values wrap
// as 32-bit numbers; the output is their low 16 bits.
int16_t ApplyDelta(int32_t& value, int32_t& step, uint8_t delta)
{
    step = int32_t(uint32_t(step) - uint32_t(int32_t(int8_t(delta))));
    value = int32_t(uint32_t(value) - uint32_t(step));
    return int16_t(uint16_t(uint32_t(value)));
}

void PutSample(uint8_t* out, int16_t sample)
{
    out[0] = uint8_t(uint16_t(sample));
    out[1] = uint8_t(uint16_t(sample) >> 8);
}

}  // namespace

DlsSampleFile::DlsSampleFile(DlsReader* owner) : DiskFile(kDlsSampleFileKind), reader(owner) {}

int DlsSampleFile::Open(const ContentPath& location, bool forWrite, bool create, bool randomAccess,
                        uint32_t)
{
    selectedWave = -1;
    refusedVersion = 0;
    currentBlock = -1;
    if (forWrite || create || randomAccess)
        return kFileNotSupported;
    ContentPath container;
    char folder = 0;
    HeapString waveName;
    HeapString instrumentName;
    int32_t waveIndex = -1;
    int32_t instrumentIndex = -1;
    if (reader == nullptr ||
        !location.ParseGigaLocation(container, folder, waveName, instrumentName, waveIndex,
                                    instrumentIndex))
        return 2;
    if (folder != 's')
        return kFileNotSupported;
    const int32_t parse = reader->Parse(container);
    if (parse == kDlsLaterGigaVersion)
        refusedVersion = reader->GetCollection()->fileVersion;
    if (parse != kDlsParsed && parse != kDlsStoppedAtUnknownId)
        return 2;
    const DlsCollection& model = *reader->GetCollection();
    const int32_t waveCount =
        model.waves ? std::min<int32_t>(model.currentWave + 1, int32_t(model.waves->size())) : 0;
    const auto sameName = [&](int32_t i) {
        const char* a = (*model.waves)[size_t(i)].name.GetText();
        const char* b = waveName.GetText();
        return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
    };
    if (waveIndex < 0) {
        for (int32_t i = 0; i < waveCount && waveIndex < 0; ++i) {
            if (sameName(i))
                waveIndex = i;
        }
    }
    if (waveIndex < 0 || waveIndex >= waveCount || !sameName(waveIndex))
        return 2;
    if (!reader->SelectWave(waveIndex))
        return 2;
    const int opened = DiskFile::Open(container, false, false, false, FourCC("XXXX"));
    if (opened != kFileOk)
        return opened;
    selectedWave = waveIndex;
    channels = (*model.waves)[size_t(waveIndex)].channels;
    position = 0;
    pendingState = 0;
    currentBlockStart = 0;
    LocateBlock();
    return kFileOk;
}

int64_t DlsSampleFile::Tell() { return position; }

int DlsSampleFile::Close()
{
    selectedWave = -1;
    currentBlock = -1;
    pendingState = 0;
    return DiskFile::Close();
}

uint32_t DlsSampleFile::Write(const void*, uint32_t) { return kFileNotSupported; }

bool DlsSampleFile::LocateBlock()
{
    bufferPosition = bufferLength = 0;
    if (reader == nullptr || selectedWave < 0 || reader->GetSelectedWave() != selectedWave)
        return false;
    const std::vector<DlsWaveBlock>& blocks = reader->GetBlocks();
    // Positions only grow while reading: search on from the current block when it can.
    int32_t index = 0;
    uint64_t start = 0;
    if (currentBlock >= 0 && size_t(currentBlock) < blocks.size() && position >= currentBlockStart) {
        index = currentBlock;
        start = currentBlockStart;
    }
    for (; size_t(index) < blocks.size(); start += blocks[size_t(index)].size, ++index) {
        const DlsWaveBlock& block = blocks[size_t(index)];
        currentBlock = index;
        currentBlockStart = uint32_t(start);
        leftValue = block.leftValue;
        leftStep = block.leftStep;
        rightValue = block.rightValue;
        rightStep = block.rightStep;
        if (start + block.size <= position)
            continue;
        blockRemaining = uint32_t(start + block.size - position);
        uint32_t skip = uint32_t(position - start);
        const uint32_t frameBytes = StoredFrameBytes(block.mode);
        if (frameBytes == 0) {
            DiskFile::Seek(int64_t(block.fileOffset) + skip, false);
            return true;
        }
        // Replay the deltas before the position, so the predictors are where reading left them.
        DiskFile::Seek(block.fileOffset, false);
        while (skip > 0) {
            uint8_t stored[8192];
            const uint32_t want = std::min<uint32_t>(skip, sizeof stored);
            const uint32_t got = DiskFile::Read(stored, want, 0);
            for (uint32_t i = 0; i + frameBytes <= got; i += frameBytes) {
                int16_t left = 0;
                int16_t right = 0;
                DecodeFrame(block.mode, stored + i, left, right);
            }
            if (got < want)
                break;
            skip -= got;
        }
        return true;
    }
    return false;
}

uint32_t DlsSampleFile::ReadStored(uint8_t* destination, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        if (bufferPosition == bufferLength) {
            bufferPosition = 0;
            bufferLength = DiskFile::Read(buffer.data(), uint32_t(buffer.size()), 0);
            if (bufferLength == 0)
                break;
        }
        const uint32_t n = std::min(count - done, bufferLength - bufferPosition);
        std::memcpy(destination + done, buffer.data() + bufferPosition, n);
        bufferPosition += n;
        done += n;
    }
    return done;
}

void DlsSampleFile::DecodeFrame(uint32_t mode, const uint8_t* stored, int16_t& left, int16_t& right)
{
    switch (mode) {
    case 0x0001:
        left = ApplyDelta(leftValue, leftStep, stored[0]);
        right = int16_t(LoadLe16(stored + 1));
        break;
    case 0x0100:
        left = int16_t(LoadLe16(stored));
        right = ApplyDelta(rightValue, rightStep, stored[2]);
        break;
    default:
        left = ApplyDelta(leftValue, leftStep, stored[0]);
        right = ApplyDelta(rightValue, rightStep, stored[1]);
        break;
    }
}

uint32_t DlsSampleFile::Read(void* destination, uint32_t count, int flag)
{
    if (flag != 0 || currentBlock < 0 || selectedWave < 0 ||
        reader->GetSelectedWave() != selectedWave)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t delivered = 0;
    if (pendingState == 1 && count >= 2) {
        PutSample(out, pendingSample);
        pendingState = 0;
        delivered = 2;
    }
    const std::vector<DlsWaveBlock>& blocks = reader->GetBlocks();
    while (delivered < count && blockRemaining > 0) {
        const DlsWaveBlock& block = blocks[size_t(currentBlock)];
        const uint32_t remaining = count - delivered;
        const uint32_t frameBytes = StoredFrameBytes(block.mode);
        if (block.mode == 0x0000) {
            const uint32_t want = std::min(remaining, blockRemaining);
            const uint32_t got = ReadStored(out + delivered, want);
            position += got;
            blockRemaining -= got;
            delivered += got;
            if (got < want)
                return delivered;
        } else if (frameBytes != 0) {
            uint32_t frames = std::min(remaining / 4, blockRemaining / frameBytes);
            const bool half = frames == 0 && remaining >= 2 && blockRemaining >= frameBytes;
            if (half)
                frames = 1;
            for (uint32_t f = 0; f < frames; ++f) {
                uint8_t stored[3];
                if (ReadStored(stored, frameBytes) < frameBytes)
                    return delivered;
                int16_t left = 0;
                int16_t right = 0;
                DecodeFrame(block.mode, stored, left, right);
                position += frameBytes;
                blockRemaining -= frameBytes;
                PutSample(out + delivered, left);
                if (half) {
                    // The request ends inside the frame: its right sample waits.
                    pendingSample = right;
                    pendingState = 1;
                    delivered += 2;
                } else {
                    PutSample(out + delivered + 2, right);
                    delivered += 4;
                }
            }
            if (frames == 0 && blockRemaining >= frameBytes)
                break;  // fewer than 2 bytes asked
            if (blockRemaining < frameBytes) {
                // Stored bytes that make no whole frame end the block.
                position += blockRemaining;
                blockRemaining = 0;
            }
        } else {
            return delivered;  // no block index holds an unknown mode
        }
        if (blockRemaining == 0 && !LocateBlock())
            break;
    }
    return delivered;
}

int DlsSampleFile::Seek(int64_t offset, bool relative)
{
    if (currentBlock < 0 || selectedWave < 0 || reader->GetSelectedWave() != selectedWave)
        return kFileSeekFailed;
    const std::vector<DlsWaveBlock>& blocks = reader->GetBlocks();
    int64_t target = 0;
    if (relative) {
        target = int64_t(position) + DecodedToStored(blocks[size_t(currentBlock)].mode, offset);
        target = std::max<int64_t>(target, 0);
    } else {
        if (offset < 0)
            return kFileSeekFailed;
        int64_t rest = offset;
        int64_t start = 0;
        size_t i = 0;
        for (; i < blocks.size(); ++i) {
            const int64_t decoded = int64_t(blocks[i].sampleCount) * 2;
            if (rest < decoded)
                break;
            rest -= decoded;
            start += blocks[i].size;
        }
        if (i == blocks.size() && rest > 0)
            return kFileSeekFailed;  // beyond the wave
        target = i == blocks.size() ? start : start + DecodedToStored(blocks[i].mode, rest);
    }
    position = uint32_t(std::min<int64_t>(target, UINT32_MAX));
    pendingState = 0;
    blockRemaining = 0;
    if (position < currentBlockStart)
        currentBlock = 0, currentBlockStart = 0;
    LocateBlock();
    return kFileOk;
}
