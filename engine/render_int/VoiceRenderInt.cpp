// Runs on the audio thread: no lock, no allocation, no I/O.
#include "engine/render_int/VoiceRenderInt.h"

#include "engine/render/RenderTree.h"
#include "engine/render/ResampleLoop.h"
#include "engine/render/StreamedLoop.h"

namespace {

template <class SampleBuffer>
struct IntReader
{
    using Buffer = SampleBuffer;

    static void Resample(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                         int32_t* frames, const SourceRequest& request)
    {
        VoiceRenderInt<Buffer>::ResampleLoop(scratch, voice, sources, frames, request.perSamplePitch,
                                             request.loopStartModulated, request.loopLengthModulated,
                                             request.hook, request.firstPitchWriter);
    }
    static void Streamed(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                         int32_t* frames, const SourceRequest& request)
    {
        VoiceRenderInt<Buffer>::RenderStreamed(scratch, voice, sources, frames, request.perSamplePitch,
                                               request.hook, request.firstPitchWriter);
    }
};

} // namespace

template <class SampleBuffer>
bool VoiceRenderInt<SampleBuffer>::RenderBlock(VoiceScratch& scratch, float* const* out, Voice& voice,
                                               const Buffer* sources, const int32_t* frames, TreeProgress* pause)
{
    return RenderTree::Render<IntReader<Buffer>>(scratch, out, voice, sources, frames != nullptr ? *frames : 0,
                                                 pause);
}

template <class SampleBuffer>
void VoiceRenderInt<SampleBuffer>::ResumeBlock(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                                               TreeProgress& progress, bool modulesDone)
{
    RenderTree::Resume<IntReader<Buffer>>(scratch, voice, sources, progress, modulesDone);
}

template <class SampleBuffer>
void VoiceRenderInt<SampleBuffer>::ResampleLoop(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                                                int32_t* frames, bool perSamplePitch,
                                                bool loopStartModulated, bool loopLengthModulated,
                                                EnvFollowModulator* hook, bool firstPitchWriter)
{
    const ResampleIo io = ScratchResampleIo(scratch, perSamplePitch, loopStartModulated,
                                            loopLengthModulated, hook, firstPitchWriter);
    ::ResampleLoop<Buffer>(voice, sources, io, *frames);
}

template <class SampleBuffer>
void VoiceRenderInt<SampleBuffer>::RenderStreamed(VoiceScratch& scratch, Voice& voice, const Buffer* sources,
                                                  int32_t* frames, bool perSamplePitch, EnvFollowModulator* hook,
                                                  bool firstPitchWriter)
{
    const ResampleIo io = ScratchResampleIo(scratch, perSamplePitch, false, false, hook, firstPitchWriter);
    StreamedLoop<Buffer>(voice, sources, io, *frames, scratch.streamSignals);
}

template class VoiceRenderInt<SampleBuffer24>;
template class VoiceRenderInt<SampleBuffer16>;
