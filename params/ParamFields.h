#pragma once

#include <cstdint>

#include "model/EffectSettings.h"
#include "model/Instrument.h"
#include "model/ModSlot.h"

// The float fields behind the automatable ids, shared by automation (which writes them) and the
// parameter reads: the field of the id in the record, or null for an id the record does not hold.
namespace param_fields {

inline float* FilterField(FilterSettings& f, int32_t id)
{
    switch (id) {
    case 2: return &f.cutoff;
    case 3: return &f.resonance;
    case 5: return &f.shiftB;
    case 6: return &f.shiftC;
    case 7: return &f.resB;
    case 8: return &f.resC;
    case 9: return &f.typeA;
    case 10: return &f.typeB;
    case 11: return &f.typeC;
    case 12: return &f.bypA;
    case 13: return &f.bypB;
    case 14: return &f.bypC;
    case 15: return &f.gain;
    case 18: return &f.freq_1;
    case 19: return &f.bandWidth_1;
    case 20: return &f.gain_1;
    case 21: return &f.freq_2;
    case 22: return &f.bandWidth_2;
    case 23: return &f.gain_2;
    case 24: return &f.freq_3;
    case 25: return &f.bandWidth_3;
    case 26: return &f.gain_3;
    default: return nullptr; // 4, 16, 17, 27
    }
}

template <class Owner>
float* InsertField(Owner& o, int32_t id)
{
    switch (id) {
    case 40: return &o.distortion.drive;
    case 41: return &o.distortion.damping;
    case 42: return &o.distortion.outLevel;
    case 45: return &o.lofi.bits;
    case 46: return &o.lofi.downSample;
    case 47: return &o.lofi.noiseLevel;
    case 48: return &o.lofi.noiseColor;
    case 49: return &o.lofi.outLevel;
    case 52: return &o.stereo.spread;
    case 53: return &o.stereo.outLevel;
    case 56: return &o.inverter.outLevel;
    case 59: return &o.shaper.shape;
    case 60: return &o.shaper.outLevel;
    case 63: return &o.compressor.attack;
    case 64: return &o.compressor.release;
    case 65: return &o.compressor.threshold;
    case 66: return &o.compressor.ratio;
    case 67: return &o.compressor.outLevel;
    default: return nullptr;
    }
}

inline float* SendField(Instrument& i, int32_t id)
{
    switch (id) {
    case 72: return &i.chorus.depth;
    case 73: return &i.chorus.speed;
    case 74: return &i.chorus.phase;
    case 75: return &i.chorus.returnLevel;
    case 78: return &i.flanger.depth;
    case 79: return &i.flanger.speed;
    case 80: return &i.flanger.phase;
    case 81: return &i.flanger.feedback;
    case 82: return &i.flanger.color;
    case 83: return &i.flanger.returnLevel;
    case 86: return &i.phaser.depth;
    case 87: return &i.phaser.speed;
    case 88: return &i.phaser.phase;
    case 89: return &i.phaser.feedback;
    case 90: return &i.phaser.returnLevel;
    case 93: return &i.reverb.preDelay;
    case 94: return &i.reverb.roomsize;
    case 95: return &i.reverb.color;
    case 96: return &i.reverb.stereo;
    case 97: return &i.reverb.filter;
    case 98: return &i.reverb.returnLevel;
    case 101: return &i.delay.time;
    case 102: return &i.delay.damping;
    case 103: return &i.delay.panning;
    case 104: return &i.delay.feedback;
    case 105: return &i.delay.returnLevel;
    default: return nullptr;
    }
}

inline float* ModulatorField(ModSlot& m, int32_t id)
{
    switch (id) {
    case 122: return &m.Envelope.atkCurving;
    case 123: return &m.Envelope.attack;
    case 124: return &m.Envelope.hold;
    case 125: return &m.Envelope.decay;
    case 126: return &m.Envelope.sustain;
    case 127: return &m.Envelope.release;
    case 130: return &m.Envelope.decay1;
    case 131: return &m.Envelope.breakLevel;
    case 132: return &m.Envelope.decay2;
    case 135: return &m.Glide.coef;
    case 138: return &m.LFO.delay;
    case 139: return &m.LFO.levelSine;
    case 140: return &m.LFO.levelRectangle;
    case 141: return &m.LFO.levelTriangle;
    case 142: return &m.LFO.levelSawtooth;
    case 143: return &m.LFO.levelRandom;
    case 146: return &m.EnvFollow.attack;
    case 147: return &m.EnvFollow.decay;
    case 148: return &m.EnvFollow.gain;
    case 149: return &m.EnvFollow.adaptionSpeed;
    case 153: return &m.frequency;
    case 154: return &m.pulseWidth;
    default: return nullptr;
    }
}

} // namespace param_fields
