// The SND reader: a 42-byte little-endian header, 16-bit data, a tuning and one loop.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/files/DiskFile.h"
#include "platform/text/HeapString.h"
#include "samples/LoopFit.h"
#include "samples/SampleData.h"

namespace {

constexpr int64_t kMaxFrames = (int64_t(1) << 31) - 64;

int32_t Le32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

// Header: 20 bytes not read; +20 i8 tuning in tenths of a semitone; +21 stereo flag; +22 start;
// +26 loop end; +30 end; +34 loop length (frames, i32 each); +38 loop mode (1 = on); +39 not
// read; +40 u16 rate. The data starts at 42 + 2 × start, whatever the channel count.
int SampleData::ReadSnd(const ContentPath& location, bool loadData)
{
    byteOrder = 0;
    // The header has no identifying mark: only the extension says the file is SND.
    HeapString extension = location.GetExtension();
    extension.MakeUpper();
    if (extension.GetText() == nullptr || std::string_view(extension.GetText()) != "SND")
        return 5;

    DiskFile file;
    if (file.Open(location, false, false, false, 0) != kFileOk)
        return 1;
    uint8_t header[42];
    if (file.Read(header, sizeof header, 0) != sizeof header)
        return 2;

    ReleaseBuffers();
    // Kept apart from pitchRatio too, so that a later output-rate change keeps the tuning.
    tuningRatio = std::pow(2.0, double(int8_t(header[20])) / 120.0);
    pitchRatio *= tuningRatio;

    const int64_t start = Le32(header + 22);
    const int64_t loopEnd = Le32(header + 26);
    const int64_t end = Le32(header + 30);
    const int32_t loopLength = Le32(header + 34);
    const uint8_t loopMode = header[38];
    const int32_t fileChannels = header[21] + 1;
    if (fileChannels != 1 && fileChannels != 2)
        return 2;
    if (end <= start)
        return 2;
    // The frames the header declares, but no more than the file holds after the data start.
    const int64_t firstByte = 42 + 2 * start;
    const int64_t present = std::max<int64_t>(file.GetSize() - firstByte, 0) / (2 * fileChannels);
    const int64_t fileFrames = std::min(end - start, present);
    if (fileFrames <= 0 || fileFrames > kMaxFrames)
        return 2;
    frames = int32_t(fileFrames);
    channels = fileChannels;

    fileRate = header[40] | header[41] << 8;
    bitsPerSample = 16;
    if (float(fileRate) < 1000.0f)
        return 2;

    if (file.Seek(firstByte, false) != kFileOk)
        return 2;
    rateRatio = 1.0;
    dataOffset = firstByte;
    preloadBytes = 0; // never streamed

    if (loadData) {
        if (FinishLoad(file, fileFrames * 2 * fileChannels, false, 0) != 0) {
            ReleaseBuffers();
            return 4;
        }
        if (frames == 0) {
            ReleaseBuffers();
            return 2;
        }
    }

    if (uint32_t(loopLength) >= 4 && loopMode == 1) {
        const double f = 1.0 / rateRatio;
        // Raised to 0, then lowered to the last 4 frames; the length cut to the sample's end.
        int64_t loopStart = std::max<int64_t>(int64_t(std::trunc(f * double(loopEnd - loopLength))), 0);
        if (frames >= 4)
            loopStart = std::min<int64_t>(loopStart, frames - 4);
        int64_t length = int64_t(std::trunc(f * double(loopLength)));
        length = std::max<int64_t>(std::min<int64_t>(length, frames - loopStart), 0);
        LoopRecord& loop = loops[0];
        loop.start = int32_t(std::min<int64_t>(loopStart, INT32_MAX));
        loop.length = int32_t(length);
        loop.count = 0;
        loop.alternating = 0;
        loop.mode = 3; // until_end
        loop.tuning = 1.0f;
        FitLoopsToSample(loops, 0, 1, frames);
    }

    fileKind = 5;
    return 0;
}
