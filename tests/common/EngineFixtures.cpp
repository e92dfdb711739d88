#include "tests/common/EngineFixtures.h"

#include <cmath>
#include <cstring>

#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Multi.h"
#include "model/Zone.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"

namespace notara::test {

namespace {

float DcValue(int32_t, int32_t)
{
    return 0.5f;
}

float SineValue(int32_t frame, int32_t rate)
{
    constexpr double kTwoPi = 6.283185307179586476925;
    return float(std::sin(kTwoPi * 440.0 * double(frame) / double(rate)));
}

bool EndsWith(const char* text, const char* suffix)
{
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

int32_t LoadInMemory(void* context, SampleData& sample, const ContentPath& location, bool,
                     int32_t)
{
    auto* self = static_cast<InMemorySamples*>(context);
    HeapString text;
    location.ToWindowsText(text);
    const char* name = text.GetText() != nullptr ? text.GetText() : "";
    bool ok = false;
    if (EndsWith(name, InMemorySamples::kDc))
        ok = InMemorySamples::Fill(sample, self->frames, self->rate, InMemorySamples::kDcRootKey,
                                   &DcValue);
    else if (EndsWith(name, InMemorySamples::kSine))
        ok = InMemorySamples::Fill(sample, self->frames, self->rate,
                                   InMemorySamples::kSineRootKey, &SineValue);
    else
        return 1;
    if (!ok)
        return 4;
    sample.location = location;
    ++self->loads;
    return 0;
}

} // namespace

void InMemorySamples::InstallInto(SamplePool& pool)
{
    pool.SetLoader(&LoadInMemory, this);
}

ContentPath InMemorySamples::Location(const char* name)
{
    return ContentPath::ContentPathFromName(HeapString(name), false);
}

bool InMemorySamples::Fill(SampleData& sample, int32_t frames, int32_t rate, uint16_t rootKey,
                           float (*value)(int32_t frame, int32_t rate))
{
    if (!sample.buffersFloat[0].Allocate(frames))
        return false;
    float* data = reinterpret_cast<float*>(sample.buffersFloat[0].DataStart());
    for (int32_t i = 0; i < frames; ++i)
        data[i] = value(i, rate);
    // The guard frames repeat the edge frames, as a load leaves them: the cubic readers take
    // taps from them at the ends and across a loop that spans the whole sample.
    for (int32_t g = 1; g <= SampleBufferFloat::kGuardSamples && frames > 0; ++g) {
        data[-g] = data[0];
        data[frames - 1 + g] = data[frames - 1];
    }
    sample.frames = frames;
    sample.channels = 1;
    sample.formatCode = kSampleFormatFloat;
    sample.bitsPerSample = 32;
    sample.fileRate = rate;
    sample.rootKey = rootKey;
    sample.fileKind = 1;
    // 1.0 when the output rate is the file rate (or not set yet).
    sample.pitchRatio = sample.outputRate > 0 ? double(rate) / double(sample.outputRate) : 1.0;
    return true;
}

Instrument* BuildInstrument(Multi& multi, int32_t slot, SamplePool& pool,
                            std::initializer_list<ZoneSpec> zones, float rate)
{
    Instrument* instrument = multi.GetOrCreateInstrument(slot, &pool);
    if (instrument == nullptr)
        return nullptr;
    if (instrument->AddGroup(-1, rate, 120.0f) == nullptr)
        return nullptr;
    const int32_t groupIndex = instrument->groupCount - 1;
    for (const ZoneSpec& spec : zones) {
        Zone* zone = instrument->AddZone(groupIndex);
        if (zone == nullptr)
            return nullptr;
        zone->sample = pool.Acquire(InMemorySamples::Location(spec.sample), true, 0, 0, nullptr,
                                    true);
        if (zone->sample == nullptr)
            return nullptr;
        zone->lowKey = spec.lowKey;
        zone->highKey = spec.highKey;
        zone->lowVelocity = spec.lowVelocity;
        zone->highVelocity = spec.highVelocity;
        zone->rootKey = uint8_t(zone->sample->rootKey);
        zone->sampleStart = 0;
        zone->sampleEnd = 0;
        if (spec.looping) {
            LoopRecord& loop = zone->loops[0];
            loop.start = 0;
            loop.length = zone->sample->frames;
            loop.count = 0;
            loop.mode = 3;
        }
        zone->playable = 1;
    }
    instrument->playable.store(1, std::memory_order_release);
    return instrument;
}

} // namespace notara::test
