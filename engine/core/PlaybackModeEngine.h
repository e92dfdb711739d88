#pragma once

#include <cstdint>
#include <limits>

#include "engine/core/PlaybackObject.h"

class SampleBuffer16;
class SampleBuffer24;
class SampleBufferFloat;
class SliceList;

// The grain engine of the pitch_grain (0x20, 0x21 with the DC filter) and tempo_grain (0x22)
// modes. A voice's copy makes the voice's output frames from its sample:
//
// - pitch_grain is pitch-synchronous overlap-add. A new grain starts every output period (the
//   key's period unrounded, times the source's own period where the grains read over its root
//   key's, so that a sample, or a part of it, off its root's pitch plays the key's interval from
//   its own pitch; divided by the per-frame pitch factor in `modValue`); each grain is a Hann
//   window over two periods of the source read at the driver's step (the formant factor), so
//   the spectral envelope moves with the formant factor and the pitch follows the grain spacing.
//   More than a fifth above the source a grain is shorter (one period over the shift less
//   one) and the mean of what it reads is taken away; at most kMaxGrains overlap; a note starts
//   with the grains a held note would have. Each grain is scaled so that the grains' power is
//   the source's: by the root of the spacing over the power of its window with its neighbours',
//   each overlap weighed by the source where both read (so the grains add up to the source
//   itself at the sample's own pitch). Grains start on the source's pitch marks nearest to the
//   play position, which advances in real time (times the grain speed): a note keeps the
//   sample's duration at any pitch. A mark lies whole periods of the source (as the analysis
//   found them along the sample, else its own overall period, else its root key's) from the last
//   unrefined one; the grain reads where the waveform near it best repeats the period at the last
//   mark (by up to 3 %). Without the sample's own period the marks are counted from the last
//   refined one. Where a part with a period begins (a note's start, the sound after silence or
//   after a jump of its phase between two marks, a loop's wrap) the marks take their phase in it
//   again, at most once a period; a stereo sample's second channel takes its own phase there, and
//   sounds its grains as much later as its waveform lies behind the first's (less whole periods),
//   so that the channels keep the time between them. A looping note's grain that would
//   read past the sample's last frame reads whole periods back.
// - tempo_grain is waveform-similarity overlap-add: grains of `grainFrames` (times the
//   grain-size factor in `modValue`; at least two periods of the sample's own pitch, else its
//   root key's, at the read step) read at the driver's step (the voice's pitch), with
//   raised-cosine edges whose share of the grain `smooth` sets and a hop that keeps the
//   windows' sum at 1. The play position advances at the grain speed; each grain starts near it
//   (within half a grain, and at least half a period of 50 Hz) where the source best matches
//   what the newest grain would have gone on to read, so any sound (a tone at or off its root,
//   speech, a drum loop) joins in phase: the tempo changes, the pitch is the read step's. Where
//   the read step is the speed (the root key at speed 1), the newest grain simply plays on: the
//   source as it is.
//
// The driver advances its read position by the read step after every frame; the engine takes
// the step from the difference of two reads. A run of reads (ReadRun) makes the same frames as
// reads one by one: it makes a frame that starts or ends a grain on its own, and the frames
// between as a span, each grain's frames one after the other and four at a time. Everything a
// frame changes lives in one state record that SaveState and RestoreState copy, so both
// channels of a stereo sample are made from the same grains (the second's reads shifted by its
// phase). Nothing here allocates or locks.
class PlaybackModeEngine : public PlaybackObject
{
public:
    static constexpr int kMaxGrains = 4;
    // GrainState::channelShift before a stereo note takes its channels' relation (read as 0).
    static constexpr int16_t kLagUnknown = INT16_MIN;
    // A lag's frames at most. Where the channels lie apart without one lagging the other (two
    // sources panned apart), GrainState::channelShift's size less kApartBand: the frames the
    // other channel reads after the marks, its sign which one that is: positive the second (the
    // first places the marks), negative the first (the second, the louder, places them).
    static constexpr double kLagFrames = 8191.0;
    static constexpr int16_t kApartBand = 16384;
    static bool Apart(int16_t shift)
    {
        return shift != kLagUnknown && (shift > int16_t(kLagFrames) || shift < -int16_t(kLagFrames));
    }

