#include "stream/TWAVFile.h"

#include <algorithm>

void TRIFFChunk::WriteBody(TFile& file)
{
    file.RawWrite("WAVE", 4);
}

TWAVFormatChunk::TWAVFormatChunk(int32_t channels, int32_t rate, int32_t bits)
    : m_channels(channels), m_rate(rate), m_bits(bits)
{
    SetSize(16);
}

void TWAVFormatChunk::WriteBody(TFile& file)
{
    const uint32_t bytesPerSample = static_cast<uint32_t>((m_bits + 7) / 8);
    file.WriteUInt16(1); // PCM
    file.WriteUInt16(static_cast<uint16_t>(m_channels));
    file.WriteUInt32(static_cast<uint32_t>(m_rate));
    file.WriteUInt32(bytesPerSample * static_cast<uint32_t>(m_rate) * static_cast<uint32_t>(m_channels));
    file.WriteUInt16(static_cast<uint16_t>(bytesPerSample * static_cast<uint32_t>(m_channels)));
    file.WriteUInt16(static_cast<uint16_t>(m_bits));
}

TWAVSampleChunk::TWAVSampleChunk(int32_t rootKey, int32_t loopStart, int32_t loopEnd, int32_t loopOn,
                                 int32_t alternating)
    : m_rootKey(rootKey), m_loopStart(loopStart), m_loopEnd(loopEnd), m_loopOn(loopOn), m_alternating(alternating)
{
    // 36 bytes of fields, one 24-byte loop record, no sampler data.
    SetSize(60);
}

void TWAVSampleChunk::WriteBody(TFile& file)
{
    const uint32_t fields[9] = {0, 0, 0, static_cast<uint32_t>(m_rootKey), 0, 0, 0, 1, 0};
    file.WriteArray32(fields, 9);
    // Loop type 255 marks "no loop"; the end frame is inclusive and never before the start.
    const uint32_t type = !m_loopOn ? 255u : (m_alternating == 1 ? 1u : 0u);
    const int32_t end = std::max(m_loopEnd, m_loopStart + 1) - 1;
    const uint32_t loop[6] = {0, type, static_cast<uint32_t>(m_loopStart), static_cast<uint32_t>(end), 0, 0};
    file.WriteArray32(loop, 6);
}

TFileChunk* TWAVFile::DataChunk() const
{
    return GetRootChunk() != nullptr ? GetRootChunk()->FindChild(TStr("data")) : nullptr;
}

int64_t TWAVFile::GetDataOffset()
{
    if (GetRootChunk() == nullptr)
        BuildChunkTree();
    return DataChunk()->DataOffset();
}

void TWAVFile::BuildChunkTree()
{
    auto* root = new TRIFFChunk();
    SetRootChunk(root);
    root->AddChild(new TWAVFormatChunk(GetChannels(), GetSampleRate(), GetBits()));
    root->AddChild(new TWAVSampleChunk(GetRootKey(), GetLoopStart(), GetLoopEnd(), GetLoopOn(), GetLoopAlternating()));
    auto* data = new TWAVDataChunk();
    data->SetSize(static_cast<uint32_t>(GetFrameCount()) * static_cast<uint32_t>(GetBytesPerSample()) *
                  static_cast<uint32_t>(GetChannels()));
    root->AddChild(data);
}

int32_t TWAVFile::FinishWrite()
{
    TFileChunk* data = DataChunk();
    if (data == nullptr)
        return 0;
    data->SetSize(static_cast<uint32_t>(GetFrameCount()) * static_cast<uint32_t>(GetBytesPerSample()) *
                  static_cast<uint32_t>(GetChannels()));
    RewriteDataAndRootSizes(*data);
    return 0;
}
