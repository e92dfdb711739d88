// Runs on the audio thread.
#include "engine/core/Voice.h"

#include <algorithm>

#include "engine/render/VoiceScratch.h"
#include "filters/Filters.h"
#include "filters/effects/Effects.h"
#include "samples/SampleData.h"

namespace {

// Modulation destinations of the group inserts, in the order of VoiceScratch::insertControls.
constexpr int16_t kFirstInsertDestination = 32; // drive, spread, shape, bits, downsample, noise
constexpr int kDrive = 0;
constexpr int kSpread = 1;
constexpr int kShape = 2;
constexpr int kBits = 3;
constexpr int kDownSample = 4;
constexpr int kNoiseLevel = 5;

// The voice's copy of the insert at group place `place` when it is of `type`, else null.
template <class Effect>
Effect* CopyAt(void* const* moduleCopies, int place, int32_t type)
{
    auto* copy = static_cast<InsertEffect*>(moduleCopies[1 + place]);
    return copy != nullptr && copy->typeCode == type ? static_cast<Effect*>(copy) : nullptr;
}

} // namespace

void Voice::AttachInsertControls(VoiceScratch& buffers, int32_t frames)
{
    // Each copy's own inputs: a voice's modulators drive its copies only; the group's templates
    // and the instrument's inserts keep null inputs.
    auto control = [&](int index) -> const float* {
        float* area = buffers.insertControls[index];
        const bool written =
            RenderControl(buffers, int16_t(kFirstInsertDestination + index), area, frames);
        buffers.insertControlWritten[index] = written;
        return written ? area : nullptr;
    };
    if (auto* distortion = CopyAt<DistortionEffect>(moduleCopies, GroupInsertSlot::kDistortion,
                                                    EffectType::kDistortion))
        distortion->driveInput = control(kDrive);
    if (auto* stereo = CopyAt<StereoEffect>(moduleCopies, GroupInsertSlot::kStereo, EffectType::kStereo))
        stereo->spreadInput = control(kSpread);
    if (auto* shaper = CopyAt<ShaperEffect>(moduleCopies, GroupInsertSlot::kShaper, EffectType::kShaper))
        shaper->shapeInput = control(kShape);
    if (auto* lofi = CopyAt<LoFiEffect>(moduleCopies, GroupInsertSlot::kLoFi, EffectType::kLoFi)) {
        lofi->bitsInput = control(kBits);
        lofi->downSampleInput = control(kDownSample);
        lofi->noiseInput = control(kNoiseLevel);
    }
}

void Voice::ProcessModules(VoiceScratch& buffers, int32_t frames)
{
    // The filter (place 0) and the insert copies (places 1..7) in rising execution order; among
    // equal orders the lower place first.
    int places[kVoiceModuleCopies];
    int32_t orders[kVoiceModuleCopies];
    int count = 0;
    for (int p = 0; p < kVoiceModuleCopies; ++p) {
        if (moduleCopies[p] == nullptr)
            continue;
        const int32_t order = p == 0 ? static_cast<const FilterProcessor*>(moduleCopies[0])->executionOrder
                                     : static_cast<const InsertEffect*>(moduleCopies[p])->order;
        int at = count++;
        while (at > 0 && orders[at - 1] > order) {
            places[at] = places[at - 1];
            orders[at] = orders[at - 1];
            --at;
        }
        places[at] = p;
        orders[at] = order;
    }
    if (count == 0)
        return;
    frames = std::clamp<int32_t>(frames, 0, VoiceScratch::kFrames);
    AttachInsertControls(buffers, frames);
    float* right = sample != nullptr && sample->channels == 2 ? buffers.audio[1] : nullptr;
    for (int i = 0; i < count; ++i) {
        if (places[i] == 0) {
            RunFilter(buffers, frames);
            continue;
        }
        auto* insert = static_cast<InsertEffect*>(moduleCopies[places[i]]);
        insert->left = buffers.audio[0];
        insert->right = right;
        insert->SetBlockSize(frames);
        insert->Process();
    }
}
