#pragma once

#include <cstdint>

#include "platform/memory/AlignedBlock.h"

struct VoiceMonitor;

// The running position of a modulator: the phase of an LFO, the fraction of the current stage of
// an envelope; the two floats only the breakpoint envelope uses.
struct ModulatorPosition
{
    double position = 0.0;
    int32_t stage = 0;
    float extra1 = 0.0f;
    float extra2 = 0.0f;
};

// A stereo block: two buffers of equal length, left then right.
struct StereoBuffers
{
    float* left = nullptr;
    float* right = nullptr;
};

// The base of every modulator: envelopes, LFOs, the step modulator, the envelope follower, glide
// and the routing source. A group slot holds the prototype; each voice plays a copy made with
// CloneInto in its own place of the engine's voice area. A copy shares the prototype's buffer
// and tables through `shared` and owns nothing, so copies are never destroyed, only overwritten.
//
// The block machinery below decides per engine block and per voice block whether a render
// computes its values, stores them in a cache or replays them:
// - mode 0 renders straight into the destination;
// - mode 1 (several targets) computes once per voice block into the engine's scratch cache;
// - mode 2 (free-running envelope, LFO or step modulator) computes once per engine block for all
//   voices into the prototype's buffer, and each voice reads it from its own start frame.
class Modulator
{
public:
    // Runtime kinds.
    static constexpr uint8_t kKindEnvelope = 1;
    static constexpr uint8_t kKindLfo = 2;
    static constexpr uint8_t kKindStep = 3;
    static constexpr uint8_t kKindEnvFollow = 4;
    static constexpr uint8_t kKindGlide = 5;
    static constexpr uint8_t kKindRoutingSource = 6;

    // The most samples one render call covers.
    static constexpr int kBufferSamples = 512;
    // A modulator's block buffer and each per-voice cache hold two planes of kBufferSamples
    // floats: plane 0 from 0, plane 1 from kPlaneStride. The LFO family stores its wave value in
    // plane 0 and its fade factor in plane 1; the other classes use plane 0 only.
    static constexpr int kPlaneStride = kBufferSamples;
    static constexpr int kBufferFloats = 2 * kPlaneStride;

    Modulator();
    // A copy for a voice: the fields as they stand, `shared` as the prototype's, and an empty
    // buffer block (the copy reads the prototype's buffer). Allocates nothing.
    Modulator(const Modulator& other);
    Modulator& operator=(const Modulator&) = delete;
    // Releases the buffer block of a prototype; a copy holds none.
    virtual ~Modulator() = default;

    // Virtual operations, in the order of the modulator contract.
    virtual void SetSmoothing(float coefficient);
    // Envelopes copy their display values into the monitor's row for the group slot.
    virtual void PublishDisplayState(VoiceMonitor* owner, int slotIndex);
    // Stores the rate and zeroes `userCount`; overrides then recompute their rate-dependent values.
    virtual void SetSampleRate(float hz);
    virtual void StoreSampleRate(float hz);
    virtual void SetIntensity(float amount, bool flag) = 0;
    // Note-on restart of a voice's copy.
    virtual void Trigger() = 0;
    // Note-off, taking effect delaySamples after the first sample the voice renders in the block.
    virtual void Release(uint32_t delaySamples) = 0;
    virtual bool IsReleased() const;
    virtual void SetReleased(bool released);
    // 1: the only destination is updated every sample; 32: once per 32 samples.
    virtual void SetControlStep(int step) = 0;
    virtual bool IsFinished() const;
    virtual void SetPosition(const ModulatorPosition& position) = 0;
    virtual void GetPosition(ModulatorPosition& position) = 0;
    // Aligns a free-running modulator's phase to the engine's absolute sample time.
    virtual void SyncToTime(int sampleTime);
    // Copies the user settings of another object of the same class (the base: `bypass`).
    virtual void CopySettingsFrom(const Modulator& other);
    // Copies the running state of another object of the same class (shared-mode hand-off).
    virtual void CopyStateFrom(const Modulator& other) = 0;
    virtual void ModulateMono(float* audio, int count) = 0;
    virtual void ModulateStereo(StereoBuffers* pair, int count) = 0;
    virtual void CombineUnipolar(float* control, int count, int step, bool first) = 0;
    virtual void AddToControl(float* control, int count, int step, bool first) = 0;
    virtual void MultiplyControl(float* control, int count, bool first) = 0;
    // Only the envelope follower keeps the voice's audio buffer.
    virtual void SetInputSignal(const float* audio);
    // The present output value, intensity and offset included.
    virtual float CurrentValue() const = 0;
    // 1 envelopes, 2 the LFO family and the step modulator, 0 the others.
    virtual int Category() const;
    // Copy-constructs this object at place (at least sizeof of the concrete class, suitably
    // aligned) and answers the copy.
    virtual Modulator* CloneInto(void* place) const = 0;
    // Release-trigger mode of the envelopes (the AHDSR and breakpoint envelopes act on it): the
    // voice start sets it on every envelope copy of a release-trigger group. Others ignore it.
    virtual void SetNoteOffLessMode(bool enabled);

