// Runs on the GUI thread while no audio reaches the engine: construction, Init and teardown.
#include "engine/core/SamplerEngine.h"

#include <cstring>

#include "engine/core/PlaybackObject.h"
#include "filters/Filters.h"
#include "filters/effects/Effects.h"
#include "model/MissingSampleSearch.h"
#include "modulation/core/ModulatorPlace.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/SystemDetection.h"
#include "samples/EnergyEnvelope.h"
#include "samples/SampleFileCache.h"
#include "samples/StreamingClient.h"
#include "settings/Preferences.h"

constinit uint8_t sseEnabled = 0;

void SamplerEngine::ConstructRuntime()
{
    const uint32_t features = VT::PXL::CpuFeatureFlags.load(std::memory_order_relaxed);
    sseEnabled = (features & VT::PXL::kCpuFeatureSse) != 0 ? 1 : 0;
    voicePool.editLockFlag = &editLocked;
    samplePool = &voicePool;
    for (int32_t& port : midiOutPorts)
        port = -1;
    for (BusPeakRing& ring : levelMeters)
        ring.Clear();

    // Module place 0 holds the voice's filter copy, places 1..7 its insert copies.
    constexpr int32_t kInsertPlace = int32_t(kMaxInsertObjectSize);
    const int32_t moduleSizes[VoiceAreaLayout::kModulePlaces] = {
        int32_t(kMaxFilterObjectSize), kInsertPlace, kInsertPlace, kInsertPlace,
        kInsertPlace,                  kInsertPlace, kInsertPlace, kInsertPlace};
    static_assert(kMaxFilterObjectAlign <= 8, "module places are 8-byte aligned");
    static_assert(kMaxInsertObjectAlign <= 8, "module places are 8-byte aligned");
    voiceAreaLayout = VoiceAreaLayout::Compute(int32_t(kModulatorPlaceSize), moduleSizes,
                                               int32_t(kPlaybackObjectPlaceSize));
    const size_t areaBytes = size_t(kVoiceCount) * size_t(voiceAreaLayout.voiceAreaSize);
    bool areaReady = voiceArea.Alloc(areaBytes, true) == kMemoryOk && voiceArea.IsAllocated();
    if (areaReady)
        voiceArea.Lock();
    else
        VT::PXL::ReportOutOfMemory("voice area");
    // Short of memory the lane pass prepares no storing copy, and those copies step on their own.
    lfoLanes.Allocate();
    const bool scratchReady = renderScratch.Allocate();
    if (!scratchReady)
        VT::PXL::ReportOutOfMemory("voice render buffers");
    if (scratchReady)
        renderScratch.SetSampleRate(sampleRate);
    const size_t cacheBytes = size_t(kVoiceModulators) * Modulator::kBufferFloats * sizeof(float);
    const bool cachesReady =
        modulatorCaches.Alloc(cacheBytes, true) == kMemoryOk && modulatorCaches.IsAllocated();
    if (!cachesReady)
        VT::PXL::ReportOutOfMemory("modulator caches");
    // Without them every voice is rendered whole, as it sounds the same.
    voiceLanes.Allocate(sampleRate);
    // Without its memory the engine steps every envelope on its own.
    envelopeLanes.Allocate(2 * kVoiceCount);
    memoryReady = areaReady && scratchReady && cachesReady && voicePool.IsValid();

    StreamingClient::AddToStreamThread(this);
}

void SamplerEngine::DestroyRuntime()
{
    StreamingClient::RemoveFromStreamThread(this);
    MissingSampleSearch::Reset();
    ResetSampleFileCache();
    ResetEnergyEnvelope();
    // Closes only records no sample is bound to: other engines may still stream from theirs, and
    // this engine's records close with their last sample.
    ResetStreamFileRecords();
}

uint8_t* SamplerEngine::VoiceAreaOf(int32_t voiceIndex) const
{
    if (voiceIndex < 0 || voiceIndex >= kVoiceCount || !voiceArea.IsAllocated())
        return nullptr;
    return static_cast<uint8_t*>(voiceArea.GetView()) +
           size_t(voiceIndex) * size_t(voiceAreaLayout.voiceAreaSize);
}

void SamplerEngine::SetHost(AudioHost* engineHost)
{
    host = engineHost;
}

void SamplerEngine::Init()
{
    if (initialised != 0)
        return;
    initialised = 1;
    meterHoldBlocks = 10;
    tempo = 0.0f;

    if (StreamingClient::Initialize(voicePool)) {
        qbsUnavailable = 0;
    } else {
        qbsUnavailable = 1;
        enableQBS.store(false, std::memory_order_relaxed);
    }
    UpdatePreviewGain();

    FreeAllVoices();

    std::memset(keyRecords, 0, sizeof keyRecords);
    std::memset(voicePool.busUseCounts, 0, sizeof voicePool.busUseCounts);
    std::memset(voicePool.voiceGroupCounts, 0, sizeof voicePool.voiceGroupCounts);
    std::memset(voicePool.slotVoiceCounts, 0, sizeof voicePool.slotVoiceCounts);
    for (int s = 0; s < Multi::kSlots; ++s) {
        if (multi.GetInstrument(s) != nullptr) {
            voicePool.busUseCounts[2 * s] = 1;
            voicePool.busUseCounts[2 * s + 1] = 1;
        }
    }

    frameCounter = 0;
    bool busesReady = busBlock.Alloc(size_t(kBusCount) * kBusBytes, true) == kMemoryOk &&
                      busBlock.IsAllocated();
    if (busesReady) {
        busBlock.Lock();
        auto* start = static_cast<uint8_t*>(busBlock.GetView());
        for (int b = 0; b < kBusCount; ++b)
            busBuffers[b] = reinterpret_cast<float*>(start + size_t(b) * kBusBytes);
    } else {
        VT::PXL::ReportOutOfMemory("output buses");
    }
    for (BusPeakRing& ring : levelMeters)
        ring.Clear();
    ready.store(memoryReady && busesReady, std::memory_order_release);

    ConfigureStreamBuffers();
}

void SamplerEngine::ReleaseStreamingClient()
{
    if (initialised != 0)
        StreamingClient::Terminate(voicePool);
}
