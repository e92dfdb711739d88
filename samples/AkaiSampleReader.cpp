// A sample, or a left/right pair as one stereo sample, on an AKAI disc: header and loops from the
// AKAI layer, the 16-bit data through the load finish.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/text/ContentPath.h"
#include "samples/AkaiSampleSource.h"
#include "samples/LoopFit.h"
#include "samples/SampleData.h"

namespace {

constexpr uint16_t kHoldForever = 9999;
constexpr int64_t kMinLoopFrames = 16;

uint32_t SampleLength(const AkaiSampleInfo& record)
{
    return uint32_t(record.frameCount);
}

// The sample's rate corrected by its tuning, rounded.
int32_t TunedRate(const AkaiSampleInfo& record)
{
    const double rate =
        std::trunc(double(record.sampleRate) * AkaiTuneToRatio(record.semitoneTune, record.fineTune) + 0.5);
    return rate >= double(INT32_MAX) ? INT32_MAX : rate <= 0.0 ? 0 : int32_t(rate);
}

} // namespace

int AkaiSampleSource::Open(const ContentPath& location, bool forWrite, bool create, bool randomAccess, uint32_t)
{
    if (forWrite || create || randomAccess)
        return kFileNotSupported;
    left = AkaiSampleInfo();
    right = AkaiSampleInfo();
    readRight = false;
    int32_t drive = -1;
    AkaiVolumeInfo volume;
    char folder = 0;
    if (!location.ResolveAkaiLocation(drive, volume, folder, &left, &right, nullptr, true) || folder == 0 ||
        !IsFilled(left))
        return 2;
    position = 0;
    uint32_t longest = SampleLength(left);
    if (IsFilled(right))
        longest = std::max(longest, SampleLength(right));
    size = 2 * int64_t(longest);
    return kFileOk;
}

int AkaiSampleSource::Seek(int64_t offset, bool relative)
{
    position = relative ? position + offset : offset;
    return kFileOk;
}

uint32_t AkaiSampleSource::Read(void* buffer, uint32_t count, int flag)
{
    if (flag != 0)
        return kFileNotSupported;
    // The layer takes 32-bit offsets and counts.
    if (position < 0 || position > INT32_MAX)
        return 0;
    const AkaiSampleInfo& record = readRight && IsFilled(right) ? right : left;
    int32_t delivered = int32_t(std::min<uint32_t>(count, INT32_MAX));
    if (AkaiReadSampleData(&record, buffer, int32_t(position), &delivered) != 0)
        return 0;
    delivered = std::max<int32_t>(delivered, 0);
    position += delivered;
    return uint32_t(delivered);
}

int SampleData::ReadAkai(const ContentPath& location, bool loadData)
{
    AkaiSampleSource source;
    if (source.Open(location, false, false, false, 0) != kFileOk)
        return 1;
    const AkaiSampleInfo& left = source.Left();

    ReleaseBuffers();
    auto failLoad = [this] {
        ReleaseBuffers();
        return 4;
    };

    uint32_t length = SampleLength(left);
    if (source.HasRight())
        length = std::max(length, SampleLength(source.Right()));
    const int32_t sampleFrames = int32_t(std::min<uint32_t>(length, INT32_MAX));
    frames = sampleFrames;
    channels = 1;
    bitsPerSample = 16;
    rootKey = left.rootKey;
    fileRate = TunedRate(left);
    rateRatio = 1.0;
    dataOffset = source.Tell();
    source.SetReadRight(false);
    preloadBytes = 0;
    byteOrder = 0;
    if (loadData && FinishLoad(source, 2 * int64_t(sampleFrames), false, 0) != 0)
        return failLoad();
    const int32_t firstCount = frames;

    if (source.HasRight()) {
        source.SetReadRight(true);
        source.Seek(0, false);
        dataOffset = 0;
        // Both channels play at the left sample's rate.
        fileRate = TunedRate(left);
        rateRatio = 1.0;
        frames = sampleFrames;
        if (loadData && FinishLoad(source, 2 * int64_t(sampleFrames), false, 1) != 0)
            return failLoad();
        channels = 2;
        frames = std::min(frames, firstCount);
    }

    AkaiLoop entries[8];
    int32_t count = 0;
    if (AkaiGetSampleLoops(&left, &count, entries) != 0)
        return 0;
    const int32_t n = std::clamp(count, 0, 8);
    const double f = 1.0 / rateRatio;
    for (int32_t i = 0; i < n; ++i) {
        const AkaiLoop& entry = entries[i];
        if (entry.time == 0)
            continue;
        int64_t loopLength = int64_t(std::trunc(double(uint32_t(entry.length)) * f));
        const int64_t start = int64_t(std::trunc(double(uint32_t(entry.start)) * f));
        if (start > int64_t(uint32_t(frames)))
            continue;
        if (start + loopLength >= frames)
            loopLength = frames - start;
        if (loopLength < kMinLoopFrames)
            continue;
        // The hold time in milliseconds as repetitions, at the rate the frames are counted at.
        int32_t repeats = 0;
        if (entry.time != kHoldForever) {
            const double held = double(int64_t(entry.time) * int64_t(fileRate)) * 0.001 / double(loopLength);
            repeats = int32_t(std::min(std::trunc(held), double(INT32_MAX)));
        }
        StoreReaderLoop(loops[i], start, loopLength, repeats);
    }
    return 0;
}
