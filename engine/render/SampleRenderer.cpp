// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render/SampleRenderer.h"

#include "engine/core/Voice.h"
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
