// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/SampleRenderer.h"

#include "engine/core/Voice.h"
#include "engine/render/RenderTree.h"
#include "engine/render/VoiceScratch.h"
#include "engine/render_int/VoiceRender16.h"
#include "engine/render_int/VoiceRender24.h"
#include "samples/SampleData.h"

void SampleRenderer(VoiceScratch& scratch, float* const* out, Voice& voice, int32_t frames)
{
    SampleData* sample = voice.sample;
    // Voice start only plays loaded samples; a sample without its buffers has nothing to read.
    if (sample == nullptr || !sample->BuffersReady())
        return;
    switch (sample->formatCode) {
    case kSampleFormat16:
        VoiceRender16::RenderBlock(scratch, out, voice, sample->buffers16, &frames);
        break;
    case kSampleFormat24:
        VoiceRender24::RenderBlock(scratch, out, voice, sample->buffers24, &frames);
        break;
    case kSampleFormatFloat:
        scratch.RenderFloat(out, voice, sample->buffersFloat, frames);
        break;
    default:
        break;
    }
}

bool SampleRendererBegin(VoiceScratch& scratch, float* const* out, Voice& voice, int32_t frames,
                         TreeProgress& progress)
{
    SampleData* sample = voice.sample;
    if (sample == nullptr || !sample->BuffersReady())
        return false;
    switch (sample->formatCode) {
    case kSampleFormat16:
        return VoiceRender16::RenderBlock(scratch, out, voice, sample->buffers16, &frames, &progress);
    case kSampleFormat24:
        return VoiceRender24::RenderBlock(scratch, out, voice, sample->buffers24, &frames, &progress);
    case kSampleFormatFloat:
        return scratch.RenderFloat(out, voice, sample->buffersFloat, frames, &progress);
    default:
        return false;
    }
}

void SampleRendererResume(VoiceScratch& scratch, Voice& voice, TreeProgress& progress, bool modulesDone)
{
    SampleData* sample = voice.sample;
    if (sample == nullptr || !sample->BuffersReady())
        return;
    switch (sample->formatCode) {
    case kSampleFormat16:
        VoiceRender16::ResumeBlock(scratch, voice, sample->buffers16, progress, modulesDone);
        break;
    case kSampleFormat24:
        VoiceRender24::ResumeBlock(scratch, voice, sample->buffers24, progress, modulesDone);
        break;
    case kSampleFormatFloat:
        scratch.ResumeFloat(voice, sample->buffersFloat, progress, modulesDone);
        break;
    default:
        break;
    }
}