    explicit PlaybackModeEngine(int32_t type = kPitchGrain);
    PlaybackModeEngine(const PlaybackModeEngine&) = default;

    // Ready: the engine reads the sample itself.
    bool IsSourceReady() const override { return true; }
    void SetPeriod(int32_t frames) override;
    void SetPeriodFrames(double frames) override;
    void SetStartPosition(double position) override { playPosition = position; }
    double CurrentPosition() const override { return playPosition; }
    void Reset() override;
    // Takes the other engine's settings when it is a grain engine of the same type code.
    void CopySettingsFrom(const PlaybackObject& other) override;
    PlaybackObject* CloneInto(void* place) const override;
    void SetSliceSource(const SliceList* source) override { sliceSource = source; }

    void SetGrainSource(double periodFrames, double unityStep, double endFrame) override;
    void SetSamplePeriod(double frames) override;
    void SetSourcePolarity(int polarity) override;
    void SetPitchTrack(const float* periods, int32_t count, int32_t hop) override;
    void SetChannelRelation(const ChannelRelation& relation) override;
    // The channel whose waveform places the pitch_grain marks, so that both channels of a stereo
    // sample take the same grains (null, or a channel of another format: the channel read); with
    // 2 channels, the second follows it in memory and takes its own phase where the marks take
    // theirs (its grains read as many whole frames later as its waveform lies behind).
    void SetMarkChannel(const SampleBufferFloat* channel, int channels = 1);
    void SetMarkChannel(const SampleBuffer24* channel, int channels = 1);
    void SetMarkChannel(const SampleBuffer16* channel, int channels = 1);

    // The driver's operations (run on the audio thread). Refill restarts the source at the
    // loop (wrapped set) or answers false at its end; FramesAvailable answers the frames the
    // engine still makes before its source ends (0 or less: none); ReadFrame/ReadFrameAt make
    // the next output frame of a channel from a whole or a fractional read position;
    // NextChannel follows each channel of a 2-channel sample.
    virtual bool Refill(float position, uint8_t& wrapped);
    virtual int32_t FramesAvailable(int32_t position);
    virtual float ReadFrame(const SampleBufferFloat& buffer, int32_t position);
    virtual float ReadFrame(const SampleBuffer24& buffer, int32_t position);
    virtual float ReadFrame(const SampleBuffer16& buffer, int32_t position);
    virtual float ReadFrameAt(const SampleBufferFloat& buffer, double position);
    virtual float ReadFrameAt(const SampleBuffer24& buffer, double position);
    virtual float ReadFrameAt(const SampleBuffer16& buffer, double position);
    virtual void NextChannel();

    // The per-frame controls of a run of reads, entry i for the run's frame i (null: none): the
    // factor of the read step, the grain parameter (modValue) and the grain-speed modulation,
    // each set after frame i as the driver's frame loop sets them.
    struct RunControls
    {
        const float* stepFactors = nullptr;
        const float* parameters = nullptr;
        const float* speedMods = nullptr;
        // The voice's loop wraps for ever (the driver counts no wraps): the run wraps it itself
        // where its refill would, the read position starting again as the driver starts it after
        // one (at 0; tempo_grain keeps its fraction), and goes on.
        bool wrapsLoop = false;
    };

    // A run of reads: makes the frames of one channel that ReadFrame/ReadFrameAt at `position`
    // would make one by one, each after a FramesAvailable above 0, with the position moving on by
    // step (times the step factor) and the controls set after every frame, up to count frames;
    // answers how many. Between grain starts and ends the grains are mixed one after the other,
    // four frames at a time, across the wraps of an endless loop (wrapsLoop). Only for an engine
    // of this class: a derived engine's reads are asked frame by frame.
    int32_t ReadRun(const SampleBufferFloat& buffer, float* out, int32_t count, double& position, double step,
                    const RunControls& controls);
    int32_t ReadRun(const SampleBuffer24& buffer, float* out, int32_t count, double& position, double step,
                    const RunControls& controls);
    int32_t ReadRun(const SampleBuffer16& buffer, float* out, int32_t count, double& position, double step,
                    const RunControls& controls);

