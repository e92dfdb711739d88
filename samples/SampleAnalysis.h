#pragma once

#include <climits>
#include <cstdint>
#include <memory>

#include "samples/SampleData.h"

class ProgressReport;
class Zone;

// The engine's entry points of the sample analysis and its cache files (".vac" beside a plain
// sample file: one slice chunk whose positions are at the file's own rate). Tests install hooks
// that answer in place of the real bodies; a hook left null runs the real body.
struct SampleAnalysisHooks
{
    void* context = nullptr;
    bool (*isValid)(void* context, const SampleData& sample) = nullptr;
    bool (*readCache)(void* context, SampleData& sample) = nullptr;
    void (*analyze)(void* context, SampleData& sample, ProgressReport* dialog) = nullptr;
    void (*writeCache)(void* context, const SampleData& sample) = nullptr;
    // Told of every pitch measure as it starts (the real measure runs after it).
    void (*measurePitch)(void* context, const SampleData& sample) = nullptr;
};

// Whether the sample's analysis is present: its analysisSlices hold entries.
bool IsSampleAnalysisValid(const SampleData& sample);
// Analyses the sample; the dialog (may be null) shows the progress and its cancel flag stops it.
void AnalyzeSample(SampleData& sample, ProgressReport* dialog);
// The pitch of a sample's buffered frames (channel 0): the period of its own pitch (frames at
// the buffers' rate; 0 when too few of the sounding windows have one: noise, hats, a sample
// without data) and its period along the frames, every `hop` frames (0 where there is none).
struct SamplePitch
{
    double period = 0.0;
    std::unique_ptr<float[]> track;
    int32_t count = 0;
    int32_t hop = 0;
    int8_t polarity = 0;
    ChannelRelation channels;
};
// The part of its sample a zone plays: its start and end, and its first loop that repeats.
RelationSpan ZoneRelationSpan(const Zone& zone);
// How a stereo sample's channels relate over the part that plays (unknown for a mono sample):
// from where the sound begins (a head of silence or hiss passed over), and over the loop where it
// reaches beyond the head's frames. Only reads the sample.
ChannelRelation MeasureChannelRelation(const SampleData& sample, const RelationSpan& span = {});
// Measures the pitch, and where a span is given (pitch_grain plays the sample) a stereo sample's
// channels' relation over it; only reads the sample, so it may run while the sample plays.
SamplePitch MeasureSamplePitch(const SampleData& sample, const RelationSpan* span = nullptr);
// Hands a measure over to the sample (its pitchPeriod, polarity, pitch track, and the channels'
// relation where it was measured): where voices may start on the sample, only while the audio is
// suspended.
void ApplySamplePitch(SampleData& sample, SamplePitch&& pitch);
// Both in one, the relation over the whole sample.
void AnalyzeSamplePitch(SampleData& sample);

class AnalysisCacheFile
{
public:
    // True when the cache supplied the sample's analysis (a chunk with entries); containers and
    // other non-plain locations have no cache.
    static bool Read(SampleData& sample);
    // Recreates the cache when the sample has marker entries; failures are ignored.
    static void Write(const SampleData& sample);
};

// Null restores the built-in answers.
void SetSampleAnalysisHooks(const SampleAnalysisHooks* hooks);
const SampleAnalysisHooks* CurrentSampleAnalysisHooks();
