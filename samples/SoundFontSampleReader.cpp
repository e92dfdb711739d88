// One sample, or a left/right pair as one stereo sample, of a SoundFont bank: the headers come
// from the pool's bank reader, the 16-bit frames from the bank's sample data through the load
// finish.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/files/DiskFile.h"
#include "platform/text/HeapString.h"
#include "samples/LoopFit.h"
#include "samples/SampleData.h"
#include "samples/SoundFontHeaderReader.h"

namespace {

// The last header whose name (at most 20 characters) equals the given one; an empty name
// matches only an empty header name.
const Sf2SampleHeader* FindLastNamed(std::span<const Sf2SampleHeader> headers, const HeapString& name)
{
    const char* wanted = name.GetText() != nullptr ? name.GetText() : "";
    // A header name ends at its first zero byte or after 20 characters: a longer name matches
    // none, and a shorter one matches where the header has its characters and a zero after them.
    if (std::strlen(wanted) > 20)
        return nullptr;
    for (std::size_t i = headers.size(); i-- > 0;) {
        if (std::strncmp(headers[i].name, wanted, 20) == 0)
            return &headers[i];
    }
    return nullptr;
}

// A header's extent must lie inside the sample data; positions are frames from its start.
bool ExtentInside(const Sf2SampleHeader& header, int64_t smplFrames)
{
    return header.start < header.end && int64_t(header.end) <= smplFrames;
}

bool CanBeRead(const Sf2SampleHeader& header)
{
    return (header.sampleType & (Sf2SampleHeader::kTypeRom | Sf2SampleHeader::kTypeCompressed)) == 0;
}

} // namespace

int SampleData::ReadSoundFont(const ContentPath& location, bool loadData)
{
    if (soundFontState == nullptr)
        return 1;
    ContentPath bank;
    char folder = 0;
    HeapString leftName, rightName, presetName;
    if (!location.ParseSoundFontLocation(bank, folder, leftName, rightName, presetName))
        return 1;
    SoundFontHeaderReader& reader = *soundFontState;
    if (!reader.ReadSf2SampleHeaders(bank))
        return 1;
    DiskFile file;
    if (file.Open(bank, false, false, false, 0) != kFileOk)
        return 1;

    ReleaseBuffers();
    formatCode = kSampleFormatNone;
    frames = 0;
    channels = 0;
    rateRatio = 1.0;

    const std::span<const Sf2SampleHeader> headers = reader.SampleHeaders();
    const Sf2SampleHeader* left = FindLastNamed(headers, leftName);
    const bool wantsRight = rightName.GetText() != nullptr && rightName.GetText()[0] != '\0';
    const Sf2SampleHeader* right = wantsRight ? FindLastNamed(headers, rightName) : nullptr;
    if (left == nullptr)
        return 1;
    const int64_t smplFrames = reader.SmplFrames();
    if (!ExtentInside(*left, smplFrames) || (right != nullptr && !ExtentInside(*right, smplFrames)))
        return 2;
    if (!CanBeRead(*left) || (right != nullptr && !CanBeRead(*right)))
        return 3;
    if (right != nullptr && float(right->sampleRate) < 1000.0f)
        return 2;
    // A partner at another rate would play the pair at the wrong pitch: the left one plays alone.
    if (right != nullptr && right->sampleRate != left->sampleRate)
        right = nullptr;

    rootKey = left->rootKey;
    int64_t count = int64_t(left->end) - left->start;
    if (right != nullptr)
        count = std::min<int64_t>(count, int64_t(right->end) - right->start);
    channels = 1;
    bitsPerSample = 16;
    fileRate = int32_t(std::min<uint32_t>(left->sampleRate, INT32_MAX));
    if (float(left->sampleRate) < 1000.0f)
        return 2;

    auto failLoad = [this] {
        ReleaseBuffers();
        formatCode = kSampleFormatNone;
        frames = 0;
        channels = 0;
        rateRatio = 1.0;
        return 4;
    };
    const int64_t smplStart = reader.SampleDataOffset();
    rateRatio = 1.0;
    dataOffset = int64_t(left->start) * 2 + smplStart;
    frames = int32_t(count);
    preloadBytes = 0;
    byteOrder = 0;
    if (loadData && (file.Seek(dataOffset, false) != kFileOk || FinishLoad(file, count * 2, false, 0) != 0))
        return failLoad();

    if (right != nullptr) {
        const int32_t leftFrames = frames;
        dataOffset = int64_t(right->start) * 2 + smplStart;
        rateRatio = 1.0;
        fileRate = int32_t(std::min<uint32_t>(right->sampleRate, INT32_MAX));
        frames = int32_t(count);
        if (loadData) {
            if (file.Seek(dataOffset, false) != kFileOk || FinishLoad(file, count * 2, false, 1) != 0)
                return failLoad();
            // A short read can leave either channel shorter than the other.
            frames = std::min(frames, leftFrames);
        }
        channels = 2;
    }

    // Loop slot 0 from the left header, in the frame grid of the loaded data.
    const double f = 1.0 / rateRatio;
    const int64_t loopStart = int64_t(left->loopStart) - int64_t(left->start);
    const int64_t loopLength = int64_t(left->loopEnd) - int64_t(left->loopStart);
    LoopRecord& loop = loops[0];
    int64_t start = int64_t(std::trunc(double(loopStart) * f));
    int64_t length = 0;
    if (start > frames) {
        start = 0;
    } else {
        length = int64_t(std::trunc(double(loopLength) * f));
        if (start + length >= frames)
            length = frames - start;
    }
    loop.start = int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    loop.length = int32_t(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
    loop.count = 0;
    loop.alternating = 0;
    loop.mode = 3; // until_end
    loop.tuning = 1.0f;
    // A loop before the sample, empty, backwards or shorter than 4 frames plays nothing.
    if (loopStart < 0 || loopLength < 4 || loop.length < 4)
        loop.mode = 0;
    else
        FitLoopsToSample(loops, 0, 1, frames);
    return 0;
}
