#pragma once

// The loaded sample: header fields, channel buffers in one of three formats, loops and slice
// lists. Data and inline accessors only: the instrument model reads it without linking the
// sample subsystem, which adds the readers and the load finish.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "model/LoopRecord.h"
#include "model/SliceList.h"
#include "platform/files/DiskFile.h"
#include "platform/memory/MemoryBlock.h"
#include "platform/text/ContentPath.h"
#include "samples/SampleOverview.h"

class ProgressReport;
class SoundFontHeaderReader;
class Stream;

// Sample formats of the channel buffers.
enum SampleFormat : int32_t
{
    kSampleFormatNone = 0,
    kSampleFormat16 = 1,
    kSampleFormat24 = 2,
    kSampleFormatFloat = 3
};

// One channel of sample frames. The block holds 16 guard samples, the frames, and 16 guard
// samples, so interpolators read four taps around any frame without bounds tests.
template <int BytesPerSample>
class SampleBufferBase
{
public:
    static constexpr int kBytesPerSample = BytesPerSample;
    static constexpr int kGuardSamples = 16;

    SampleBufferBase() : block(true) {}
    SampleBufferBase(const SampleBufferBase&) = delete;
    SampleBufferBase& operator=(const SampleBufferBase&) = delete;

    int32_t FrameCount() const { return frameCount; }
    bool IsAllocated() const { return block.IsAllocated(); }
    // Address of sample 0.
    uint8_t* DataStart() const
    {
        return blockStart == nullptr ? nullptr : blockStart + kGuardSamples * kBytesPerSample;
    }

    // Releases the block and allocates (frames + 32) zero-filled samples; false when memory is
    // short (the buffer is then empty).
    bool Allocate(int32_t frames) { return AllocateBlock(frames, true); }

    // As Allocate, but only the guard samples are zero: the caller writes every frame (or
    // clears what it does not write) before anything reads them.
    bool AllocateForWrite(int32_t frames)
    {
        if (!AllocateBlock(frames, false))
            return false;
        std::memset(blockStart, 0, std::size_t(kGuardSamples) * kBytesPerSample);
        std::memset(DataStart() + std::size_t(frames) * kBytesPerSample, 0, std::size_t(kGuardSamples) * kBytesPerSample);
        return true;
    }

    void Release()
    {
        block.Free();
        readView = nullptr;
        blockStart = nullptr;
        clearedWord = 0;
        frameCount = 0;
    }

    uint8_t* readView = nullptr;   // the sample at viewOffset
    MemoryBlock block;
    uint8_t* blockStart = nullptr; // first guard byte
    int32_t clearedWord = 0;
    int32_t frameCount = 0;
    int32_t viewOffset = 0;
    int32_t ringOffset = 0;
    int32_t spare1 = 0;
    int32_t spare2 = 0;
    uint8_t noWrapAtStart = 0;

protected:
    bool AllocateBlock(int32_t frames, bool zero)
    {
        Release();
        if (frames < 0)
            return false;
        const std::size_t bytes = (std::size_t(frames) + 2 * kGuardSamples) * kBytesPerSample;
        if (block.Alloc(bytes, zero) != kMemoryOk || !block.IsAllocated()) {
            block.Free();
            return false;
        }
        blockStart = static_cast<uint8_t*>(block.GetData());
        readView = DataStart();
        frameCount = frames;
        return true;
    }

    // The stored bytes of sample i, the index clamped to the guards: [-16, frameCount + 15].
    const uint8_t* SampleBytes(int32_t i) const
    {
        if (i < -kGuardSamples)
            i = -kGuardSamples;
        else if (i > frameCount + kGuardSamples - 1)
            i = frameCount + kGuardSamples - 1;
        return DataStart() + std::ptrdiff_t(i) * kBytesPerSample;
    }
};

// Signed 16-bit samples × 2^-15.
class SampleBuffer16 : public SampleBufferBase<2>
{
public:
    float SampleAt(int32_t i) const
    {
        int16_t v;
        std::memcpy(&v, SampleBytes(i), sizeof v);
        return float(v) * (1.0f / 32768.0f);
    }
};

