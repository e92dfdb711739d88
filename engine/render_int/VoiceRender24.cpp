// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render_int/VoiceRender24.h"

#include "engine/render/RenderTree.h"
#include "engine/render/ResampleLoop.h"

namespace {

struct Reader24
{
    using Buffer = SampleBuffer24;

    static void Resample(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                         int32_t* frames, const SourceRequest& request)
    {
        VoiceRender24::ResampleLoop(scratch, voice, sources, frames, request.perSamplePitch,
                                   request.loopStartModulated, request.loopLengthModulated,
                                   request.hook, request.firstPitchWriter);
    }
    static void Streamed(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                         int32_t* frames, const SourceRequest& request)
    {
        VoiceRender24::RenderStreamed(scratch, voice, sources, frames, request.perSamplePitch,
                                     request.hook, request.firstPitchWriter);
    }
};

} // namespace

void VoiceRender24::RenderBlock(VoiceScratch& scratch, float* const* out, Voice& voice,
                                const Buffer* sources, const int32_t* frames)
{
    RenderTree::Render<Reader24>(scratch, out, voice, sources, frames != nullptr ? *frames : 0);
}

void VoiceRender24::ResampleLoop(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                                 int32_t* frames, bool perSamplePitch, bool loopStartModulated,
                                 bool loopLengthModulated, EnvFollowModulator* hook,
                                 bool firstPitchWriter)
{
    const ResampleIo io = ScratchResampleIo(scratch, perSamplePitch, loopStartModulated,
                                            loopLengthModulated, hook, firstPitchWriter);
    ::ResampleLoop<Buffer>(voice, sources, io, *frames);
}

void VoiceRender24::RenderStreamed(VoiceScratch&, Voice& voice, const Buffer*, int32_t* frames,
                                   bool, EnvFollowModulator*, bool)
{
    RenderTree::RenderStreamed(voice, frames);
}
