// GUI thread: the disk-streaming configuration with its per-voice buffers, and the sample
// reloads that a change of the streaming sizes or a group leaving streaming needs.
#include "engine/core/SamplerEngine.h"

#include <memory>
#include <new>

#include "model/Group.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "platform/pxl/FatalError.h"
#include "platform/text/HeapString.h"
#include "platform/pxl/ProgressReport.h"
#include "samples/QbsExtension.h"
#include "samples/SampleData.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"

namespace {

// Restores the load guard on every way out: a reload inside a patch load must leave it set.
class LoadGuard
{
public:
    explicit LoadGuard(std::atomic<uint8_t>& flag) : flag_(flag), previous_(flag.exchange(1)) {}
    ~LoadGuard() { flag_.store(previous_); }
    LoadGuard(const LoadGuard&) = delete;
    LoadGuard& operator=(const LoadGuard&) = delete;

private:
    std::atomic<uint8_t>& flag_;
    uint8_t previous_;
};

// Reloads the zone's sample from where it was loaded; 0 when done or when the zone has none.
int ReloadZone(Zone& zone, SampleProvider* pool, ProgressReport* dialog)
{
    if (zone.sample == nullptr)
        return 0;
    // A copy: releasing the old sample may free the path it holds.
    const ContentPath location = zone.sample->location;
    if (dialog != nullptr) {
        HeapString line("loading: ");
        line.Append(location.GetElementName(location.GetCount() - 1));
        dialog->Update(line.GetText(), -1.0f, -1.0f, true, nullptr);
    }
    const bool streaming = zone.group != nullptr &&
                           zone.group->grain.type == PlaybackMode::kStreaming;
    const ContentPath noSearchFolder;
    // The binding divides the kept loops by the new sample's rate ratio.
    ZoneLoopsOnFileGrid(zone, zone.loops);
    return LoadZoneSample(zone, location, noSearchFolder, pool, GetInflateSamplesTo32Bit(streaming),
                          GetQbsBufferSize(), dialog, true, false, 0, true);
}

// At start-up the samples are reloaded without a dialog; from the streaming options a reload
// shows its progress, one line per file. GUI thread only.
bool startUpReload = false;

} // namespace

void SamplerEngine::ConfigureStreamBuffers()
{
    startUpReload = true;
    ConfigureStreaming(-1, -1, -1);
    startUpReload = false;
}

