#pragma once

// The records of a Giga file's extension chunks: dimension tables, the articulation of each
// dimension region, instrument articulation and sample group names. Values are kept as stored
// (times in 16.16 absolute time cents, LFO rates in 16.16 absolute pitch cents); the Giga importer
// converts them.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/text/HeapString.h"

struct DlsWaveSample;
struct DlsWaveLoop;

// One of a region's five dimension definitions ("3lnk"), with its names ("3dnl") and its slot
// ("3ddp").
struct GigaDimension {
    uint32_t mask = 0;     // bits of a dimension region's index holding this dimension's zone
    int32_t startBit = 0;  // kept also for an empty definition
    uint32_t bits = 0;     // 2^bits zones
    uint32_t type = 0;     // 0: empty definition
    HeapString name;
    std::array<HeapString, 32> zoneNames;
    int32_t slot = 0;
};

struct GigaDimensionLinks {
    uint32_t dimensionRegionCount = 0;  // at most 32
    std::vector<uint32_t> waveIndices;  // one wave pool index per dimension region
    std::array<GigaDimension, 5> dimensions;
};

struct GigaLfo {
    int32_t frequency = 0;
    int32_t depth = 0;
    int32_t controlDepth = 0;
    int32_t controller = 0;
    int32_t flipPhase = 0;
    int32_t sync = 0;
};

struct GigaEnvelope {
    int32_t preAttack = 0;
    int32_t attack = 0;
    int32_t decay1 = 0;
    int32_t decay2 = 0;
    int32_t sustain = 0;  // per cent
    int32_t release = 0;
    int32_t hold = 0;
    int32_t infiniteSustain = 0;
    int32_t controllerFlag = 0;
    int32_t controller = 0;
    int32_t attackInfluence = 0;
    int32_t decayInfluence = 0;
    int32_t releaseInfluence = 0;
    int32_t controllerInvert = 0;  // 0 or 255
    int32_t depth = 0;
};

// Curves: 0 non-linear, 1 linear, 2 special.
struct GigaVelocityResponse {
    int32_t curve = 0;
    int32_t depth = 0;
    int32_t scaling = 0;
    int32_t releaseCurve = 0;
    int32_t releaseDepth = 0;
    int32_t releaseTriggerDecay = 0;
};

// Types: 0 LPF, 1 BPF, 2 HPF, 3 BRJ.
struct GigaFilter {
    int32_t enabled = 0;
    int32_t type = 0;
    int32_t fourPoleLowPass = 0;
    int32_t cutoff = 0;  // 0 .. 127
    int32_t resonanceFlag = 0;
    int32_t resonance = 0;
    int32_t velocityCurve = 0;
    int32_t velocityRange = 0;
    int32_t velocityScale = 0;
    int32_t keyTracking = 0;
    int32_t breakpoint = 0;
    int32_t cutoffControllerFlag = 0;
    int32_t cutoffController = 0;
    int32_t cutoffControllerInvert = 0;
    int32_t ewa114Bit5 = 0;
    int32_t resonanceController = 0;
};

// A dimension region's "3ewa" values besides those of its sample.
struct GigaArticulation {
    std::array<GigaLfo, 3> lfos;
    std::array<GigaEnvelope, 3> envelopes;
    GigaVelocityResponse velocity;
    GigaFilter filter;
    int32_t velocityUpperLimit = 0;  // 0: the whole range
};

struct GigaInstrumentArticulation {
    int32_t dimensionKeyLow = 0;
    int32_t dimensionKeyHigh = 0;
};

// The collection's sample group names in file order. A "3gnl" list resets the collection's count
// of names but keeps the names read before it.
struct GigaGroupNameList {
    bool started = false;  // a "3gnl" list was met: names may be added
    std::vector<HeapString> names;
};
