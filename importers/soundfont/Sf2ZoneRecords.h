#pragma once

// The records through which a SoundFont preset zone and its instrument's zones meet: the
// converted values of the current preset zone, the record of one zone's own generators (with a
// `given` flag per field, for the global zones) and the working values of the zone being built.

#include <cstdint>

// Converted generators of the preset zone being read; they scale, offset, replace or narrow
// every instrument zone reached through it.
struct PresetZoneValues
{
    float pan = 0.5f;
    float volAttackScale = 1.0f;
    float volHoldScale = 1.0f;
    float volDecayScale = 1.0f;
    float volSustainOffset = 0.0f; // dB
    float volReleaseScale = 1.0f;
    float modAttackScale = 1.0f;
    float modHoldScale = 1.0f;
    float modDecayScale = 1.0f;
    float modSustainOffset = 0.0f; // dB
    float modReleaseScale = 1.0f;
    float modLfoDelayScale = 1.0f;
    float modLfoFreqScale = 1.0f;
    float vibLfoDelayScale = 1.0f;
    float vibLfoFreqScale = 1.0f;
    float modEnvToPitch = 0.0f;
    float modEnvToFilter = 0.0f;
    float modLfoToPitch = 0.0f;
    float modLfoToFilter = 0.0f;
    float modLfoToVolume = 0.0f;
    float vibLfoToPitch = 0.0f;
    int32_t keyLow = 0;
    int32_t keyHigh = 120;
    int32_t velHigh = 127;
    int32_t velLow = 0;
    float tuneRatio = 1.0f;
    float cutoffScale = 1.0f;
    float resonance = 0.0f;
    bool keyTracking = true;

    void Reset() { *this = PresetZoneValues(); }
};

// One zone's converted generators. At the instrument level the units are those of the working
// values (seconds, Hz, dB, frames); in the preset's global zone those of PresetZoneValues (scales
// and offsets), of which only given fields are read.
struct Sf2ZoneRecord
{
    int32_t loopStartOffset = 0;
    int32_t loopEndOffset = 0;
    int32_t startOffset = 0;
    int32_t endOffset = 0;
    bool loopOn = false;
    int32_t keyLow = 0;
    int32_t keyHigh = 120;
    int32_t rootKey = -1;
    int32_t exclusiveClass = 0;
    int32_t velLow = 0;
    int32_t velHigh = 127;
    float volAttack = 0.0f;
    float volHold = 0.0f;
    float volDecay = 0.2f;
    float volSustain = 0.5f;
    float volRelease = 0.3f;
    float pan = 0.5f;
    float tuneRatio = 1.0f;
    bool keyTracking = true;
    float modAttack = 0.0f;
    float modHold = 0.0f;
    float modDecay = 0.2f;
    float modSustain = 0.5f;
    float modRelease = 0.3f;
    float cutoff = 1.0f;
    float resonance = 0.0f;
    float modEnvToFilter = 0.0f;
    float modEnvToPitch = 0.0f;
    float modLfoDelay = 0.0f;
    float modLfoFreq = 0.0f;
    float modLfoToFilter = 0.0f;
    float modLfoToPitch = 0.0f;
    float modLfoToVolume = 0.0f;
    float vibLfoDelay = 0.0f;
    float vibLfoFreq = 0.0f;
    float vibLfoToPitch = 0.0f;

    // Set when the zone's generator list set the field of the same name.
    struct Given
    {
        bool loopStartOffset = false, loopEndOffset = false, startOffset = false, endOffset = false;
        bool loopOn = false, keyRange = false, rootKey = false, exclusiveClass = false;
        bool velRange = false;
        bool volAttack = false, volHold = false, volDecay = false, volSustain = false, volRelease = false;
        bool pan = false, tuneRatio = false, keyTracking = false;
        bool modAttack = false, modHold = false, modDecay = false, modSustain = false, modRelease = false;
        bool cutoff = false, resonance = false, modEnvToFilter = false, modEnvToPitch = false;
        bool modLfoDelay = false, modLfoFreq = false, modLfoToFilter = false, modLfoToPitch = false;
        bool modLfoToVolume = false, vibLfoDelay = false, vibLfoFreq = false, vibLfoToPitch = false;
    } given;

    void Reset() { *this = Sf2ZoneRecord(); }
};

// The working values of one instrument zone: defaults, then the instrument global zone's given
// fields, then the zone's own generators. Times in seconds, rates in Hz, sustain in dB of
// attenuation, offsets in frames (summed in 64 bits).
struct Sf2ZoneValues
{
    int64_t startOffset = 0;
    int64_t endOffset = 0;
    int64_t loopStartOffset = 0;
    int64_t loopEndOffset = 0;
    bool loopOn = false;
    int32_t keyLow = 0;
    int32_t keyHigh = 120;
    int32_t velLow = 0;
    int32_t velHigh = 127;
    int32_t rootKey = -1;
    int32_t exclusiveClass = 0;
    double volAttack = 0.0, volHold = 0.0, volDecay = 0.2, volSustain = 0.5, volRelease = 0.3;
    double modAttack = 0.0, modHold = 0.0, modDecay = 0.2, modSustain = 0.5, modRelease = 0.3;
    double modLfoFreq = double(8.176f), modLfoDelay = 0.0;
    double vibLfoFreq = double(8.176f), vibLfoDelay = 0.0;
    double pan = 0.5;
    double tuneRatio = 1.0;
    bool keyTracking = true;
    double cutoff = 20000.0; // Hz
    double resonance = 0.0;
    double modEnvToPitch = 0.0, modEnvToFilter = 0.0, modLfoToPitch = 0.0, modLfoToFilter = 0.0;
    double modLfoToVolume = 0.0, vibLfoToPitch = 0.0;
    int32_t sampleIndex = -1;
    bool sampleGiven = false;
};

// What one preset import made and left out; the reasons a zone was skipped are counted apart.
struct Sf2ImportReport
{
    int32_t zonesMade = 0;
    int32_t skippedBadIndex = 0;    // instrument, bag or generator index outside its chunk
    int32_t skippedBadSampleId = 0; // sampleID naming no sample header
    int32_t skippedRomSample = 0;   // ROM or compressed sample type
    int32_t skippedOutOfRange = 0;  // key or velocity range outside the preset zone's
    int32_t skippedNotLoaded = 0;   // the sample did not load
    int32_t pairsRefused = 0;       // stereo links that name no matching partner
    int32_t clamped = 0;            // values limited to what the format or the sample allows
    bool instrumentFull = false;
    // A conversion into a streaming patch: what did not reach the disk or come back from it.
    int32_t samplesNotWritten = 0;  // their data stay in memory, read from the bank
    int32_t samplesNotReloaded = 0; // written, but loaded again from the bank
    bool patchNotSaved = false;

    int32_t Skipped() const
    {
        return skippedBadIndex + skippedBadSampleId + skippedRomSample + skippedOutOfRange + skippedNotLoaded;
    }
};