// Packed signed 24-bit samples, least significant byte first, × 2^-23.
class SampleBuffer24 : public SampleBufferBase<3>
{
public:
    float SampleAt(int32_t i) const
    {
        const uint8_t* p = SampleBytes(i);
        int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        return float(v) * (1.0f / 8388608.0f);
    }
};

// 32-bit float samples as stored.
class SampleBufferFloat : public SampleBufferBase<4>
{
public:
    float SampleAt(int32_t i) const
    {
        float v;
        std::memcpy(&v, SampleBytes(i), sizeof v);
        return v;
    }
};

// The part of a sample a zone plays, in frames of its buffers: from start to end, and the loop
// from loopStart to loopEnd (none where loopEnd is not past loopStart).
struct RelationSpan
{
    int32_t start = 0;
    int32_t end = INT32_MAX;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;

    bool operator==(const RelationSpan&) const = default;
};

// How a stereo sample's two channels relate, measured once where the sample is analysed for
// pitch_grain (MeasureChannelRelation) over the part that plays: the lag where they are most alike
// (or most opposite: a channel the other negated), and how alike they are there.
struct ChannelRelation
{
    uint8_t known = 0;    // a stereo sample with sound in both channels
    int32_t lag = 0;       // frames the right channel lies behind the left (negative: ahead)
    float likeness = 0.0f; // their normalised correlation at that lag, -1..1 (below 0: negated)
    float power = 1.0f;    // the right channel's energy over the left's
    uint8_t measured = 0;  // the measure ran (known or not)
};

struct SampleData
{
    SampleData() = default;
    // Lets go of a stream-file record (closing it with its last sample) and frees the buffers.
    virtual ~SampleData();
    SampleData(const SampleData&) = delete;
    SampleData& operator=(const SampleData&) = delete;

    // Result codes of the readers, the load finish and the writer: 0 loaded, 1 opening failed,
    // 2 damaged, 3 unsupported feature, 4 loading the data failed, 5 not this format, 6 cannot
    // stream (load finish) or streamed (writer).

    // Picks the reader by location kind, file kind or extension, with the WAV, AIFF, SND
    // fallback; binds a streamed sample to a stream-file record.
    int Load(const ContentPath& location, bool loadData, int32_t preloadStart);
    // Hands the data bytes at the file's position to the channel buffers: width and byte-order
    // conversion, de-interleave, load-time rate conversion, guards; or the streamed preload.
    // byteOrderMode 1: big-endian words and signed 8-bit samples.
    int FinishLoad(Stream& file, int64_t dataBytes, bool byteOrderMode, int32_t targetChannel);
    // startOffset: where the file begins inside the opened file (a container member's offset).
    int ReadWav(const ContentPath& location, bool loadData, int64_t startOffset);
    int ReadAiff(const ContentPath& location, bool loadData, int64_t startOffset);
    int ReadSnd(const ContentPath& location, bool loadData);
    int ReadRex(const ContentPath& location, bool loadData);
    int ReadMonolith(const ContentPath& location, bool loadData);
    int ReadGiga(const ContentPath& location, bool loadData);
    int ReadSoundFont(const ContentPath& location, bool loadData);
    int ReadAkai(const ContentPath& location, bool loadData);
    // bits 16, 24, 32, or 0 for bitsPerSample (8 also accepted); storeLocation makes location the
    // sample's location afterwards.
    int WriteWav(const ContentPath& location, int32_t bits, bool storeLocation);
    // Header fields and buffers of the format for bits 16, 24 or 32 (other widths allocate
    // nothing); 4 when a buffer could not be allocated, else 0.
    int AllocateBuffers(int32_t channels, int32_t bits, float rate, int32_t frames);
    // Frees the six channel buffers; formatCode, frames, channels 0; rateRatio 1.0.
    void ReleaseBuffers();
    // Binds a streamed sample to a shared stream-file record of its file (its container for a
    // member), else opens its own file; 1 when neither opens.
    int BindStreamFile(const ContentPath& sampleLocation);
    // The streamed branch of FinishLoad: preload buffers filled through the streaming extension.
    int FinishStreamed(Stream& stream, int64_t dataBytes);
    // Frees the six channel buffers and clears formatCode; the header fields stay.
    void ReleaseChannelBuffers();
    // The marker analysis of channel 0 into analysisSlices (started afresh, rate outputRate or
    // fileRate); 0 when the sample holds no data. The dialog may be null.
    int Analyze(ProgressReport* progress);
    // The transient analysis of both channels into transientSlices (rate as above); the type
    // chooses the analysis frame size. 0 when the sample holds no data.
    int AnalyzeTransients(int32_t analysisType);

