// Stream thread: the segment pass that fills the rings of an engine's streaming voices.
#include "engine/core/SamplerEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/core/GetTimeMs.h"
#include "platform/pxl/FatalError.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/FiniteFloatSamples.h"
#include "samples/QbsExtension.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "samples/StreamVoice.h"

namespace {

constexpr int32_t kGuardFrames = 16;
constexpr int32_t kPadFrames = 8;

SegmentGeometry GeometryOf(const SampleData& sample, int32_t index)
{
    SegmentGeometry sizes;
    sizes.voice = index;
    sizes.frameBytes = sample.BytesPerSample() * sample.channels;
    sizes.totalFrames = sample.frames;
    sizes.preloadStart = sample.preloadStart;
    sizes.preloadFrames = sample.BufferFrames();
    return sizes;
}

// The first service's copy of the preload into the ring: its 16 leading guard samples (a ring
// block serves voice after voice, so the guard holds an earlier voice's frames otherwise) and
// its frames, as many as the ring and its pad hold.
void CopyPreload(const SampleData& sample, StreamVoice& record, int32_t quarterFrames)
{
    const int32_t bps = sample.BytesPerSample();
    const int32_t frames = std::min(sample.BufferFrames(), 4 * quarterFrames + kPadFrames);
    const size_t bytes = size_t(kGuardFrames + frames) * size_t(bps);
    uint8_t* rings[2] = {record.left, record.right};
    for (int c = 0; c < std::min(sample.channels, 2); ++c) {
        const uint8_t* source = sample.BufferBlockStart(c);
        if (source != nullptr && rings[c] != nullptr)
            std::memcpy(rings[c] - kGuardFrames * bps, source, bytes);
    }
}

// The sample of a record a pass takes: one with a request pending, whose sample the ring can
// hold; null for any other.
const SampleData* PendingSample(const StreamVoice& record)
{
    // The pending flag first: the audio thread attaches records that have none, writing their
    // sample, and its release of the flag is what makes that write visible here.
    if (record.requestPending.load(std::memory_order_acquire) == 0)
        return nullptr;
    const SampleData* sample = record.sample;
    if (sample == nullptr || sample->BytesPerSample() * sample->channels <= 0 ||
        (sample->channels == 2 && record.right == nullptr))
        return nullptr;
    return sample;
}

// A segment inside the sample that could not be read (the file was cut short or went away while
// the sample played): said once per sample in the library's log. Its voices end with their fade
// when the frames do not arrive; a message box here would hold the stream thread. The samples
// already reported are remembered by address and location (every segment pass runs on the one
// stream thread), the last 32 of them.
void ReportFailedSegment(const SampleData& sample, int64_t frame)
{
    struct Reported
    {
        const SampleData* sample = nullptr;
        ContentPath location;
    };
    static Reported reported[32];
    static int next = 0;
    for (const Reported& r : reported)
        if (r.sample == &sample && r.location.Equals(sample.location, true))
            return;
    reported[next] = Reported{&sample, sample.location};
    next = (next + 1) % 32;
    HeapString name;
    sample.location.ToText(name, kSlashSyntax);
    VT::PXL::DebugPrintf("\nERROR: could not read sample (the file ends before frame %lld)\n%s",
                         static_cast<long long>(frame), name.GetText() != nullptr ? name.GetText() : "");
}

} // namespace

const uint8_t* SamplerEngine::QbsLoadSegment(const SampleData& sample, int64_t offset,
                                             int32_t length)
{
    if (qbsExtension.LoadSegment == nullptr)
        return nullptr;
    const DiskFile* file = &sample.file;
    if (sample.fileRecord >= 0 && sample.fileRecord < kStreamFileRecordCount)
        file = &StreamFileRecords()[sample.fileRecord].file;
    return qbsExtension.LoadSegment(voicePool.streamClient, file->GetHandle(),
                                    sample.dataOffset + offset, length, file->GetSectorSize());
}


