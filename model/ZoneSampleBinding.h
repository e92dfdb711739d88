#pragma once

#include <cstdint>

class ContentPath;
struct LoopRecord;
class ProgressReport;
class SampleProvider;
class SliceList;
class Zone;

// Defined with the sample data (samples/ZoneSampleBinding.cpp).

// Fits a zone to the frames of its bound sample, so that no renderer reads outside the sample's
// block: sampleStart into [0, max(N-1, 0)], sampleEnd into [-N, 0]; each loop 0..7 with a mode
// other than 0 gets mode 0 when N < 4, else start into [0, N-4], length into [4, N-start] and
// crossfade into [0, min(start, length)], with changed set when anything moved. Then the slices
// (FitZoneSlices). A zone without a sample is left alone.
void FitZoneToSample(Zone& zone);
// The loop and offset part of FitZoneToSample for N frames.
void FitZoneLoops(Zone& zone, int32_t frames);
// The rule for one loop: mode 0 when N < 4, else start into [0, N-4], length into [4, N-start]
// and crossfade into [0, min(start, length)]; changed is set when anything moved.
void FitLoopToFrames(LoopRecord& loop, int32_t frames);
// The slice part for N frames: an empty list takes the REX slices (when given with 2 entries or
// more); positions must ascend within [0, N] with 2 entries or more, else the list is released;
// index1/index2 go into [-1, count-1]; a slice loop is cut so that start + length <= count-1, or
// gets mode 0.
void FitZoneSlices(Zone& zone, int32_t frames, const SliceList* rexSlices);

// Loads the zone's sample through the pool and binds it. Results: 0 bound; 1 missing and
// ignored; 2 too little memory and the user goes on; 3 another load error and the user goes on;
// 4 the user stops loading. progress may be null and is not used. With firstSample the
// low-memory warning is re-armed and the count of loaded bytes restarts. memoryCap above 0 (with
// no streaming) caps what one newly loaded sample adds to that count. The sample the zone held
// before is released with purge after the new one is acquired, whatever the result: a reload of
// the location and preload it holds gets the loaded sample back without reading the file.
int LoadZoneSample(Zone& zone, const ContentPath& location, const ContentPath& searchFolder,
                   SampleProvider* pool, bool inflate, int32_t streamingSize,
                   ProgressReport* progress, bool keepLoops, bool firstSample, int32_t memoryCap,
                   bool readData);

// The zone's loops on the grid that files hold: the in-memory positions are on the grid of the
// bound sample's data, which a load-time rate conversion changed by the sample's rate ratio;
// LoadZoneSample divides them by it again. Writers store these; a reload starts from them.
void ZoneLoopsOnFileGrid(const Zone& zone, LoopRecord* loops);

// Bytes added by the newly loaded samples since the last first sample.
int64_t LoadedSampleBytes();
