#include "modulation/core/Modulator.h"

#include <cmath>

Modulator::Modulator()
    : expTerms{1.0f / 2.0f, 1.0f / 6.0f, 1.0f / 24.0f, 1.0f / 120.0f, 1.0f / 720.0f,
               1.0f / 5040.0f, 1.0f / 40320.0f},
      ln2(0.693147180559945309f),
      twoLn2(2.0f * 0.693147180559945309f),
      buffer(true),
      shared(this)
{
}

Modulator::Modulator(const Modulator& other)
    : kind(other.kind),
      reportsRate(other.reportsRate),
      hasPulseWidth(other.hasPulseWidth),
      acceptsModulation(other.acceptsModulation),
      tracksRelease(other.tracksRelease),
      bypass(other.bypass),
      latched(other.latched),
      multiTarget(other.multiTarget),
      sharedRendered(other.sharedRendered),
      intensityUpperTarget(other.intensityUpperTarget),
      factoryType(other.factoryType),
      sampleRate(other.sampleRate),
      intensity(other.intensity),
      value(other.value),
      baseIntensity(other.baseIntensity),
      smoothing(other.smoothing),
      ln2(other.ln2),
      twoLn2(other.twoLn2),
      readBuffer(other.readBuffer),
      writeBuffer(other.writeBuffer),
      voiceOffset(other.voiceOffset),
      renderOffset(other.renderOffset),
      buffer(true),
      bufferState(other.bufferState),
      sharedState(other.sharedState),
      mode(other.mode),
      userCount(other.userCount),
      shared(other.shared),
      cache(other.cache),
      freeRunning(other.freeRunning)
{
    for (int i = 0; i < 7; ++i)
        expTerms[i] = other.expTerms[i];
}

void Modulator::SetSmoothing(float) {}

void Modulator::PublishDisplayState(VoiceMonitor*, int) {}

void Modulator::SetSampleRate(float hz)
{
    sampleRate = hz;
    userCount = 0;
}

void Modulator::StoreSampleRate(float hz)
{
    sampleRate = hz;
}

bool Modulator::IsReleased() const
{
    return false;
}

void Modulator::SetReleased(bool) {}

bool Modulator::IsFinished() const
{
    return false;
}

void Modulator::SyncToTime(int) {}

void Modulator::CopySettingsFrom(const Modulator& other)
{
    bypass = other.bypass;
}

void Modulator::SetInputSignal(const float*) {}

int Modulator::Category() const
{
    return 0;
}

void Modulator::SetNoteOffLessMode(bool) {}

int Modulator::AllocateBuffer()
{
    if (buffer.IsAllocated())
        return kMemoryOk;
    // Contents are not cleared: a render always writes before it reads.
    return buffer.Alloc(kBufferFloats * sizeof(float), false);
}

float* Modulator::BufferData() const
{
    return static_cast<float*>(shared->buffer.GetView());
}

void Modulator::ResetBlockState()
{
    if (kind == kKindRoutingSource)
        return;
    if (mode == 0) {
        shared->sharedState = 0;
    } else if (mode == 2) {
        shared->sharedState = 1;
        shared->sharedRendered = 0;
    }
}

void Modulator::BeginVoiceBlock(int startFrame)
{
    switch (mode) {
    case 0:
        voiceOffset = 0;
        bufferState = 0;
        break;
    case 1:
        voiceOffset = 0;
        bufferState = 1;
        break;
    case 2:
        bufferState = 3;
        voiceOffset = startFrame;
        if (shared->sharedState == 1)
            shared->renderOffset = startFrame;
        if (tracksRelease && IsReleased()) {
            // A released voice renders its own signal from now on.
            bufferState = 0;
            break;
        }
        if (shared->sharedState == 2) {
            // Started before the frame the shared rendering began at: the cache does not reach
            // back, so this copy renders on its own state (and must not take the later state).
            if (startFrame < shared->renderOffset)
                bufferState = 0;
            else if (shared->sharedRendered)
                CopyStateFrom(*shared);
            else
                bufferState = 0;
        }
        break;
    default:
        voiceOffset = 0;
        break;
    }
}

void Modulator::BindBlockBuffers()
{
    readBuffer = nullptr;
    writeBuffer = nullptr;
    if (bufferState == 0)
        return;
    int32_t* state = mode == 2 ? &shared->sharedState : &bufferState;
    float* storage = mode == 2 ? BufferData() : cache;
    if (storage == nullptr)
        return;
    if (*state == 1) {
        writeBuffer = storage;
        *state = 2;
    } else if (*state == 2) {
        if (mode == 2) {
            // The cache holds one value per sample from the block's renderOffset on. A voice
            // that started before the rendering voice has nothing to read: it renders directly
            // from now on in this block.
            const int32_t skip = voiceOffset - shared->renderOffset;
            if (skip < 0 || skip >= kPlaneStride) {
                bufferState = 0;
                return;
            }
            readBuffer = storage + skip;
        } else {
            readBuffer = storage;
        }
    }
}

void Modulator::PrepareBlock()
{
    if (tracksRelease && IsReleased())
        return;
    if (mode == 2 && !shared->sharedRendered) {
        shared->CopyStateFrom(*this);
        shared->sharedRendered = 1;
    }
}

void Modulator::ReleaseVoice()
{
    if (mode == 2)
        shared->sharedState = 1;
}