    // Snapshot of the read state for a render pass that may be taken back.
    void SaveState();
    void RestoreState();

    // Speed, formant factor, grain length, overlap and interpolation from the group's settings;
    // the length in milliseconds becomes frames at the given rate, truncated (at least 1).
    void ApplySettings(float speed, float formantShift, float grainLengthMs, float sampleRate);
    void ApplyShape(float smoothness, bool cubic);
    // The grain length in frames, as the group's grain-length parameter sets it.
    void SetGrainLength(int32_t frames);
    // The modulated speed from the base speed and its modulation: base x 4^mod, at most 8.
    void UpdateSpeed();

    const SliceList* sliceSource = nullptr;

    double modValue = 1.0; // per-frame control: the pitch factor (pitch_grain), grain size (tempo_grain)
    double grainLoopStart = 0.0;
    double grainLoopEnd = 0.0;
    double modulatedGrainSpeed = 1.0;
    double grainSpeed = 1.0;
    double grainSpeedMod = 0.0;
    float grainFactor = 1.0f; // read step of the pitch_grain output: the formant factor
    float settingsFormant = 1.0f; // the formant factor the group's settings give (a note's routing scales formantFactor)
    int32_t grainFrames = 264; // 6 ms at 44.1 kHz
    float modulatedGrainFrames = 264.0f;
    int32_t period = 1;       // frames of one pitch period, whole (as the key's period is recorded)
    double exactPeriod = 1.0; // the same unrounded: pitch_grain spaces its grains by it
    double playPosition = 0.0;

    float smooth = 1.0f;    // share of a tempo grain in its edges, 0..1
    uint8_t hiQuality = 1;  // cubic interpolation, else linear
    uint8_t grainLoopOn = 0;
    int8_t sourcePolarity = 0; // which way round the sample's waveform lies (SetSourcePolarity)
    double sourcePeriod = 0.0; // source frames of one period at the root key; 0 unknown
    double samplePeriod = 0.0; // source frames of one period of the sample's own pitch; 0 unknown
    const float* pitchTrack = nullptr; // the sample's period along its frames (SetPitchTrack)
    int32_t pitchTrackCount = 0;
    int32_t pitchTrackHop = 0;
    double unitStep = 1.0;     // source frames per output frame at unity pitch
    double sourceEnd = -1.0;   // the frame where the source ends; below 0: the buffer's end
    double outputRate = 44100.0; // output frames per second
    // How a stereo sample's channels relate (SetChannelRelation), which TakeChannelRelation turns
    // into the rule a note reads them by.
    uint8_t relationKnown = 0;
    int32_t relationLag = 0;
    float relationLikeness = 0.0f;
    float relationPower = 1.0f;

private:
    struct Grain
    {
        // Source frame of the grain's next output frame: whole frame and fraction (0..1).
        int64_t index = 0;
        float fraction = 0.0f;
        float age = 0.0f;    // output frames since the grain's start
        float length = 0.0f; // output frames
        float inverseEdge = 0.0f; // over the output frames of each raised-cosine edge
        float gain = 1.0f;  // the window's scale
        // Subtracted from the source: each channel's mean under a grain shorter than two periods,
        // and below the source's pitch the source's own (see carries).
        float offset[2] = {};
        uint8_t fadeIn = 0; // 0: no rising edge (a note's first grain where at most two overlap); 1: over the
                            // edge; 2 to 255: over that many 255ths of it (kRiseScales)
        uint8_t carries = 0; // its offset is the source's, which the newest grain adds back unwindowed
        int16_t shift = 0;  // frames the second channel's sound lies behind the first's (negative: ahead; ChannelLag)

