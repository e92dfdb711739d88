// Process runs on the audio thread.
#include "filters/effects/Effects.h"

void FilterEffect::Process()
{
    if (order == 0)
        return;
    if (FilterProcessor* filter = slot.Current()) {
        filter->Process(left, frameCount);
        if (right != nullptr) {
            filter->SwapChannelState();
            filter->Process(right, frameCount);
            filter->SwapChannelState();
        }
    }
    OutputStage();
}

void FilterEffect::Reset()
{
    if (FilterProcessor* filter = slot.Current())
        filter->Reset();
}

void FilterEffect::SetSampleRate(float rate)
{
    slot.sampleRate = rate;
    InsertEffect::SetSampleRate(rate);
}

void FilterEffect::UpdateSampleRate(float rate)
{
    InsertEffect::UpdateSampleRate(rate);
    slot.sampleRate = rate;
    if (FilterProcessor* filter = slot.Current())
        filter->SetGlobalSampleRate(rate);
}

void FilterEffect::Assign(const InsertEffect& source)
{
    InsertEffect::Assign(source);
    const auto& other = static_cast<const FilterEffect&>(source);
    FilterProcessor* mine = slot.Current();
    const FilterProcessor* theirs = other.slot.Current();
    if (mine != nullptr && theirs != nullptr && mine->kind == theirs->kind)
        mine->CopySettingsFrom(*theirs);
}