int32_t SamplerEngine::ConfigureStreaming(int32_t bufferIndex, int32_t voiceBufferIndex,
                                          int32_t voiceCount)
{
    if (bufferIndex == -1)
        bufferIndex = GetQbsBufferSizeIndex();
    if (voiceBufferIndex == -1)
        voiceBufferIndex = GetQbsVoiceBufferSizeIndex();
    if (voiceCount == -1)
        voiceCount = GetQbsVoiceCountSetting();

    ::SuspendAudio(this);
    SetQbsBufferSizeIndex(bufferIndex);
    SetQbsVoiceBufferSizeIndex(voiceBufferIndex);
    SetQbsVoiceCount(voiceCount);

    const bool wasStreaming = streamVoiceBufferSize > 0;
    StreamingClient::SetBufferSize(voicePool, 0);
    voicePool.streamBuffers.SetCount(0);

    const int32_t previousBufferSize = streamBufferSize;
    streamBufferSize = GetQbsBufferSize();
    streamVoiceBufferSize = GetQbsVoiceBufferSize();
    streamVoiceCount = GetQbsVoiceCount();

    if (streamVoiceBufferSize > 0) {
        StreamingClient::SetBufferSize(voicePool, streamVoiceBufferSize);
        // Only records whose buffer could be allocated are kept: a failed one would leave its
        // channel pointers null for the renderer and the stream thread to write through.
        int32_t usable = 0;
        if (segmentRequests == nullptr)
            segmentRequests.reset(new (std::nothrow) SegmentRequest[kSegmentRequestCapacity]);
        if (segmentRequests != nullptr &&
            voicePool.streamBuffers.SetCount(uint32_t(streamVoiceCount)) == kMemoryOk) {
            voicePool.streamBuffers.Lock();
            for (uint32_t j = 0; j < voicePool.streamBuffers.GetCount();) {
                if (voicePool.streamBuffers.At(j)->Allocate(streamVoiceBufferSize)) {
                    ++usable;
                    ++j;
                } else {
                    voicePool.streamBuffers.RemoveAt(j);
                }
            }
        }
        if (usable == 0) {
            VT::PXL::DebugPrintf("streaming: no stream buffer of %d bytes could be allocated; "
                                 "streaming is off\n",
                                 int(streamVoiceBufferSize));
            voicePool.streamBuffers.SetCount(0);
            StreamingClient::SetBufferSize(voicePool, 0);
            enableQBS.store(false, std::memory_order_relaxed);
            streamBufferSize = 0;
            streamVoiceBufferSize = 0;
            streamVoiceCount = 0;
        } else {
            if (usable < streamVoiceCount)
                VT::PXL::DebugPrintf("streaming: %d of %d stream buffers allocated\n", int(usable),
                                     int(streamVoiceCount));
            streamVoiceCount = usable;
        }
    }
    // An engine built while streaming was off was never registered with the stream thread.
    if (streamVoiceBufferSize > 0 && !wasStreaming) {
        // Streaming switched on after start-up: the loader did not start the thread then.
        if (qbsExtension.module != nullptr && !qbsStreamThread.IsStarted())
            qbsStreamThread.Start();
        StreamingClient::AddToStreamThread(this);
    }
    // The samples follow the engine buffer size; compared after a failed set-up turned
    // streaming off, so that samples loaded for streaming are loaded whole again.
    if (streamBufferSize != previousBufferSize)
        ReloadAllSamples(startUpReload);
    ::ResumeAudio(this);
    return streamVoiceBufferSize > 0 ? 1 : 0;
}

int32_t SamplerEngine::ReloadAllSamples(bool silent)
{
    LoadGuard guard(loadingPatch);
    std::unique_ptr<ProgressReport> dialog;
    if (!silent)
        dialog = MakeProgressReport(HeapString("reloading samples"), false,
                                                  HeapString(""));
    int32_t result = 0;
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        Instrument* instrument = multi.GetInstrument(slot);
        if (instrument == nullptr)
            continue;
        for (int32_t z = 0; z < instrument->zoneCount; ++z) {
            const int code = ReloadZone(*instrument->zones[z], samplePool, dialog.get());
            if (code != 0 && result == 0)
                result = code;
        }
    }
    return result;
}

int32_t SamplerEngine::ReloadSamples(int32_t slot, int32_t group, bool silent)
{
    Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr || group < 0 || group >= instrument->groupCount)
        return 0;
    LoadGuard guard(loadingPatch);
    // An instrument still being loaded has no voices; a playing one is reloaded under the lock.
    const bool lock = instrument->playable.load(std::memory_order_acquire) != 0;
    if (lock)
        ::SuspendAudio(this);
    std::unique_ptr<ProgressReport> dialog;
    if (!silent)
        dialog = MakeProgressReport(HeapString("reloading samples"), false,
                                                  HeapString(""));
    int32_t result = 0;
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        Zone& zone = *instrument->zones[z];
        if (zone.groupIndex != group)
            continue;
        const int code = ReloadZone(zone, samplePool, dialog.get());
        if (code != 0 && result == 0)
            result = code;
    }
    dialog.reset();
    if (lock)
        ::ResumeAudio(this);
    return result;
}

int32_t ReloadSamples(SamplerEngine* engine, int32_t slot, int32_t groupIndex, bool flag)
{
    return engine != nullptr ? engine->ReloadSamples(slot, groupIndex, flag) : 0;
}