    // Bytes of the sample: in the file's sample width, or in memory with inMemory; a sample that
    // may stream counts at most its preload.
    int64_t GetMemorySize(bool inMemory) const
    {
        double fileBytes = 0.0;
        double memoryBytes = 0.0;
        if (formatCode >= kSampleFormat16 && formatCode <= kSampleFormatFloat) {
            fileBytes = double(bitsPerSample) / 8.0;
            memoryBytes = double(formatCode + 1);
        }
        const double frameChannels = double(uint32_t(frames)) * double(channels);
        if (preloadBytes > 0) {
            const double n = frameChannels * fileBytes;
            return n < double(preloadBytes) ? ClampSize(n) : int64_t(preloadBytes);
        }
        return ClampSize(frameChannels * (inMemory ? memoryBytes : fileBytes));
    }

    // At least one channel and every channel buffer of the format allocated.
    bool BuffersReady() const
    {
        if (channels < 1 || channels > 2)
            return false;
        for (int c = 0; c < channels; ++c) {
            bool ready = false;
            switch (formatCode) {
            case kSampleFormat16: ready = buffers16[c].IsAllocated(); break;
            case kSampleFormat24: ready = buffers24[c].IsAllocated(); break;
            case kSampleFormatFloat: ready = buffersFloat[c].IsAllocated(); break;
            default: break;
            }
            if (!ready)
                return false;
        }
        return true;
    }

    // Bytes of one stored sample of the format (2, 3 or 4), 0 without data.
    int32_t BytesPerSample() const
    {
        return formatCode >= kSampleFormat16 && formatCode <= kSampleFormatFloat ? formatCode + 1 : 0;
    }
    // Frames the channel buffers hold: the whole sample, or a streamed sample's preload.
    int32_t BufferFrames() const
    {
        switch (formatCode) {
        case kSampleFormat16: return buffers16[0].FrameCount();
        case kSampleFormat24: return buffers24[0].FrameCount();
        case kSampleFormatFloat: return buffersFloat[0].FrameCount();
        default: return 0;
        }
    }
    // The first guard byte of channel c's buffer, null without one.
    const uint8_t* BufferBlockStart(int c) const
    {
        switch (formatCode) {
        case kSampleFormat16: return buffers16[c].blockStart;
        case kSampleFormat24: return buffers24[c].blockStart;
        case kSampleFormatFloat: return buffersFloat[c].blockStart;
        default: return nullptr;
        }
    }

