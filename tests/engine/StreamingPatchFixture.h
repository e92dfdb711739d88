#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/ModSlot.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/TempDir.h"
#include "tests/common/WavBytes.h"

namespace notara::test {

// Streaming sizes of these tests: a preload of P = 49152 bytes, a ring of V = 98304 bytes (16-bit
// stereo: 12288 and 24576 frames).
inline constexpr int32_t kStreamPreloadBytes = 49152;
inline constexpr int32_t kStreamVoiceBytes = 98304;

inline int16_t StreamLeft(int32_t frame) { return int16_t(frame * 7 + 1); }
inline int16_t StreamRight(int32_t frame) { return int16_t(-frame * 5 - 3); }

// A 16-bit stereo 44100 Hz WAV file of `frames` frames, frame f holding StreamLeft/StreamRight.
inline std::string StreamWavBytes(int32_t frames)
{
    std::string data;
    for (int32_t f = 0; f < frames; ++f) {
        PutLe(data, uint16_t(StreamLeft(f)), 2);
        PutLe(data, uint16_t(StreamRight(f)), 2);
    }
    return WavFileBytes(1, 2, 16, 44100, data);
}

inline ContentPath StreamHostPath(const std::string& hostPath)
{
    return ContentPath::ContentPathFromName(HeapString(hostPath.c_str()), false);
}

// What the written instrument holds besides its one group of two zones on `sample`.
struct StreamPatchContent
{
    int8_t loopMode = 0;      // of each zone's first loop slot (0: no loop)
    int32_t crossfade = 0;
    int16_t modTarget = 0;    // an LFO slot's target (0: none)
};

// Writes an instrument patch with the project's writer: an engine loads `sample` whole into two
// zones of one group (streaming plays no part in the writing) and saves slot 0 as `name`.
inline void WriteStreamPatch(const TempDir& dir, const std::string& name, const std::string& sample,
                             const StreamPatchContent& content)
{
    SamplerEngine writer;
    Instrument* instrument = writer.multi.GetOrCreateInstrument(0, writer.samplePool);
    ASSERT_NE(instrument, nullptr);
    ASSERT_NE(instrument->AddGroup(-1, 44100.0f, 120.0f), nullptr);
    Group& group = *instrument->groups[0];
    group.name = HeapString("g");
    if (content.modTarget != 0) {
        group.modulators[0].kind = ModKind::kLfo;
        group.modulators[0].targets[0].target = content.modTarget;
        group.modulators[0].targetCount = 1;
    }
    for (int z = 0; z < 2; ++z) {
        Zone* zone = instrument->AddZone(0);
        ASSERT_NE(zone, nullptr);
        ASSERT_EQ(LoadZoneSample(*zone, StreamHostPath(dir.File(sample)), ContentPath(),
                                 writer.samplePool, false, 0, nullptr, false, false, 0, true),
                  0);
        zone->lowKey = uint8_t(z == 0 ? 0 : 64);
        zone->highKey = uint8_t(z == 0 ? 63 : 127);
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        zone->rootKey = 60;
        if (content.loopMode != 0)
            zone->loops[0] = LoopRecord{1000, 20000, 0, 0, content.loopMode, 0, 1.0f, content.crossfade};
    }
    uint8_t* bytes = nullptr;
    const int32_t size = writer.SaveStateChunk(0, &bytes);
    ASSERT_GT(size, 0);
    dir.Put(name, std::string(reinterpret_cast<const char*>(bytes), size_t(size)));
}

// Streaming on with the extension's own code bound in process, extension clients allowed, and
// the streaming preferences of these tests; everything restored when it goes, the stream thread
// stopped.
class StreamingOn
{
public:
    StreamingOn()
        : saved_{numVoicesQBS.load(), bufferSizeQBS, activateQBSOnLoad_Plexon,
                 inflateSamplesTo32Bit},
          bound(kStreamVoiceBytes)
    {
        numVoicesQBS = 8;
        bufferSizeQBS = kStreamPreloadBytes;
        activateQBSOnLoad_Plexon = true;
        inflateSamplesTo32Bit = false;
    }
    ~StreamingOn()
    {
        // An engine's Init starts the stream thread for the bound extension.
        qbsStreamThread.Stop();
        numVoicesQBS = saved_.voices;
        bufferSizeQBS = saved_.size;
        activateQBSOnLoad_Plexon = saved_.activate;
        inflateSamplesTo32Bit = saved_.inflate;
        qbsUnavailable = 0;
    }
    StreamingOn(const StreamingOn&) = delete;
    StreamingOn& operator=(const StreamingOn&) = delete;

private:
    struct Saved
    {
        int32_t voices;
        int32_t size;
        bool activate;
        bool inflate;
    } saved_;

public:
    BoundQbsExtension bound;
};

} // namespace notara::test
