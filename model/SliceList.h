#pragma once

#include <cstdint>

#include "model/LoopRecord.h"
#include "platform/memory/MemoryBlock.h"

class Stream;
class DiskFile;
class ProgressReport;
class SampleBuffer16;
class SampleBuffer24;
class SampleBufferFloat;

// An ascending list of frame positions, each with a 32-bit value: a sample's zero crossings,
// its transients or markers, or a zone's slices. The entries sit in one zero-filled block:
//
//   int32 header value, int32 count, then count × {int32 position, float value}
//   and one spare entry, so the position after the last entry reads 0.
//
// A list holds entries exactly when its block is allocated; Resize(0) releases it.
// For a zone, index1 and index2 are the first slice and the slice limit, and loops hold the
// slice loops {start = first slice, length in slices, count = repetitions, mode}.
class SliceList
{
public:
    struct Entry
    {
        int32_t position;
        float value;
    };

    // Chunk layout: magic, version, n, header value, then n × {position, value} (32 bits each,
    // little-endian; values keep their bits).
    static constexpr uint32_t kChunkMagic = 166321;
    static constexpr uint32_t kChunkVersion = 272;

    SliceList() : m_block(true) {}
    ~SliceList() = default;
    SliceList(const SliceList&) = delete;
    SliceList& operator=(const SliceList&) = delete;

    // A deep copy of the entries and the fields after them; false (and this list released) when
    // the copy cannot be allocated.
    bool CopyFrom(const SliceList& other);

    bool IsAllocated() const { return m_block.IsAllocated(); }
    int32_t Count() const { return IsAllocated() ? Header()[1] : 0; }
    int32_t HeaderValue() const { return IsAllocated() ? Header()[0] : 0; }
    void SetHeaderValue(int32_t value)
    {
        if (IsAllocated())
            Header()[0] = value;
    }

    // Unchecked: index in 0 .. Count() (Count() reads the spare entry).
    int32_t Position(int32_t index) const { return Entries()[index].position; }
    float Value(int32_t index) const { return Entries()[index].value; }
    const Entry* Data() const { return IsAllocated() ? Entries() : nullptr; }
    // The positions in place: entry k's position is PositionData()[k * kPositionStride]; null
    // while the list has no block.
    static constexpr int32_t kPositionStride = 2;
    const int32_t* PositionData() const { return IsAllocated() ? Header() + 2 : nullptr; }

    // Releases the entries, then allocates n zero-filled entries with the given header value.
    // n 0 leaves the list released; false for a negative n or when memory is short (released).
    bool Resize(int32_t n, int32_t headerValue);
    void Release() { m_block.Free(); }
    // Indices outside the list are ignored.
    void SetPosition(int32_t index, int32_t position);
    void SetValue(int32_t index, float value);
    // Divides every position by the factor in double and truncates toward zero (saturating);
    // header and values stay. A factor of 0 or a non-finite one changes nothing.
    void ScalePositions(double factor);

    // The entry around a position: mode 0 the nearer, 1 the next, 2 the previous. The walk starts
    // at the hint (clamped into the list) and its result can depend on it (an entry equal to the
    // position counts as the upper one when walking up and as the lower one when walking down).
    // A list without entries returns the position itself, which is no index. Runs on the audio
    // thread: no allocation, no lock.
    int32_t FindNearest(int32_t position, int32_t hint, int mode) const;
    // FindNearest with a hint from the mean spacing of the entries; -1 for a list without entries.
    int32_t FindByTime(int32_t position, int mode) const;

    // Entry 0, then every frame p (below the smaller of the buffer's frames and frames) where the
    // sample rises through zero (v(p-1) < 0 <= v(p)), then frames; the header value is frames.
    // Buffer is any sample buffer with FrameCount() and SampleAt(i).
    template <class Buffer>
    bool BuildFromZeroCrossings(const Buffer& buffer, int32_t frames);

    // Transient detection over a sample's channel 0 and, for a stereo sample, channel 1 (else
    // null), summed. The analysis type chooses the frame size: 1 256, 3 1024, 4 2048, 0 estimated
    // from the whole sample, any other 512. One entry per mark {position, rating 0 .. 1}; the
    // header value is the frames analysed and lastAnalysisType the type; the rate is the
    // caller's. 0 also when the list already holds the type's entries or channel 0 has no
    // memory (list unchanged); 1000001 when memory runs out (list without entries). Allocates:
    // never on the audio thread. Defined with the analysis in the audio-file library.
    int BuildFromTransients(const SampleBuffer16& channel0, const SampleBuffer16* channel1, int32_t analysisType);
    int BuildFromTransients(const SampleBuffer24& channel0, const SampleBuffer24* channel1, int32_t analysisType);
    int BuildFromTransients(const SampleBufferFloat& channel0, const SampleBufferFloat* channel1,
                            int32_t analysisType);

    // Writes the chunk (16 + 8n bytes) in one write; 0.
    int WriteChunk(Stream& stream) const;
    // Reads a chunk at the position: 0 read; 2 short, damaged or with a count that does not fit
    // the bytes left; 3 another version. The list is released first and stays so on failure.
    int ReadChunk(DiskFile& stream, int64_t position);
    // The chunk as bytes (the body of WriteChunk).
    void EncodeChunk(uint8_t* out) const;
    int64_t ChunkSize() const { return 16 + 8 * int64_t(Count()); }
    // Decodes a chunk from bytes, with the rules of ReadChunk; size is the number of bytes from
    // the chunk's start to the end of the data.
    int DecodeChunk(const uint8_t* bytes, int64_t size);

    float rate = 44100.0f;
    int32_t index1 = -1;
    int32_t index2 = -1;
    int32_t lastAnalysisType = -1;
    LoopRecord loops[kLoopTableSize];

private:
    int32_t* Header() const { return static_cast<int32_t*>(m_block.GetData()); }
    Entry* Entries() const { return reinterpret_cast<Entry*>(Header() + 2); }

    MemoryBlock m_block;
};

// The marker analysis of one channel (a sample's channel 0 buffer of its format) at the list's
// rate; the dialog (may be null) shows the progress. Not built yet: the list ends without
// entries and the result is 0.
int AnalyzeSampleMarkers(SliceList& list, const SampleBuffer16& channel, ProgressReport* progress);
int AnalyzeSampleMarkers(SliceList& list, const SampleBuffer24& channel, ProgressReport* progress);
int AnalyzeSampleMarkers(SliceList& list, const SampleBufferFloat& channel, ProgressReport* progress);

template <class Buffer>
bool SliceList::BuildFromZeroCrossings(const Buffer& buffer, int32_t frames)
{
    if (frames < 0)
        frames = 0;
    const int32_t limit = buffer.FrameCount() < frames ? buffer.FrameCount() : frames;
    int32_t crossings = 0;
    for (int32_t p = 1; p < limit; ++p) {
        if (buffer.SampleAt(p - 1) < 0.0f && buffer.SampleAt(p) >= 0.0f)
            ++crossings;
    }
    if (!Resize(crossings + 2, frames))
        return false;
    Entry* entries = Entries();
    int32_t k = 1;
    for (int32_t p = 1; p < limit; ++p) {
        if (buffer.SampleAt(p - 1) < 0.0f && buffer.SampleAt(p) >= 0.0f)
            entries[k++].position = p;
    }
    entries[k].position = frames;
    return true;
}
