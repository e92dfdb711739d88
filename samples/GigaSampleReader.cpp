// One wave of a Giga or DLS file as a sample: the format, unity note and loops come from the
// pool's Giga reader, the data from the wave's stream through the load finish.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "samples/ContainerReaders.h"
#include "samples/LoopFit.h"
#include "samples/SampleData.h"

int SampleData::ReadGiga(const ContentPath& location, bool loadData)
{
    refusedGigaVersion = 0;
    if (gigaState == nullptr)
        return 1;
    // The pool sets it to its GigaWaveReader.
    GigaWaveReader& reader = *static_cast<GigaWaveReader*>(gigaState);
    const std::unique_ptr<Stream> file = reader.MakeWaveFile();
    if (file == nullptr)
        return 1;
    if (file->Open(location, false, false, false, 0) != kFileOk) {
        // A file of the later layout is there, only not readable here: an unknown format, not a
        // sample to look for elsewhere.
        refusedGigaVersion = reader.RefusedVersion(*file);
        return refusedGigaVersion != 0 ? 5 : 1;
    }
    const int32_t wave = reader.OpenedWave(*file);
    GigaWaveFormat format;
    if (wave < 0 || !reader.GetWaveFormat(wave, format))
        return 1;

    ReleaseBuffers();
    channels = format.channels;
    bitsPerSample = format.bitsPerSample;
    fileRate = int32_t(std::min<uint32_t>(format.sampleRate, INT32_MAX));
    if (float(format.sampleRate) < 1000.0f)
        return 2;
    // The channel buffers are two, and only these widths have a sample format.
    const bool widthKnown = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 ||
                            bitsPerSample == 32;
    if (channels < 1 || channels > 2 || !widthKnown)
        return 3;

    const uint32_t waveFrames = reader.GetWaveFrameCount(wave);
    if (waveFrames == 0 || waveFrames > uint32_t(INT32_MAX))
        return 2;
    frames = int32_t(waveFrames);
    rootKey = format.unityNote;
    rateRatio = 1.0;
    preloadBytes = 0;
    byteOrder = 0;

    if (loadData) {
        const int64_t bytes = int64_t(bitsPerSample / 8) * int64_t(frames) * int64_t(channels);
        if (FinishLoad(*file, bytes, false, 0) != 0) {
            ReleaseBuffers();
            return 4;
        }
    }

    // Loops in the frame grid of the loaded data; a skipped entry leaves its slot as it was.
    const uint32_t n = std::min(format.loopCount, GigaWaveFormat::kMaxLoops);
    const double f = rateRatio;
    for (uint32_t i = 0; i < n; ++i) {
        const GigaWaveLoop& entry = format.loops[i];
        const int64_t start = int64_t(std::trunc(double(entry.start) / f));
        int64_t length = int64_t(std::trunc(double(int64_t(entry.end) - int64_t(entry.start) + 1) / f));
        if (start > int64_t(uint32_t(frames)))
            continue;
        if (start + length >= frames)
            length = frames - start;
        if (length < 4)
            continue;
        StoreReaderLoop(loops[i], start, length, int32_t(std::min<uint32_t>(entry.playCount, INT32_MAX)));
    }
    return 0;
}
