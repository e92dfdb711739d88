#pragma once

#include "stream/TAudioFile.h"

#include <string>
#include <vector>

// AIFF in one fixed layout, every value big-endian (N = data bytes):
//   0 "FORM" u32 100 + N, 8 "AIFF", 12 "COMM" u32 18 + common record,
//   38 "MARK" u32 18 + two markers, 64 "INST" u32 20 + instrument record,
//   92 "SSND" u32 N + 8, 100 u32 offset 0, u32 block size 0, 108 the samples.
class TAIFFFormChunk : public TFileChunk
{
public:
    TAIFFFormChunk() { SetSize(4); }
    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("FORM"); }
    int32_t GetByteOrder() const override { return kFileByteOrderBigEndian; }
};

class TAIFFCommonChunk : public TFileChunk
{
public:
    TAIFFCommonChunk(int32_t channels, int32_t frames, int32_t bits, double rate);
    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("COMM"); }
    virtual uint32_t GetFixedSize() const { return 18; }

    void SetFields(int32_t channels, int32_t frames, int32_t bits, double rate);
    int32_t GetChannels() const { return m_channels; }
    int32_t GetFrames() const { return m_frames; }

    // The 80-bit IEEE 754 extended form of value, most significant byte first: sign, 15-bit
    // exponent biased by 16383, 64-bit mantissa with its integer bit. Exact for every finite
    // double; 0 gives ten zero bytes.
    static void DoubleToExtended(double value, uint8_t out[10]);

private:
    int32_t m_channels;
    int32_t m_frames;
    int32_t m_bits;
    double m_rate;
};

class TAIFFMarkerChunk : public TFileChunk
{
public:
    struct Marker
    {
        uint16_t id;
        uint32_t position;
        std::string name;
    };

    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("MARK"); }
    // Count, then per marker id, position and the name as a Pascal string padded to even length.
    virtual void RecomputeSize();

    void AddMarker(uint16_t id, uint32_t position, const std::string& name = std::string());
    const std::vector<Marker>& GetMarkers() const { return m_markers; }

private:
    std::vector<Marker> m_markers;
};

class TAIFFInstrumentChunk : public TFileChunk
{
public:
    TAIFFInstrumentChunk(int32_t rootKey, int32_t loopOn, int32_t alternating);
    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("INST"); }

private:
    int32_t m_rootKey;
    int32_t m_loopOn;
    int32_t m_alternating;
};

// Offset and block size, then the samples, which stay in the file.
class TAIFFDataChunk : public TLargeFileChunk
{
public:
    void WriteBody(TFile& file) override;
    TStr GetId() const override { return TStr("SSND"); }
    virtual uint32_t GetOffset() const { return 0; }
    virtual uint32_t GetBlockSize() const { return 0; }
};

class TAIFFFile : public TChunkedAudioFile
{
public:
    int64_t GetDataOffset() override;
    void BuildChunkTree() override;
    int32_t FinishWrite() override;

private:
    TAIFFDataChunk* DataChunk() const;
    TAIFFCommonChunk* CommonChunk() const;
    uint32_t SoundBytes() const;
};
