#pragma once

#include <cstdint>

#include "modulation/core/Modulator.h"

// Glide: a new note's pitch starts at the pitch of the group's previous note and slides to its
// own. The ratio 2^(d·a/12) of the key distance d moves geometrically to 1 over the glide time
// (the set time in time mode, the set time per semitone in speed mode); a linear progress 0..1
// runs over the same time for the amplitude and control outputs.
//
// The five render operations advance the copy's own glide; a later target of the same voice block
// re-renders from the block-start snapshot instead of reading a cache.
class GlideModulator : public Modulator
{
public:
    static constexpr int32_t kFactoryType = 12;
    static constexpr int32_t kModeSpeed = 0;
    static constexpr int32_t kModeTime = 1;

    GlideModulator();
    GlideModulator(const GlideModulator&) = default;

    // Prepares this voice's copy for a new note before Trigger. lastKey is the group's last key
    // (negative: none, the note glides from itself), key the voice's key 0..127. In a mode other
    // than speed and time the glide takes carriedTime, the time of the voice's previous glide
    // (0 for the first). Answers the glide time used (ms), for the voice's next glide.
    double PrepareGlide(int32_t lastKey, int32_t key, double carriedTime);

    void SetSmoothing(float) override {}
    void PublishDisplayState(VoiceMonitor*, int) override {}
    // intensity = baseIntensity = amount; the signed intensity and offset follow.
    void SetIntensity(float amount, bool flag) override;
    void Trigger() override {}
    void Release(uint32_t) override {}
    bool IsReleased() const override { return false; }
    void SetReleased(bool) override {}
    void SetControlStep(int) override {}
    bool IsFinished() const override { return samplesLeft <= 0; }
    void SetPosition(const ModulatorPosition&) override {}
    void GetPosition(ModulatorPosition&) override {}
    void SyncToTime(int) override {}
    void CopyStateFrom(const Modulator&) override {}
    void SetInputSignal(const float*) override {}
    float CurrentValue() const override
    {
        return 1.0f - (glideProgress * signedIntensity + glideOffset);
    }
    int Category() const override { return 0; }
    Modulator* CloneInto(void* place) const override;

    // Audio thread. The amplitude outputs multiply by 1 − (p·s + b), CombineUnipolar writes
    // p·s + b, AddToControl 2·s·p, MultiplyControl the ratio r itself.
    void ModulateMono(float* audio, int count) override;
    void ModulateStereo(StereoBuffers* pair, int count) override;
    void CombineUnipolar(float* control, int count, int step, bool first) override;
    void AddToControl(float* control, int count, int step, bool first) override;
    void MultiplyControl(float* control, int count, bool first) override;

    float glideRatio = 1.0f;        // current pitch ratio r
    float glideProgress = 0.0f;     // linear progress p, 0 at the start of a glide
    float glideOffset = 0.0f;       // offset term b of the linear outputs
    float signedIntensity = 0.0f;   // the intensity, signed by the glide's direction
    float ratioMultiplier = 1.0f;   // per-sample multiplier of glideRatio
    float progressIncrement = 0.0f; // per-sample increment of glideProgress, 1 / glide length
    int32_t keyDistance = 0;        // previous key − new key, semitones
    float glideTime = 0.0f;         // ms; per semitone in speed mode
    int32_t glideMode = kModeSpeed;
    int32_t samplesLeft = 0;        // 0 or less: the glide is over
    int32_t snapshotSamplesLeft = 0;
    float snapshotRatio = 1.0f;
    float snapshotProgress = 0.0f;

private:
    // Binds, then restores the snapshot (a later target) or takes it (the first one); answers
    // the clamped count.
    int BeginRender(int count, bool ratio);
    // Walks count samples of the progress p: output(i, p) at every position i = k × step, p
    // before that sample's advance; samplesLeft falls by the samples advanced.
    template <class Output>
    void WalkProgress(int count, int step, Output output);
    // s = −a when the glide goes down or stays (d ≥ 0), else a; b from s and intensityUpperTarget.
    void UpdateSignedIntensity();
};
