#pragma once

#include <cstddef>
#include <cstdint>

struct ChannelRelation;
class SliceList;

// The per-voice object of a group's playback mode (the grain engines, the slice cursor, the
// grain table): the group holds the prototype, and a starting voice gets a copy made with
// CloneInto in the last region of its area. A copy shares the prototype's tables and buffers and
// owns nothing.
//
// Only what the voice start needs is declared; the concrete types come with the playback modes.
class PlaybackObject
{
public:
    // Type codes of the playback modes.
    static constexpr int32_t kPitchGrain = 0x20;
    static constexpr int32_t kPitchGrainDc = 0x21; // pitch_grain with dcFilter
    static constexpr int32_t kTempoGrain = 0x22;
    static constexpr int32_t kSliceCursor = 0x23;
    static constexpr int32_t kGrainTable = 0x24;

    PlaybackObject() = default;
    PlaybackObject(const PlaybackObject&) = default;
    PlaybackObject& operator=(const PlaybackObject&) = delete;
    virtual ~PlaybackObject() = default;

    // False when the object has no source or its source is not ready: the voice then plays
    // through the sampler path.
    virtual bool IsSourceReady() const { return false; }
    // Grain period in frames (0x20, 0x21).
    virtual void SetPeriod(int32_t) {}
    // The same period unrounded: objects that space their grains by it keep the fraction; the
    // others take the whole frames (truncated, at least 1).
    virtual void SetPeriodFrames(double frames)
    {
        SetPeriod(!(frames >= 1.0) ? 1 : (frames > 2147483647.0 ? INT32_MAX : int32_t(frames)));
    }
    virtual void SetStartPosition(double) {}
    // The play position in frames; 0x23 keeps none.
    virtual double CurrentPosition() const { return 0.0; }
    // Back to the state after construction; settings are kept.
    virtual void Reset() {}
    // The voice's key was released.
    virtual void NoteOff() {}
    // The slice list a voice's copy reads (its zone's or its sample's, set at the voice start);
    // the prototype has none. Objects that read no slices ignore it.
    virtual void SetSliceSource(const SliceList*) {}
    // The grain source a voice's copy plays, set at the voice start (0x20..0x22): the length of
    // one period of the sample at its root key and the read step of unity pitch (both in source
    // frames), and the frame where the sample's play range ends. Other objects ignore it.
    virtual void SetGrainSource(double /*periodFrames*/, double /*unityStep*/, double /*endFrame*/) {}
    // The length of one period of the sample's own pitch in source frames, as an analysis of
    // the sample found it (0: none found; the period at the root key stands for it).
    virtual void SetSamplePeriod(double /*frames*/) {}
    // Which way round the sample's waveform lies (+1, -1; 0 unknown), as the same analysis found
    // it: the sample negated gives the other.
    virtual void SetSourcePolarity(int /*polarity*/) {}
    // The period of the sample's own pitch along its frames, as the analysis found it: entry i
    // (source frames; 0: none there) for source frame i x hop; null: none. The sample keeps it.
    virtual void SetPitchTrack(const float* /*periods*/, int32_t /*count*/, int32_t /*hop*/) {}
    // How a stereo sample's channels relate, as the same analysis found it (not known: not
    // measured, or a mono sample).
    virtual void SetChannelRelation(const ChannelRelation& /*relation*/) {}
    // Copies the settings of another object of the same type.
    virtual void CopySettingsFrom(const PlaybackObject&) {}
    // Copy-constructs this object at place (at least the concrete class's size, suitably aligned)
    // and answers the copy.
    virtual PlaybackObject* CloneInto(void* place) const = 0;

    int32_t typeCode = 0;       // 0x20..0x24
    float formantFactor = 1.0f; // 0x20, 0x21
};

// Size of the last region of a voice's area: room for the largest playback-object class. Each
// concrete class asserts that it fits.
inline constexpr std::size_t kPlaybackObjectPlaceSize = 1216;
