#include "model/ModSlot.h"

void EnvelopeSettings::Clear()
{
    type = 0;
    attack = 1.0f;
    hold = 0.0f;
    decay = 750.0f;
    sustain = 0.25f;
    release = 1050.0f;
    atkCurving = -0.332f;
    noteOffLessMode = 0;
    notevalue_attack.Clear();
    notevalue_hold.Clear();
    notevalue_decay.Clear();
    notevalue_release.Clear();
    // Breakpoints as (level, time ms, slope).
    level[0] = 1.0f, time[0] = 250.0f, slope[0] = 0.125f;
    level[1] = 0.3f, time[1] = 800.0f, slope[1] = 0.9f;
    level[2] = 0.0f, time[2] = 1250.0f, slope[2] = 0.7f;
    loopStart = 0;
    loopEnd = 1;
    releaseEnd = 2;
    // The grid sync differs from the other cleared syncs: rounding off too.
    notevalue_grid = NoteValueSync{};
    notevalue_grid.rounding = 0;
    decay1 = 250.0f;
    breakLevel = -1.0f;
    decay2 = 750.0f;
    notevalue_decay1.Clear();
    notevalue_decay2.Clear();
}

void ModSlot::Clear()
{
    ClearAssignments();
    kind = ModKind::kNone;
    frequency = 1.0f;
    frequencyNorm = 0.4506f;
    pulseWidth = 0.5f;
    retrigger = 1;
    noteValue_frequency.Clear();

    LFO = LfoSettings{};
    Envelope.Clear();

    static constexpr float kStepPattern[8] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};
    Arpegg.type = 0;
    Arpegg.numSteps = 16;
    Arpegg.singleTrigger = 0;
    for (int i = 0; i < ArpeggSettings::kSteps; ++i)
        Arpegg.steps[i] = kStepPattern[i % 8];

    EnvFollow = EnvFollowSettings{};
    Glide = GlideSettings{};
}