int32_t SamplerEngine::QbsBuildRequests(int32_t index, int32_t count)
{
    StreamVoice& record = *voicePool.streamBuffers.At(uint32_t(index));
    const SampleData* sample = PendingSample(record);
    if (sample == nullptr)
        return count;
    const SegmentGeometry sizes = GeometryOf(*sample, index);
    if (record.started.load(std::memory_order_acquire) == 0)
        CopyPreload(*sample, record, QuarterFrames(record, sizes.frameBytes));
    return BuildSegmentRequests(record, sizes, segmentRequests.get(), count);
}

void SamplerEngine::QbsGetSegments()
{
    SegmentRequest* table = segmentRequests.get();
    int32_t count = 0;
    if (table != nullptr) {
        const uint32_t records = voicePool.streamBuffers.GetCount();
        for (uint32_t i = 0; i < records; ++i)
            count = QbsBuildRequests(int32_t(i), count);
    }

    for (int32_t r = 0; r < count; ++r) {
        const SegmentRequest& request = table[r];
        StreamVoice& record = *voicePool.streamBuffers.At(uint32_t(request.voice));
        diskActivity.store(1, std::memory_order_relaxed);
        if (record.idle.load(std::memory_order_acquire) != 0)
            continue;
        const SampleData& sample = *record.sample;
        const uint8_t* segment = QbsLoadSegment(sample, request.offset, request.length);
        if (segment == nullptr) {
            // Only quarters that lie wholly after the sample's last frame count as served: the
            // others keep what they held, so the renderer never plays it as this data.
            for (int i = 0; i < 4; ++i) {
                if (request.quarters[i] == 0)
                    continue;
                if (request.positions[i] >= sample.frames)
                    record.loaded[i].store(request.positions[i], std::memory_order_release);
                else if (qbsExtension.LoadSegment != nullptr)
                    ReportFailedSegment(sample, request.positions[i]);
            }
            continue;
        }
        if (record.idle.load(std::memory_order_acquire) != 0)
            continue;
        const int32_t bps = sample.BytesPerSample();
        uint8_t* right = sample.channels == 2 ? record.right - kGuardFrames * bps : nullptr;
        if (qbsExtension.GetSegment != nullptr)
            qbsExtension.GetSegment(voicePool.streamClient, sample.byteOrder, 8 * bps,
                                    record.left - kGuardFrames * bps, right, request.outputOffset,
                                    request.frames, sample.readKey,
                                    request.offset + sample.dataOffset, request.pad, 0, nullptr);
        // The copy is of bytes: float data is made finite here, the frames and the 8 guard
        // samples the copy repeated before or after them.
        if (sample.formatCode == kSampleFormatFloat && request.frames > 0) {
            const int32_t first = request.outputOffset - (request.pad < 0 ? 8 : 0);
            const int32_t end =
                request.outputOffset + std::max(request.frames, request.pad > 0 ? request.pad + 8 : 0);
            for (uint8_t* ring : {record.left, sample.channels == 2 ? record.right : nullptr})
                if (ring != nullptr)
                    MakeFloatSamplesFinite(ring + (first - kGuardFrames) * 4, end - first);
        }
        record.lastDelivery = GetTimeMs();
        for (int i = 0; i < 4; ++i) {
            if (request.quarters[i] == 0)
                continue;
            if (request.final != 0)
                record.wanted[i].store(request.positions[i], std::memory_order_relaxed);
            // The positions the request was built for: wanted may have moved on meanwhile.
            record.loaded[i].store(request.positions[i], std::memory_order_release);
        }
        if (request.final != 0)
            record.started.store(1, std::memory_order_release);
    }

    for (int32_t r = 0; r < count; ++r)
        voicePool.streamBuffers.At(uint32_t(table[r].voice))
            ->requestPending.store(0, std::memory_order_release);
    // A request raised while the pass ran, for a record it did not take, outlives the clear: the
    // exchange reads a raise that came before it, and with it the record's pending byte; a raise
    // after it leaves the flag set anyway.
    streamingRequest.exchange(0, std::memory_order_acq_rel);
    if (table == nullptr)
        return;
    const uint32_t records = voicePool.streamBuffers.GetCount();
    for (uint32_t i = 0; i < records; ++i) {
        if (PendingSample(*voicePool.streamBuffers.At(i)) != nullptr) {
            streamingRequest.store(1, std::memory_order_release);
            return;
        }
    }
}
