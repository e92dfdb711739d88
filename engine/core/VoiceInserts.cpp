// Runs on the audio thread.
#include "engine/core/Voice.h"

#include "engine/render/VoiceScratch.h"
#include "filters/Filters.h"
#include "filters/effects/Effects.h"
#include "samples/SampleData.h"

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