    int32_t fileKind = 0;           // 0 none, 1 WAV, 2 AIFF, 3 REX, 4 RX2, 5 SND
    SoundFontHeaderReader* soundFontState = nullptr; // the pool's shared bank reader
    void* gigaState = nullptr;
    // Set by a Giga read that found its file of the later layout (its version); 0 otherwise.
    uint16_t refusedGigaVersion = 0;
    int32_t preloadBytes = 0;       // preload of a sample that may stream; 0 = load it whole
    uint8_t byteOrder = 0;          // 0 little-endian (WAV), 1 big-endian (AIFF)
    int32_t preloadStart = 0;
    uint8_t streamed = 0;
    uint8_t containerMember = 0;
    const uint8_t* readKey = nullptr;
    int32_t fileRecord = -1;        // shared stream-file record, -1 = the sample's own file
    DiskFile file;                  // the sample's own file for streaming, when no record is free
    int64_t dataOffset = 0;         // byte position of the first sample byte in the opened file
    SampleBuffer16 buffers16[2];
    SampleBuffer24 buffers24[2];
    SampleBufferFloat buffersFloat[2];
    SliceList markerSlices;         // zero crossings of channel 0, built on demand
    SliceList analysisSlices;
    SliceList transientSlices;
    int32_t formatCode = kSampleFormatNone;
    LoopRecord loops[kLoopTableSize];
    SliceList rexSlices;
    float tempo = 0.0f;             // beats per minute of a REX file
    SampleOverview overview;        // from the overview file beside a container member
    int32_t bitsPerSample = 0;
    int32_t fileRate = 0;
    ContentPath location;           // set only on success
    uint8_t toFloat = 0;
    uint16_t rootKey = 0;
    double rateRatio = 1.0;         // file rate ÷ target rate of a load-time conversion
    int32_t poolIndex = -1;
    int32_t frames = 0;
    int32_t channels = 0;
    double pitchRatio = 1.0;        // fileRate ÷ outputRate (1.0 when either is 0) × tuningRatio
    // Frames (at the buffers' rate) of one period of the sample's own pitch, from
    // AnalyzeSamplePitch: 0 none found, below 0 not analysed.
    double pitchPeriod = -1.0;
    // Which way round the sample's waveform lies, from the same analysis: +1 or -1 (the sample
    // negated gives the other), 0 where it has no pitch or no second harmonic to tell by.
    int8_t pitchPolarity = 0;
    // The period of the sample's own pitch along its buffered frames, from the same analysis:
    // entry i is the period around frame i x pitchTrackHop (0 where there is none); null when the
    // sample has no pitch or was not analysed.
    std::unique_ptr<float[]> pitchTrack;
    int32_t pitchTrackCount = 0;
    int32_t pitchTrackHop = 0;
    // How the channels of a stereo sample relate: over the whole sample where the analysis itself
    // measured it, and over each distinct part zones play (zones that share the sample with loops
    // of their own), up to kPartRelations of them. A part without a measure of its own plays by
    // channelRelation where that was measured, else by the first part's.
    ChannelRelation channelRelation;
    struct PartRelation
    {
        RelationSpan span;
        ChannelRelation relation;
    };
    static constexpr int32_t kPartRelations = 8;
    PartRelation partRelations[kPartRelations];
    // Entries below it are whole: a voice starting on the audio thread reads them while a zone
    // binding to the sample adds one. channelRelation is written only where no voice plays the
    // sample (its first analysis, or with the audio suspended), never by KeepRelation.
    std::atomic<int32_t> partRelationCount{0};

    // The relation over the part span: that measured over it, else the sample's own.
    const ChannelRelation& RelationOver(const RelationSpan& span) const
    {
        const int32_t count = partRelationCount.load(std::memory_order_acquire);
        for (int32_t i = 0; i < count; ++i)
            if (partRelations[i].span == span)
                return partRelations[i].relation;
        if (channelRelation.measured == 0 && count > 0)
            return partRelations[0].relation;
        return channelRelation;
    }
    bool HasRelationOver(const RelationSpan& span) const
    {
        const int32_t count = partRelationCount.load(std::memory_order_acquire);
        for (int32_t i = 0; i < count; ++i)
            if (partRelations[i].span == span)
                return true;
        return count == kPartRelations;
    }
    // Keeps a relation measured over span; a part already held keeps its measure. Called while
    // voices may play the sample: only a new entry is written, published by the count.
    void KeepRelation(const RelationSpan& span, const ChannelRelation& relation)
    {
        const int32_t count = partRelationCount.load(std::memory_order_relaxed);
        if (count == kPartRelations || HasRelationOver(span))
            return;
        partRelations[count] = {span, relation};
        partRelationCount.store(count + 1, std::memory_order_release);
    }
    int32_t outputRate = 0;
    // A reader's own tuning factor (the SND reader's), kept apart so that setting the output
    // rate does not lose it.
    double tuningRatio = 1.0;
    // Marks a sample already visited by an export pass of the importers.
    uint8_t exportMark = 0;

private:
    static int64_t ClampSize(double n)
    {
        if (!(n > 0.0))
            return 0;
        return n >= double(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
    }
};

// The 80-bit IEEE extended number of an AIFF header (big-endian, 10 bytes) as a double.
double ExtendedToDouble(const uint8_t* bytes);
// Whether the location's file name ends in a sample-file extension (WAV, AIF, AIFF, SD2, REX,
// RX2, SND; any case). The flag changes nothing.
bool IsSampleFileExtension(const ContentPath& location, bool flag);
