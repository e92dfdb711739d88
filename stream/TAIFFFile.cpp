#include "stream/TAIFFFile.h"

#include <cmath>
#include <cstring>

void TAIFFFormChunk::WriteBody(TFile& file)
{
    file.RawWrite("AIFF", 4);
}

TAIFFCommonChunk::TAIFFCommonChunk(int32_t channels, int32_t frames, int32_t bits, double rate)
    : m_channels(channels), m_frames(frames), m_bits(bits), m_rate(rate)
{
    SetSize(GetFixedSize());
}

void TAIFFCommonChunk::SetFields(int32_t channels, int32_t frames, int32_t bits, double rate)
{
    m_channels = channels;
    m_frames = frames;
    m_bits = bits;
    m_rate = rate;
}

void TAIFFCommonChunk::WriteBody(TFile& file)
{
    file.WriteUInt16(static_cast<uint16_t>(m_channels));
    file.WriteUInt32(static_cast<uint32_t>(m_frames));
    file.WriteUInt16(static_cast<uint16_t>(m_bits));
    uint8_t rate[10];
    DoubleToExtended(m_rate, rate);
    file.RawWrite(rate, 10);
}

void TAIFFCommonChunk::DoubleToExtended(double value, uint8_t out[10])
{
    std::memset(out, 0, 10);
    uint16_t signAndExponent = std::signbit(value) ? 0x8000 : 0;
    uint64_t mantissa = 0;
    if (std::isnan(value)) {
        signAndExponent |= 0x7FFF;
        mantissa = 0xC000000000000000ull;
    } else if (std::isinf(value)) {
        signAndExponent |= 0x7FFF;
        mantissa = 0x8000000000000000ull;
    } else if (value != 0.0) {
        // frexp gives m in [0.5, 1) with value = m * 2^e, so the integer bit sits at 2^(e - 1);
        // m * 2^64 holds the 53 bits of m exactly and stays below 2^64.
        int exponent = 0;
        const double m = std::frexp(std::fabs(value), &exponent);
        mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
        signAndExponent |= static_cast<uint16_t>(exponent - 1 + 16383);
    } else {
        return; // 0 (and -0) as ten zero bytes
    }
    out[0] = static_cast<uint8_t>(signAndExponent >> 8);
    out[1] = static_cast<uint8_t>(signAndExponent);
    for (int i = 0; i < 8; ++i)
        out[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
}

void TAIFFMarkerChunk::AddMarker(uint16_t id, uint32_t position, const std::string& name)
{
    m_markers.push_back(Marker{id, position, name.substr(0, 255)});
    RecomputeSize();
}

void TAIFFMarkerChunk::RecomputeSize()
{
    uint32_t size = 2;
    for (const Marker& marker : m_markers) {
        const uint32_t nameBytes = 1 + static_cast<uint32_t>(marker.name.size());
        size += 6 + nameBytes + (nameBytes & 1);
    }
    SetSize(size);
}

void TAIFFMarkerChunk::WriteBody(TFile& file)
{
    file.WriteUInt16(static_cast<uint16_t>(m_markers.size()));
    for (const Marker& marker : m_markers) {
        file.WriteUInt16(marker.id);
        file.WriteUInt32(marker.position);
        const uint8_t length = static_cast<uint8_t>(marker.name.size());
        file.RawWrite(&length, 1);
        if (length > 0)
            file.RawWrite(marker.name.data(), length);
        if (((length + 1) & 1) != 0) {
            const uint8_t pad = 0;
            file.RawWrite(&pad, 1);
        }
    }
}

TAIFFInstrumentChunk::TAIFFInstrumentChunk(int32_t rootKey, int32_t loopOn, int32_t alternating)
    : m_rootKey(rootKey), m_loopOn(loopOn), m_alternating(alternating)
{
    SetSize(20);
}

void TAIFFInstrumentChunk::WriteBody(TFile& file)
{
    // Base note, detune, low and high note, low and high velocity.
    const uint8_t notes[6] = {static_cast<uint8_t>(m_rootKey), 0, 0, 127, 0, 127};
    file.RawWrite(notes, 6);
    // Play modes: 0 none, 1 forward, 2 forward and backward. The release loop names the same
    // markers; it plays only with the loop on, else a reader would loop frames 0 to 1 after release.
    const uint16_t sustainMode = !m_loopOn ? 0 : (m_alternating == 1 ? 2 : 1);
    const uint16_t releaseMode = m_loopOn ? 1 : 0;
    const uint16_t fields[7] = {0, sustainMode, 1, 2, releaseMode, 1, 2};
    for (uint16_t field : fields)
        file.WriteUInt16(field);
}

void TAIFFDataChunk::WriteBody(TFile& file)
{
    file.WriteUInt32(GetOffset());
    file.WriteUInt32(GetBlockSize());
    file.Seek(int64_t(GetSize()) - 8, VT::PXL::IStorage::kFromCurrent);
}

TAIFFDataChunk* TAIFFFile::DataChunk() const
{
    return GetRootChunk() != nullptr ? static_cast<TAIFFDataChunk*>(GetRootChunk()->FindChild(TStr("SSND"))) : nullptr;
}

TAIFFCommonChunk* TAIFFFile::CommonChunk() const
{
    return GetRootChunk() != nullptr ? static_cast<TAIFFCommonChunk*>(GetRootChunk()->FindChild(TStr("COMM")))
                                     : nullptr;
}

uint32_t TAIFFFile::SoundBytes() const
{
    return static_cast<uint32_t>(GetFrameCount()) * static_cast<uint32_t>(GetBytesPerSample()) *
           static_cast<uint32_t>(GetChannels());
}

int64_t TAIFFFile::GetDataOffset()
{
    if (GetRootChunk() == nullptr)
        BuildChunkTree();
    const TAIFFDataChunk* data = DataChunk();
    if (data == nullptr)
        RaiseError(TStr("Corrupt - no SSND Chunk found."));
    return int64_t(data->GetOffset()) + data->DataOffset() + 8;
}

void TAIFFFile::BuildChunkTree()
{
    auto* root = new TAIFFFormChunk();
    SetRootChunk(root);
    root->AddChild(new TAIFFCommonChunk(GetChannels(), GetFrameCount(), GetBits(), GetSampleRate()));
    auto* markers = new TAIFFMarkerChunk();
    markers->AddMarker(1, static_cast<uint32_t>(GetLoopStart()));
    markers->AddMarker(2, static_cast<uint32_t>(GetLoopEnd()));
    root->AddChild(markers);
    root->AddChild(new TAIFFInstrumentChunk(GetRootKey(), GetLoopOn(), GetLoopAlternating()));
    auto* data = new TAIFFDataChunk();
    data->SetSize(SoundBytes() + 8);
    root->AddChild(data);
}

int32_t TAIFFFile::FinishWrite()
{
    TAIFFCommonChunk* common = CommonChunk();
    TAIFFDataChunk* data = DataChunk();
    if (common == nullptr || data == nullptr)
        return 0;
    TFile& file = GetFile();
    common->SetFields(GetChannels(), GetFrameCount(), GetBits(), GetSampleRate());
    SeekToChunkData(*common);
    file.WriteUInt16(static_cast<uint16_t>(common->GetChannels()));
    file.WriteUInt32(static_cast<uint32_t>(common->GetFrames()));
    data->SetSize(SoundBytes() + 8);
    RewriteDataAndRootSizes(*data);
    return 0;
}