        void SetRead(double frame);
    };
    // What a grain of a stereo sample whose channels are no copy of each other sounds by, as it was
    // where the grain started (so that none moves or steps in level while it sounds): how late the
    // other of two channels apart sounds (GrainState::apartLate) and each channel's scale of the
    // grain's gain (GrainState::channelGain). Kept beside the grains, which Mix reads at every frame.
    struct GrainSide
    {
        float late = -1.0f;
        float gain[2] = {1.0f, 1.0f};
    };
    // What a frame changes.
    struct GrainState
    {
        Grain grains[kMaxGrains]; // the first count are active
        GrainSide sides[kMaxGrains]; // each active grain's
        int32_t count = 0;
        uint8_t haveLastRead = 0;
        uint8_t started = 0;
        uint8_t loopBound = 0; // the last FramesAvailable counted up to the loop end
        uint8_t powerKnown = 0;   // pitch_grain: the source was measured on sound since the note started
        uint8_t powerSettled = 0; // measures in a row that agreed with the one before
        uint8_t powerEager = 0;   // measures on sound at every grain since the note's start or the last silence
        // pitch_grain: the next short grain on sound with a period places the marks' phase (a
        // note's start, after silence, after a part without a period).
        uint8_t placeOnSound = 1;
        uint8_t repeated = 0;        // pitch_grain: the last search found the period repeating
        uint8_t placeOnRepeat = 0;   // pitch_grain: it stopped repeating; the marks seek their phase again once it does
        uint8_t sinceDriftCheck = 0; // pitch_grain: measures of the source since the marks' phase was last checked
        uint8_t drifted = 0;         // pitch_grain: checks in a row that found the marks' phase moved from the waveform's
                                     // (a long grain below the source's pitch: moving toward it, or settled)
        int8_t drift = 0;            // pitch_grain: 127ths of a period it lay from the marks' at the last check
        int8_t settleLeft = 0;       // pitch_grain: 127ths of a period long grains' marks below it have yet to move
        uint16_t marksSinceCheck = 0; // pitch_grain: marks counted on since then
        float pull = 0.0f;            // pitch_grain: source frames each mark moves on by toward that phase
        int16_t channelShift = kLagUnknown; // pitch_grain: the new grains' shift (Grain::shift), once taken
        float apartLate = -1.0f; // pitch_grain: how late the other of two channels apart sounds, in source
                                 // frames at the read step (below 0: as late as it reads after the marks)
        float apartSpacing = 0.0f; // pitch_grain: the grains' spacing where that was found
        uint8_t placedShort = 0;     // pitch_grain: the grains were short where the marks last sought their phase
        uint8_t placedBelow = 0;     // pitch_grain: they were spaced further apart than the source's periods there
        uint8_t ownGains = 0;        // pitch_grain: a stereo sample's later channel takes a gain of its own
        uint8_t secondPlaces = 0;    // pitch_grain: channels read at the same places, the second placing the marks
        float placedPeriod = 0.0f;   // pitch_grain: the period there (0: not yet)
        float grainMean[2] = {};     // pitch_grain: each channel's last measured mean of a short grain
        float sincePlaced = 1e30f;   // pitch_grain: output frames of grain spacing since the marks took their phase
        float placedSpan = 0.0f;     // pitch_grain: the source's periods a grain read there
        double untilNextGrain = 0.0; // output frames (pitch_grain: period units x pitch factor)
        double mark = 0.0;           // source frame where the newest grain began (its continuation for tempo_grain)
        double lastRead = 0.0;       // the driver's read position of the last frame
        double lastStep = 1.0;       // its last step
        double inverseFor = -1.0;    // the speed whose advance inverseAdvance holds
        double inverseAdvance = 0.0; // output frames per source frame; 0 when it stands still
        double windowPower = 1.0;    // pitch_grain: the smoothed power of the overlapping windows
        double laterPower = 0.0;     // pitch_grain: the same of a stereo sample's later channel (0: not yet)
        float channelGain[2] = {1.0f, 1.0f}; // pitch_grain: each channel's scale of the grains' gain (ownGains)
        double sincePower = 0.0;     // output frames of grain spacing since the last measure
        double read = 0.0;           // pitch_grain: where the newest grain began to read (its mark refined)
    };
    struct ReadState
    {
        double playPosition;
        double modValue;
        double modulatedGrainSpeed;
        double grainSpeedMod;
        float modulatedGrainFrames;
        int32_t period;
        double exactPeriod;
        GrainState grain;
    };
    struct DcState
    {
        float input = 0.0f;
        float output = 0.0f;
    };

