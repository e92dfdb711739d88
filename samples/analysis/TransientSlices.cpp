// The transient slice list of a sample, from the spectral analysis chain.
#include "model/SliceList.h"
#include "samples/SampleData.h"
#include "samples/analysis/BlockSummer.h"
#include "samples/analysis/PitchMarkStage.h"

#include <memory>
#include <new>

namespace {

constexpr int32_t kFeedFrames = 4096;
constexpr int32_t kReservedMarks = 8192;

struct ChainDeleter
{
    void operator()(SpectralChain* chain) const { DeleteSpectralChain(chain); }
};
struct NodeDeleter
{
    void operator()(SpectralNode* node) const { DeleteSpectralNode(node); }
};

// Calls feed(channel pointers, count) for the buffers' frames in blocks of kFeedFrames, read
// through SampleAt so that every sample format reads alike. A shorter channel 1 reads as silence.
template <class Buffer, class Feed>
void FeedFrames(const Buffer& channel0, const Buffer* channel1, float* left, float* right, Feed feed)
{
    const int32_t frames = channel0.FrameCount();
    const int32_t frames1 = channel1 != nullptr ? channel1->FrameCount() : 0;
    const float* const channels[2] = {left, right};
    for (int32_t start = 0; start < frames; start += kFeedFrames) {
        const int32_t count = frames - start < kFeedFrames ? frames - start : kFeedFrames;
        for (int32_t i = 0; i < count; ++i)
            left[i] = channel0.SampleAt(start + i);
        if (channel1 != nullptr) {
            for (int32_t i = 0; i < count; ++i)
                right[i] = start + i < frames1 ? channel1->SampleAt(start + i) : 0.0f;
        }
        feed(channels, count);
    }
}

int32_t FrameSizeOfType(int32_t type)
{
    switch (type) {
    case 1: return 256;
    case 3: return 1024;
    case 4: return 2048;
    default: return 512;
    }
}

template <class Buffer>
int BuildTransientList(SliceList& list, const Buffer& channel0, const Buffer* channel1, int32_t type)
{
    if (type == list.lastAnalysisType && list.Count() > 0)
        return 0;
    if (!channel0.IsAllocated())
        return 0;
    if (channel1 != nullptr && !channel1->IsAllocated())
        channel1 = nullptr;
    const int32_t channelCount = channel1 != nullptr ? 2 : 1;
    try {
        auto left = std::make_unique<float[]>(kFeedFrames);
        auto right = std::make_unique<float[]>(kFeedFrames);
        int32_t frameSize = FrameSizeOfType(type);
        if (type == 0) {
            std::unique_ptr<BlockSummer, NodeDeleter> summer(CreateBlockSummer(channelCount));
            FeedFrames(channel0, channel1, left.get(), right.get(),
                       [&](const float* const* channels, int32_t count) { summer->Push(channels, count); });
            frameSize = summer->GetFrameSize();
        }
        std::unique_ptr<SpectralChain, ChainDeleter> chain(CreateSpectralChain());
        chain->Reserve(kReservedMarks); // a failed reserve leaves the growth to Push
        std::unique_ptr<SpectralStage, NodeDeleter> stage(CreateSpectralStage(chain.get(), frameSize, 0, channelCount));
        FeedFrames(channel0, channel1, left.get(), right.get(),
                   [&](const float* const* channels, int32_t count) { stage->Process(channels, count); });
        stage->Finish();

        const int32_t marks = chain->Count();
        if (!list.Resize(marks, channel0.FrameCount())) {
            list.Release();
            return SpectralChain::kOutOfMemory;
        }
        const SpectralChain::Record* records = chain->Items();
        for (int32_t i = 0; i < marks; ++i) {
            list.SetPosition(i, records[i].position);
            list.SetValue(i, records[i].value);
        }
        list.lastAnalysisType = type;
        return 0;
    } catch (const std::bad_alloc&) {
        list.Release();
        return SpectralChain::kOutOfMemory;
    }
}

} // namespace

int SliceList::BuildFromTransients(const SampleBuffer16& channel0, const SampleBuffer16* channel1,
                                   int32_t analysisType)
{
    return BuildTransientList(*this, channel0, channel1, analysisType);
}

int SliceList::BuildFromTransients(const SampleBuffer24& channel0, const SampleBuffer24* channel1,
                                   int32_t analysisType)
{
    return BuildTransientList(*this, channel0, channel1, analysisType);
}

int SliceList::BuildFromTransients(const SampleBufferFloat& channel0, const SampleBufferFloat* channel1,
                                   int32_t analysisType)
{
    return BuildTransientList(*this, channel0, channel1, analysisType);
}
