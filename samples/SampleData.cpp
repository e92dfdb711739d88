#include "samples/SampleData.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/text/HeapString.h"
#include "samples/EnergyEnvelope.h"
#include "samples/SampleFileRecords.h"

namespace {

// Files opened for segment reads carry this type code; the file layer ignores it.
constexpr uint32_t kStreamFileTypeCode = FourCC("XXXX");

template <class Buffer>
bool AllocateLocked(Buffer& buffer, int32_t frames)
{
    if (!buffer.Allocate(frames))
        return false;
    buffer.block.Lock();
    return true;
}

} // namespace

SampleData::~SampleData()
{
    if (fileRecord >= 0)
        UnbindStreamFileRecord(fileRecord);
    fileRecord = -1;
    ReleaseBuffers();
}

int SampleData::Load(const ContentPath& requested, bool loadData, int32_t start)
{
    // A copy: callers reload a sample from its own location, which step 2 clears.
    const ContentPath target(requested);
    ResetEnergyEnvelope();
    preloadStart = start;
    location.Clear();
    rootKey = 0;
    // A sample read again lets go of the file its earlier content streamed from.
    if (fileRecord >= 0)
        UnbindStreamFileRecord(fileRecord);
    fileRecord = -1;
    file.Close();

    int result = 1;
    switch (target.GetLocationKind()) {
    case kAkaiLocation: result = ReadAkai(target, loadData); break;
    case kSoundFontLocation: result = ReadSoundFont(target, loadData); break;
    case kGigaLocation: result = ReadGiga(target, loadData); break;
    case kMonolithLocation: result = ReadMonolith(target, loadData); break;
    case kFileSystemLocation: {
        static const char* const kKindNames[] = {"WAV", "AIF", "REX", "RX2", "SND"};
        HeapString name;
        if (fileKind >= 1 && fileKind <= 5) {
            name = HeapString(kKindNames[fileKind - 1]);
        } else {
            name = target.GetExtension();
            name.MakeUpper();
        }
        const char* text = name.GetText() != nullptr ? name.GetText() : "";
        if (std::strcmp(text, "WAV") == 0)
            result = ReadWav(target, loadData, 0);
        else if (std::strcmp(text, "AIF") == 0 || std::strcmp(text, "AIFF") == 0)
            result = ReadAiff(target, loadData, 0);
        else if (std::strcmp(text, "REX") == 0 || std::strcmp(text, "RX2") == 0)
            result = ReadRex(target, loadData);
        else if (std::strcmp(text, "SND") == 0)
            result = ReadSnd(target, loadData);
        else
            result = 5;
        break;
    }
    default: break; // an empty location names no file
    }
    // Only a plain file may be another format than its name says; a container location would
    // only fail to open and hide its reader's answer.
    if (target.GetLocationKind() == kFileSystemLocation) {
        if (result == 5)
            result = ReadWav(target, loadData, 0);
        if (result == 5)
            result = ReadAiff(target, loadData, 0);
        if (result == 5)
            result = ReadSnd(target, loadData);
    }
    if (result != 0)
        return result;

    location.Assign(target);
    if (streamed != 0 && BindStreamFile(target) != 0) {
        location.Clear();
        return 1;
    }
    return 0;
}

int SampleData::BindStreamFile(const ContentPath& sampleLocation)
{
    file.Close();
    ContentPath path(sampleLocation);
    if (containerMember != 0) {
        ContentPath inner;
        if (!sampleLocation.SplitMonolithLocation(path, inner))
            return 1;
    }

    SampleFileRecord* records = StreamFileRecords();
    int32_t index = FindSampleFileRecord(records, kStreamFileRecordCount, path);
    if (index < 0) {
        index = FindFreeSampleFileRecord(records, kStreamFileRecordCount);
        if (index >= 0) {
            SampleFileRecord& record = records[index];
            record.path.Assign(path);
            if (record.file.Open(path, false, false, true, kStreamFileTypeCode) != kFileOk) {
                // A record without an open file would fail every later segment read.
                record.path.Clear();
                record.file.Close();
                index = -1;
            }
        }
    }
    if (index >= 0) {
        fileRecord = index;
        BindStreamFileRecord(index);
        return 0;
    }
    return file.Open(path, false, false, true, kStreamFileTypeCode) == kFileOk ? 0 : 1;
}

int SampleData::AllocateBuffers(int32_t channelCount, int32_t bits, float rate, int32_t frameCount)
{
    frames = frameCount;
    channels = channelCount;
    if (!(rate >= 1.0f))
        fileRate = 0;
    else
        fileRate = rate >= 2147483520.0f ? INT32_MAX : int32_t(rate);
    bitsPerSample = bits;
    fileKind = 0;

    const int32_t channelsToAllocate = channelCount == 2 ? 2 : 1;
    bool ok = true;
    switch (bits) {
    case 16:
        formatCode = kSampleFormat16;
        for (int32_t c = 0; c < channelsToAllocate; ++c)
            ok = AllocateLocked(buffers16[c], frameCount) && ok;
        break;
    case 24:
        formatCode = kSampleFormat24;
        for (int32_t c = 0; c < channelsToAllocate; ++c)
            ok = AllocateLocked(buffers24[c], frameCount) && ok;
        break;
    case 32:
        formatCode = kSampleFormatFloat;
        for (int32_t c = 0; c < channelsToAllocate; ++c)
            ok = AllocateLocked(buffersFloat[c], frameCount) && ok;
        break;
    default: break;
    }
    return ok ? 0 : 4;
}

void SampleData::ReleaseBuffers()
{
    for (int c = 0; c < 2; ++c) {
        buffers16[c].Release();
        buffers24[c].Release();
        buffersFloat[c].Release();
    }
    formatCode = kSampleFormatNone;
    frames = 0;
    channels = 0;
    rateRatio = 1.0;
    pitchPeriod = -1.0;
    pitchPolarity = 0;
    pitchTrack.reset();
    pitchTrackCount = 0;
    pitchTrackHop = 0;
    channelRelation = {};
    partRelationCount.store(0, std::memory_order_release);
}

bool IsSampleFileExtension(const ContentPath& location, bool)
{
    HeapString extension = location.GetExtension();
    extension.MakeUpper();
    const char* text = extension.GetText();
    if (text == nullptr)
        return false;
    for (const char* known : {"WAV", "AIF", "AIFF", "SD2", "REX", "RX2", "SND"})
        if (std::strcmp(text, known) == 0)
            return true;
    return false;
}
