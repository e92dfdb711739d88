// The sample pool's view of the Giga reader: the stream over a wave and the wave's record.
#include <algorithm>

#include "importers/dls/DlsReader.h"
#include "importers/dls/DlsSampleFile.h"

std::unique_ptr<Stream> DlsReader::MakeWaveFile()
{
    return std::make_unique<DlsSampleFile>(this);
}

int32_t DlsReader::OpenedWave(const Stream& file) const
{
    const auto* wave = dynamic_cast<const DlsSampleFile*>(&file);
    return wave != nullptr && wave->IsOpen() ? wave->GetSelectedWave() : -1;
}

uint16_t DlsReader::RefusedVersion(const Stream& file) const
{
    const auto* wave = dynamic_cast<const DlsSampleFile*>(&file);
    return wave != nullptr ? wave->GetRefusedVersion() : 0;
}

bool DlsReader::GetWaveFormat(int32_t wave, GigaWaveFormat& format)
{
    if (!collection || !collection->waves || wave < 0 || size_t(wave) >= collection->waves->size())
        return false;
    const DlsWave& w = (*collection->waves)[size_t(wave)];
    format = GigaWaveFormat();
    format.channels = w.channels;
    format.bitsPerSample = w.bitsPerSample;
    format.sampleRate = w.sampleRate;
    format.unityNote = uint8_t(w.unityNote & 0x7F);
    format.loopCount = uint32_t(std::min<size_t>(w.loopCount, w.loops.size()));
    const uint32_t kept = std::min(format.loopCount, GigaWaveFormat::kMaxLoops);
    for (uint32_t i = 0; i < kept; ++i)
        format.loops[i] = {w.loops[i].start, w.loops[i].end, w.loops[i].playCount};
    return true;
}