    // Block machinery (audio thread, except AllocateBuffer).
    // Allocates the prototype's buffer of kBufferFloats once; the block's result code (0 success).
    int AllocateBuffer();
    // Per copy, per voice block, before any render: startFrame is the voice's start inside the
    // engine block (0 for a voice that was already playing).
    void BeginVoiceBlock(int startFrame);
    // First step of every render: sets readBuffer/writeBuffer for this call.
    void BindBlockBuffers();
    // Last step of every render that computed values: hands the state to the shared prototype.
    void PrepareBlock();
    // The voice of this copy was freed.
    void ReleaseVoice();
    // Engine block start, for each copy of each active voice.
    void ResetBlockState();

    // The prototype's buffer storage (a copy reads its prototype's); null until allocated.
    float* BufferData() const;

    // 2^(x / ln 2) by the six-term series 1 + x + x^2/2! .. x^6/6! in single precision, exactly
    // 1 when |x| < 1e-5: the pitch factor of x = v x ln 2 without a library power function.
    // x is held to [-64, 64] and NaN counts as 0, so that a huge amount from a file gives a
    // finite factor.
    float Pow2Series(float x) const
    {
        if (x > -0.00001f && x < 0.00001f)
            return 1.0f;
        if (x != x)
            return 1.0f;
        if (x < -64.0f)
            x = -64.0f;
        else if (x > 64.0f)
            x = 64.0f;
        // The five terms written out (a loop that the compiler keeps costs the hot pitch paths a
        // branch and a counter per term); the operations and their order are those of
        // sum += power × expTerms[i], power ×= x for i = 0 .. 4.
        float power = x * x;
        float sum = 1.0f + x;
        sum += power * expTerms[0];
        power *= x;
        sum += power * expTerms[1];
        power *= x;
        sum += power * expTerms[2];
        power *= x;
        sum += power * expTerms[3];
        power *= x;
        sum += power * expTerms[4];
        return sum;
    }

    // Shared mode needs the prototype's buffer: a prototype whose AllocateBuffer failed must
    // render per voice (mode 1 or 0).
    bool CanShare() const { return shared->buffer.IsAllocated(); }

    uint8_t kind = 0;
    uint8_t reportsRate = 0;
    uint8_t hasPulseWidth = 0;
    uint8_t acceptsModulation = 0;
    uint8_t tracksRelease = 0;
    uint8_t bypass = 0;
    uint8_t latched = 0;
    uint8_t multiTarget = 0;
    uint8_t sharedRendered = 0;
    uint8_t intensityUpperTarget = 0;
    int32_t factoryType = 0;
    float sampleRate = 44100.0f;
    float intensity = 1.0f;
    // The present raw output; a latched modulator keeps it current, since the renderer applies it
    // as a block constant instead of rendering (pan sums value x intensity, pitch takes
    // 2^(intensity x value)).
    float value = 0.0f;
    float baseIntensity = 0.0f;
    float smoothing = 0.05f;
    float expTerms[7];
    float ln2;
    float twoLn2;
    float* readBuffer = nullptr;
    float* writeBuffer = nullptr;
    int32_t voiceOffset = 0;
    int32_t renderOffset = 0;
    AlignedBlock buffer;
    int32_t bufferState = 0;
    int32_t sharedState = 0;
    int32_t mode = 0;
    int32_t userCount = 0;
    Modulator* shared;
    // This copy's own mode-1 cache of 512 floats: the voice set-up points it at the engine's
    // cache of the copy's list index, so that every modulator of the voice keeps its values until
    // its last target of the voice block has been rendered. Null: no caching.
    float* cache = nullptr;
    uint16_t freeRunning = 0;
};
