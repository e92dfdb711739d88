#pragma once

#include "stream/TAudioFile.h"

// RIFF/WAVE in one fixed layout (N = data bytes):
//   0 "RIFF" u32 104 + N, 8 "WAVE", 12 "fmt " u32 16 + format record,
//   36 "smpl" u32 60 + sample record with one loop, 104 "data" u32 N, 112 the samples.
class TRIFFChunk : public TFileChunk
{
public:
    TRIFFChunk() { SetSize(4); }
    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("RIFF"); }
    int32_t GetByteOrder() const override { return kFileByteOrderLittleEndian; }
};

class TWAVFormatChunk : public TFileChunk
{
public:
    TWAVFormatChunk(int32_t channels, int32_t rate, int32_t bits);
    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("fmt "); }

private:
    int32_t m_channels;
    int32_t m_rate;
    int32_t m_bits;
};

class TWAVSampleChunk : public TFileChunk
{
public:
    TWAVSampleChunk(int32_t rootKey, int32_t loopStart, int32_t loopEnd, int32_t loopOn, int32_t alternating);
    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("smpl"); }

private:
    int32_t m_rootKey;
    int32_t m_loopStart;
    int32_t m_loopEnd;
    int32_t m_loopOn;
    int32_t m_alternating;
};

class TWAVDataChunk : public TLargeFileChunk
{
public:
    TStr GetId() const override { return TStr("data"); }
};

class TWAVFile : public TChunkedAudioFile
{
public:
    int64_t GetDataOffset() override;
    void BuildChunkTree() override;
    int32_t FinishWrite() override;

private:
    TFileChunk* DataChunk() const;
};
