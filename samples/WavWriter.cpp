// SampleData::WriteWav: a loaded sample back into a RIFF/WAVE file.
//
// Layout written (all numbers little-endian; D data bytes, P the pad byte after odd data, S the
// sampler body size):
//   0  "RIFF", 40 + D + P (no loop) or 48 + D + P + S, "WAVE"
//   12 "fmt ", 20: tag (1 PCM, 3 float), channels, rate, byte rate, block align, bits, 0, 0
//   40 "data", D, the interleaved frames, one zero byte when D is odd
//      "smpl", S, the sampler body (only when a loop is active)
// The sampler body is zero except +8 the sample period in ns, +28 the loop count and, per loop k
// at +36 + 24k, +8 start and +12 inclusive end.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/files/DiskFile.h"
#include "platform/files/DiskFileFunctions.h"
#include "platform/memory/VirtualArray.h"
#include "samples/SampleData.h"

namespace {

constexpr uint32_t kWorkBufferBytes = 98304;
constexpr int64_t kHeaderBytes = 48;          // RIFF, fmt and data headers
constexpr int32_t kSamplerHeadBytes = 36;     // sampler body before the first loop
constexpr int32_t kSamplerLoopBytes = 24;
constexpr int32_t kSamplerMinimumBytes = 60;  // a body with one loop, also written for none

void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLe24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void PutId(uint8_t* p, const char (&id)[5])
{
    std::memcpy(p, id, 4);
}

// The clamp of float data into an integer width; NaN writes silence rather than an undefined
// conversion.
double ClampUnit(float v)
{
    if (std::isnan(v))
        return 0.0;
    return v > 1.0f ? 1.0 : (v < -1.0f ? -1.0 : double(v));
}

int32_t Int16At(const uint8_t* p)
{
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

int32_t Int24At(const uint8_t* p)
{
    int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

float FloatAt(const uint8_t* p)
{
    uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// One sample from the memory format into the target width at out. 8-bit WAV data is unsigned
// with 128 as silence, so an 8-bit file loaded into 16-bit memory writes back byte for byte.
void ConvertSample(const uint8_t* in, int32_t formatCode, int32_t targetBits, uint8_t* out)
{
    if (formatCode == kSampleFormat16) {
        const int32_t v = Int16At(in);
        switch (targetBits) {
        case 8: out[0] = uint8_t((v >> 8) + 128); break;
        case 16: PutLe16(out, uint32_t(v)); break;
        case 24: PutLe24(out, uint32_t(v) << 8); break;
        default: {
            const float f = float(v) * (1.0f / 32768.0f);
            std::memcpy(out, &f, 4);
            break;
        }
        }
    } else if (formatCode == kSampleFormat24) {
        const int32_t v = Int24At(in);
        switch (targetBits) {
        case 8: out[0] = uint8_t((v >> 16) + 128); break;
        case 16: PutLe16(out, uint32_t(v >> 8)); break;
        case 24: PutLe24(out, uint32_t(v)); break;
        default: {
            const float f = float(v) * (1.0f / 8388608.0f);
            std::memcpy(out, &f, 4);
            break;
        }
        }
    } else {
        const float f = FloatAt(in);
        switch (targetBits) {
        case 8: out[0] = uint8_t(int32_t(std::trunc(ClampUnit(f) * 127.0)) + 128); break;
        case 16: PutLe16(out, uint32_t(int32_t(std::trunc(ClampUnit(f) * 32767.0)))); break;
        case 24: PutLe24(out, uint32_t(int32_t(std::trunc(ClampUnit(f) * 8388607.0)))); break;
        default: std::memcpy(out, &f, 4); break;
        }
    }
}

// Writes all bytes or reports failure: a short write leaves a damaged file.
bool WriteAll(DiskFile& file, const void* bytes, uint32_t count)
{
    return file.Write(bytes, count) == count;
}

} // namespace

int SampleData::WriteWav(const ContentPath& target, int32_t bits, bool storeLocation)
{
    // Only the preload of a streamed sample is in memory; a sample without buffers has nothing
    // to write. Neither creates a file.
    if (streamed != 0 || formatCode < kSampleFormat16 || formatCode > kSampleFormatFloat || !BuffersReady())
        return 6;

    int32_t memoryBits = 16;
    const uint8_t* channelData[2] = {nullptr, nullptr};
    int32_t bufferFrames = INT32_MAX;
    for (int32_t c = 0; c < channels; ++c) {
        switch (formatCode) {
        case kSampleFormat16:
            channelData[c] = buffers16[c].DataStart();
            bufferFrames = std::min(bufferFrames, buffers16[c].FrameCount());
            break;
        case kSampleFormat24:
            memoryBits = 24;
            channelData[c] = buffers24[c].DataStart();
            bufferFrames = std::min(bufferFrames, buffers24[c].FrameCount());
            break;
        default:
            memoryBits = 32;
            channelData[c] = buffersFloat[c].DataStart();
            bufferFrames = std::min(bufferFrames, buffersFloat[c].FrameCount());
            break;
        }
    }
    const int32_t memoryBytes = memoryBits / 8;

    // Width: the argument, or the file's own; a file width with no WAV form of ours (a 64-bit
    // float source, say) writes the memory width, which loses nothing.
    int32_t targetBits = bits;
    if (targetBits == 0) {
        targetBits = bitsPerSample;
        if (targetBits != 8 && targetBits != 16 && targetBits != 24 && targetBits != 32)
            targetBits = memoryBits;
    }
    if (targetBits != 8 && targetBits != 16 && targetBits != 24 && targetBits != 32)
        return 1;
    const int32_t targetBytes = targetBits / 8;

    // The frames in memory: never read beyond a buffer, whatever the header field says.
    const int64_t frameCount = std::max<int64_t>(0, std::min<int64_t>(frames, bufferFrames));
    const int64_t dataBytes = frameCount * channels * targetBytes;
    const int64_t padBytes = dataBytes & 1;

    int32_t activeLoops = 0;
    for (int32_t slot = 0; slot < kLoopSlots; ++slot)
        if (loops[slot].mode > 2)
            ++activeLoops;
    const int32_t samplerBytes =
        activeLoops <= 1 ? kSamplerMinimumBytes : kSamplerHeadBytes + kSamplerLoopBytes * activeLoops;
    const int64_t riffBytes =
        activeLoops == 0 ? kHeaderBytes - 8 + dataBytes + padBytes : kHeaderBytes + dataBytes + padBytes + samplerBytes;
    // A RIFF size is 32-bit: a larger sample has no WAV form.
    if (riffBytes > int64_t(UINT32_MAX))
        return 1;

    // The work buffer before the file, so that its failure creates nothing.
    ByteArray work(true);
    if (work.SetCount(kWorkBufferBytes) != kMemoryOk || work.GetCount() != kWorkBufferBytes)
        return 1;

    // Written beside the file it replaces and renamed over it once whole: every failure removes
    // what was written and leaves an earlier file at the target as it was.
    DiskFile file;
    if (file.OpenReplacing(target, false, FourCC("WAVE")) != kFileOk)
        return 1;
    auto fail = [&]() {
        file.DiscardReplacement();
        return 1;
    };

    // Rate of the data itself: after a load-time conversion fileRate is the converted rate, and
    // it is right when the output rate is 0 or has changed since the load.
    const uint32_t rate = fileRate > 0 ? uint32_t(fileRate) : 0;
    const uint32_t blockAlign = uint32_t(channels * targetBytes);
    const uint64_t byteRate = uint64_t(rate) * blockAlign;

    uint8_t header[kHeaderBytes] = {};
    PutId(header + 0, "RIFF");
    PutLe32(header + 4, uint32_t(riffBytes));
    PutId(header + 8, "WAVE");
    PutId(header + 12, "fmt ");
    PutLe32(header + 16, 20);
    PutLe16(header + 20, targetBits == 32 ? 3 : 1);
    PutLe16(header + 22, uint32_t(channels));
    PutLe32(header + 24, rate);
    PutLe32(header + 28, byteRate > UINT32_MAX ? UINT32_MAX : uint32_t(byteRate));
    PutLe16(header + 32, blockAlign);
    PutLe16(header + 34, uint32_t(targetBits));
    // +36 extension size 0, +38 two zero bytes
    PutId(header + 40, "data");
    PutLe32(header + 44, uint32_t(dataBytes));
    if (!WriteAll(file, header, sizeof header))
        return fail();

    // Samples per step as if converted in place in the wider of the two widths.
    const int64_t samplesPerStep = kWorkBufferBytes / std::max(memoryBytes, targetBytes);
    const int64_t framesPerStep = samplesPerStep / channels;
    uint8_t* out = work.At(0);
    for (int64_t first = 0; first < frameCount; first += framesPerStep) {
        const int64_t count = std::min(framesPerStep, frameCount - first);
        uint8_t* p = out;
        for (int64_t f = first; f < first + count; ++f) {
            for (int32_t c = 0; c < channels; ++c) {
                ConvertSample(channelData[c] + f * memoryBytes, formatCode, targetBits, p);
                p += targetBytes;
            }
        }
        if (!WriteAll(file, out, uint32_t(p - out)))
            return fail();
    }
    if (padBytes != 0) {
        const uint8_t zero = 0;
        if (!WriteAll(file, &zero, 1))
            return fail();
    }

    if (activeLoops > 0) {
        uint8_t sampler[8 + kSamplerHeadBytes + kSamplerLoopBytes * kLoopSlots] = {};
        PutId(sampler, "smpl");
        PutLe32(sampler + 4, uint32_t(samplerBytes));
        uint8_t* body = sampler + 8;
        if (rate > 0)
            PutLe32(body + 8, 1000000000u / rate);
        PutLe32(body + 28, uint32_t(activeLoops));
        int32_t k = 0;
        for (int32_t slot = 0; slot < kLoopSlots; ++slot) {
            const LoopRecord& loop = loops[slot];
            if (loop.mode <= 2)
                continue;
            uint8_t* entry = body + kSamplerHeadBytes + kSamplerLoopBytes * k++;
            PutLe32(entry + 8, uint32_t(loop.start));
            PutLe32(entry + 12, uint32_t(int64_t(loop.start) + loop.length - 1));
        }
        if (!WriteAll(file, sampler, uint32_t(8 + samplerBytes)))
            return fail();
    }

    // Closing flushes nothing of ours, but the system may report a deferred write error here.
    if (!file.CommitReplacement())
        return 1;
    if (storeLocation)
        location.Assign(target);
    return 0;
}
