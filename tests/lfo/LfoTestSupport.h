#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "modulation/core/Modulation.h"
#include "os/TimeGetTime.h"

// Shared set-up of the LFO tests: the six shapes built as the group's builder builds them, with
// a fixed millisecond clock so that the random shapes draw the same values every run.
namespace lfotest {

enum class Shape { kSine, kSawtooth, kTriangle, kRectangle, kRandom, kMulti };
inline constexpr Shape kShapes[] = {Shape::kSine,      Shape::kSawtooth, Shape::kTriangle,
                                    Shape::kRectangle, Shape::kRandom,   Shape::kMulti};
inline const char* Name(Shape s)
{
    static const char* const names[] = {"sine", "sawtooth", "triangle", "rectangle", "random", "multi"};
    return names[int(s)];
}

inline uint64_t FixedClock()
{
    return 1000;
}

// Fixes the millisecond clock for the scope.
struct FixedSeed
{
    FixedSeed() { previous = os::SetTimeGetTimeSource(&FixedClock); }
    ~FixedSeed() { os::SetTimeGetTimeSource(previous); }
    os::TimeSource previous;
};

struct Settings
{
    float hz = 150.0f;
    float delayMs = 4.0f;
    float amount = 0.7f;
    float pulseWidth = 0.3f;
};

// Constructs the shape in place and applies settings in the builder's order.
inline Lfo* Build(Shape shape, void* place, const Settings& s = {})
{
    Lfo* lfo = nullptr;
    switch (shape) {
    case Shape::kSine: lfo = new (place) SineLfo(); break;
    case Shape::kSawtooth: lfo = new (place) SawtoothLfo(); break;
    case Shape::kTriangle: lfo = new (place) TriangleLfo(); break;
    case Shape::kRectangle: lfo = new (place) RectangleLfo(); break;
    case Shape::kRandom: lfo = new (place) RandomLfo(); break;
    case Shape::kMulti: lfo = new (place) MultiLfo(); break;
    }
    lfo->SetSampleRate(44100.0f);
    lfo->SetFrequency(s.hz);
    lfo->rateNorm = 0.6f;
    lfo->SetDelay(s.delayMs);
    lfo->SetPulseWidth(s.pulseWidth);
    if (shape == Shape::kMulti)
        static_cast<MultiLfo*>(lfo)->SetLevels(0.5f, -0.3f, 0.4f, 0.2f, 0.6f);
    lfo->SetIntensity(s.amount, false);
    lfo->Trigger();
    return lfo;
}

// Storage for one object of any LFO class.
struct Place
{
    alignas(kModulatorPlaceAlign) unsigned char bytes[kModulatorPlaceSize];
    Lfo* object = nullptr;
    Place() = default;
    Place(const Place&) = delete;
    ~Place()
    {
        if (object != nullptr)
            object->~Lfo();
    }
    Lfo* Make(Shape shape, const Settings& s = {})
    {
        object = Build(shape, bytes, s);
        return object;
    }
};

template <class T>
void PushBits(std::vector<uint64_t>& out, const T& value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    out.push_back(bits);
}

// Every field that a render operation reads or changes, as bit patterns.
inline std::vector<uint64_t> Fields(const Lfo& o)
{
    std::vector<uint64_t> f;
    for (float x : {o.intensity, o.baseIntensity, o.halfDepth, o.rangeOffset, o.fadeGain, o.frequency})
        PushBits(f, x);
    PushBits(f, o.fadePhase);
    PushBits(f, o.controlCounter);
    if (auto* s = dynamic_cast<const SineLfo*>(&o)) {
        for (float x : {s->sinState, s->cosState, s->rotation, s->value})
            PushBits(f, x);
    } else if (auto* w = dynamic_cast<const SawtoothLfo*>(&o)) {
        for (float x : {w->value, w->slope, w->output})
            PushBits(f, x);
        PushBits(f, w->phase);
        PushBits(f, w->increment);
    } else if (auto* t = dynamic_cast<const TriangleLfo*>(&o)) {
        for (float x : {t->value, t->slope, t->output})
            PushBits(f, x);
        PushBits(f, t->position);
        PushBits(f, t->increment);
    } else if (auto* r = dynamic_cast<const RectangleLfo*>(&o)) {
        for (float x : {r->pulseWidth, r->value, r->output})
            PushBits(f, x);
        PushBits(f, r->phase);
        PushBits(f, r->increment);
        PushBits(f, r->pulseThreshold);
    } else if (auto* n = dynamic_cast<const RandomLfo*>(&o)) {
        for (float x : {n->valueA, n->valueB, n->output})
            PushBits(f, x);
        PushBits(f, n->generator);
        PushBits(f, n->phase);
        PushBits(f, n->increment);
    } else if (auto* m = dynamic_cast<const MultiLfo*>(&o)) {
        for (float x : {m->pulseWidth, m->mixGain, m->mixOffset, m->rectValue, m->randomA, m->randomB, m->triValue,
                        m->triSlope, m->output})
            PushBits(f, x);
        for (double x : {m->sine, m->cosine, m->sineCoefficient})
            PushBits(f, x);
        for (uint32_t x : {m->pulseThreshold, m->rectPhase, m->generator, m->triPosition, m->increment})
            PushBits(f, x);
    }
    return f;
}

} // namespace lfotest