    bool PitchGrain() const { return typeCode != kTempoGrain; }
    // pitch_grain: source frames of one period of the sample (its own, else its root key's),
    // and output frames between grains at the unmodulated pitch.
    double SourcePeriodFrames() const;
    double OutputPeriod() const;
    // The same where the source is read at a frame: from the sample's pitch track there.
    double SourcePeriodAt(double frame) const;
    // The sample's pitch track covers the frame and has no period on either side of it.
    bool WithoutPeriodAt(double frame) const;
    // The sample's pitch track has a period at a frame that holds steady to the next entry.
    bool PeriodSteadyAt(double frame) const;
    // Whether the track's period at a frame is within kPeriodJump of the one given.
    bool HoldsPeriod(double frame, double periodFrames) const;
    // The track's entries on either side of a frame (the last one twice at its end) and the
    // share of the way from the first to the second; false where the track does not cover the
    // frame or the sample has no period of its own.
    bool TrackAround(double frame, double& a, double& b, double& t) const;
    double OutputPeriodFor(double sourcePeriodFrames) const;
    template <class Buffer>
    void Advance(const Buffer& marks, const Buffer& channel, double step);
    template <class Buffer>
    void StartGrain(const Buffer& marks, const Buffer& channel, double readStep);
    // What a pitch_grain grain's start works out, step by step.
    struct PitchGrainPlan
    {
        bool first = false;        // a note's first grain
        bool periodic = true;      // the source has a period where the grain reads
        bool periodMoved = false;  // the period at the mark moved from the last mark's
        bool shortGrain = false;   // shorter than two periods: it takes its mean away
        bool periodOrLess = false; // one or less (an octave or more above the source)
        bool measure = false;      // the source under the grain is measured again
        bool asIs = false;         // spaced as the marks it reads: the sample's own pitch, unshifted
        bool onPlay = false;       // asIs, read on the play position (not near a loop's end)
        bool keepsOther = false;   // of two channels apart, the other reads on as far after the marks
        double readStep = 1.0;     // source frames per output frame
        double periodFrames = 0.0; // source frames of the period at the mark
        double start = 0.0;        // the mark
        double read = 0.0;         // where the grain reads: the mark refined
        double hop = 0.0;          // countdown to the next grain (period units x pitch factor)
        double spacing = 0.0;      // output frames to the next grain
        double sourceSpan = 0.0;   // output frames that read one period of the source
    };
    // Each mode's grain start: pitch_grain answers the countdown to the next grain; tempo_grain
    // answers false where the newest grain plays on instead (PlayOnNewest), else its hop.
    template <class Buffer>
    double StartPitchGrain(const Buffer& marks, const Buffer& channel, double readStep, bool first, Grain& grain);
    template <class Buffer>
    bool StartTempoGrain(const Buffer& marks, double readStep, bool first, Grain& grain, double& hop);
    bool PlayOnNewest(double hop);
    // pitch_grain's steps: the mark whole periods from the last one and the read near it; the
    // grain's spacing and length; the marks' phase where a part with a period begins; the mean
    // and the gain from the source under the grain; a note's first grains.
    template <class Buffer>
    void NextPitchMark(const Buffer& marks, PitchGrainPlan& plan);
    void ShapePitchGrain(PitchGrainPlan& plan, Grain& grain) const;
    // Source frames by which a read from `from` over `span` source frames (with its interpolation
    // and a second channel's shift) runs past the sample's last frame while the note loops; else 0.
    double LoopOverrun(double from, double span, double periodFrames, int64_t frames) const;
    // Above the source's pitch, the share of a period by which a long grain's window's middle lies
    // past where the fundamental rises through zero: half a period where the waveform lies the
    // other way round, so that the sample negated gives marks at the same places.
    double CrossingShift() const { return sourcePolarity < 0 ? 0.5 : 0.0; }
    // (The marks take their phase again at most once a period.)
    bool MayPlaceMarks(double periodFrames) const;
    template <class Buffer>
    void PlaceMarks(const Buffer& marks, PitchGrainPlan& plan, double length);
    // (Where the waveform's phase moved away from the marks', they seek it again.)
    template <class Buffer>
    void FollowWaveform(const Buffer& marks, const PitchGrainPlan& plan, double length);
    // Where a channel's waveform puts the marks' phase near the plan's mark (onSound: it found
    // sound there; middle, where given: how clearly the period's energy has a middle, as
    // grain::CentredStarts measures it, below the source's pitch and for a short grain longer than
    // a period, else 1), and the second channel's shift from the first's phase at `placed`.
    template <class Buffer>
    double PhaseStart(const Buffer& channel, const PitchGrainPlan& plan, double length, double ahead, bool& onSound,
                      double* middle = nullptr);
    // How a stereo sample's channels are read, from their relation as the sample's analysis found
    // it (GrainState::channelShift, ownGains, secondPlaces).
    void TakeChannelRelation();
    // Of two channels apart: the frames the other channel's grains read after the placing one's
    // from `placed`, and how late they sound (late; below 0: nothing found).
    template <class Buffer>
    int16_t SecondChannelShift(const Buffer& placing, const Buffer& other, const PitchGrainPlan& plan, double length,
                               double ahead, double placed, float& late);
    // The same found again at the marks as they lie (where the pitch the grains sound moved and the
    // marks stay); kept as it was where nothing is found.
    template <class Buffer>
    void RetimeSecondChannel(const Buffer& marks, const PitchGrainPlan& plan, double length);
    template <class Buffer>
    void MeasureUnderGrain(const Buffer& marks, const Buffer& channel, const PitchGrainPlan& plan, bool triedPlacing,
                           Grain& grain);
    void AddHeldGrains(Grain& grain, double spacing);
    // The newest grain (null: none) and the offset it adds back in the channel read (0: none; see
    // Grain::carries).
    const Grain* Newest() const;
    float CarriedOffset() const;
    // What find answers for the key (a channel) and the two positions (and the value it sets); the
    // last few answers are kept, so that the second channel of a stereo sample does not search again.
    template <class Find>
    double Remembered(const void* key, double from, double to, double& value, Find find);
    // Keeps an answer found for a key before it is asked (the first channel's pass only).
    void Remember(const void* key, double from, double to, double at, double value);
    // The mark near `to` where the channel repeats the period at `from`, and how well it repeats.
    template <class Buffer>
    double FindMark(const Buffer& marks, double from, double to, double periodFrames, double& likeness);
    // The channel that places the marks, for reads of a channel.
    const SampleBufferFloat& MarkChannel(const SampleBufferFloat& read) const
    {
        return marksFloat != nullptr ? *marksFloat : read;
    }
    const SampleBuffer24& MarkChannel(const SampleBuffer24& read) const
    {
        return marks24 != nullptr ? *marks24 : read;
    }
    const SampleBuffer16& MarkChannel(const SampleBuffer16& read) const
    {
        return marks16 != nullptr ? *marks16 : read;
    }
    // The channel whose waveform places the marks: of a stereo sample's two, the earlier (the
    // first where they lie in step), which its grains read at the marks.
    template <class Buffer>
    const Buffer& EarlierChannel(const Buffer& marks) const
    {
        const Buffer* second = ChannelLag() < 0 || state.secondPlaces != 0 ? SecondMarkChannel(marks) : nullptr;
        return second != nullptr ? *second : marks;
    }
    // The lag measured (GrainState::channelShift; 0 until it is).
    int16_t ChannelLag() const { return state.channelShift == kLagUnknown ? int16_t(0) : state.channelShift; }
    // The second channel of a stereo sample whose first is the mark channel given; null: none.
    const SampleBufferFloat* SecondMarkChannel(const SampleBufferFloat& marks) const;
    const SampleBuffer24* SecondMarkChannel(const SampleBuffer24& marks) const;
    const SampleBuffer16* SecondMarkChannel(const SampleBuffer16& marks) const;
    void AddGrain(const Grain& grain);
    // Where the channel read hears a grain whose channels lie `shift` frames apart (Grain::shift):
    // the output frames it sounds late and the source frames its reads lie after the grain's own;
    // the later channel's delay, and the grain's life after its length.
    struct ChannelTime
    {
        float delay = 0.0f;
        double lead = 0.0;
    };
    ChannelTime TimeOf(int16_t shift, const GrainSide& side, double readStep) const;
    // TimeOf in parts: the source frames a channel reads after the marks (ReadAfter: the lag less
    // whole periods of the source for the later channel, 0 for the other), the source frames at
    // the read step it sounds late (LaterWithin: the lag less whole periods of the output;
    // WithinOf for the channel read), the output frames that makes at a read step (DelayAt), and
    // the time of the channel read (TimeAt) for its read and within.
    double ReadAfter(int16_t shift, int channel) const;
    double LaterWithin(int16_t shift, float late) const;
    double WithinOf(int16_t shift, const GrainSide& side) const;
    static float DelayAt(double within, double readStep);
    static ChannelTime TimeAt(double read, double within, double readStep);
    float DelayFor(int16_t shift, float late, double readStep) const;
    float TailOf(int16_t shift, const GrainSide& side, double readStep) const;
    static void MoveRead(int64_t& index, float& fraction, double lead);
    template <class Buffer>
    float Synthesize(const Buffer& buffer, double position);
    template <bool Cubic, class Buffer>
    float Mix(const Buffer& buffer) const;
    // Frames of a span at most (its read offsets live on the stack).
    static constexpr int32_t kSpanFrames = 256;
    template <bool Controlled, class Buffer>
    int32_t Run(const Buffer& buffer, float* out, int32_t count, double& position, double step,
                const RunControls& controls);
    static bool HasControls(const RunControls& controls);
    // Refill's wrap, remembering the period at the frame it wraps to (for a run's wraps: the
    // settings do not change within a run).
    struct WrapMemo
    {
        double frame = std::numeric_limits<double>::quiet_NaN();
        double period = 0.0;
    };
    bool Wrap(uint8_t& wrapped, WrapMemo& memo);
    // A run's wrap of an endless loop: Refill, and the driver's read position started again;
    // false where it does not wrap or no frame follows.
    bool WrapLoop(double& position, WrapMemo& memo);
    // Frames the grains go on after the current one before one of them ends.
    int32_t FramesToGrainEnd() const;
    void ApplyControls(const RunControls& controls, int32_t i);
    // Frames 1..m after the current one, grain by grain; reads[k - 1] is the source frames the
    // grains have moved on by at frame k (inStep: k), readSteps[k - 1] its read step (null: the
    // last step at every frame).
    template <bool Cubic, class Buffer>
    void MixSpan(const Buffer& buffer, float* out, int32_t m, const double* reads, bool inStep,
                 const double* readSteps);
    // The grains after m frames that moved them on by read source frames.
    void AdvanceSpan(int32_t m, double read);

    GrainState state;
    ReadState saved{};
    struct FoundMark
    {
        const void* channel = nullptr;
        double from = 0.0;
        double to = 0.0;
        double at = 0.0;
        double value = 0.0;
    };
    static constexpr int kFoundMarks = 5;
    FoundMark found[kFoundMarks];
    int32_t foundNext = 0;
    // The channel a pass reads: 0 for the first (whose waveform places the marks), 1 for the
    // second of a stereo sample; NextChannel moves it on.
    uint8_t channelRead = 0;
    uint8_t markChannels = 1; // the channels SetMarkChannel was given
    const SampleBufferFloat* marksFloat = nullptr;
    const SampleBuffer24* marks24 = nullptr;
    const SampleBuffer16* marks16 = nullptr;
    DcState dc[2];
};

static_assert(sizeof(PlaybackModeEngine) <= kPlaybackObjectPlaceSize);
