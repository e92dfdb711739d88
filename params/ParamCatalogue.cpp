#include "params/ParamCatalogue.h"

#include <cstring>
#include <iterator>

namespace {

constexpr uint32_t G = kParamLevelGroup;
constexpr uint32_t I = kParamLevelInstrument;
constexpr uint32_t GI = kParamLevelGroup | kParamLevelInstrument;

struct Entry
{
    int32_t id;
    const char* key;
    uint32_t levels;
};

// Ids with a key, in id order. Ids 34..36 (slice attack, slice release, transient size) have
// descriptor rows but no key.
constexpr Entry kKeyed[] = {
    {2, "cutoff", GI},
    {3, "resonance", GI},
    {5, "filter_shiftB", GI},
    {6, "filter_shiftC", GI},
    {7, "filter_resB", GI},
    {8, "filter_resC", GI},
    {9, "filter_typeA", GI},
    {10, "filter_typeB", GI},
    {11, "filter_typeC", GI},
    {12, "filter_bypA", GI},
    {13, "filter_bypB", GI},
    {14, "filter_bypC", GI},
    {15, "filter_gain", GI},
    {17, "filter_eq_first", 0},
    {18, "freq1", GI},
    {19, "bw1", GI},
    {20, "gain1", GI},
    {21, "freq2", GI},
    {22, "bw2", GI},
    {23, "gain2", GI},
    {24, "freq3", GI},
    {25, "bw3", GI},
    {26, "gain3", GI},
    {30, "smooth", G},
    {31, "formant", G},
    {32, "speed", G},
    {33, "grain_length", G},
    {40, "drive", GI},
    {41, "damping", GI},
    {42, "dist_output", GI},
    {45, "bits", GI},
    {46, "frequency", GI},
    {47, "noiseLevel", GI},
    {48, "noiseColor", GI},
    {49, "lowfi_output", GI},
    {52, "stereo", GI},
    {53, "stereo_output", GI},
    {59, "shape", GI},
    {60, "waveshaper_output", GI},
    {63, "comp_attack", GI},
    {64, "comp_decay", GI},
    {65, "threshold", GI},
    {66, "ratio", GI},
    {67, "compressor_output", GI},
    {72, "ch_depth", I},
    {73, "ch_speed", I},
    {74, "ch_phase", I},
    {75, "ch_return", I},
    {78, "fl_depth", I},
    {79, "fl_speed", I},
    {80, "fl_phase", I},
    {81, "fl_feedback", I},
    {82, "fl_color", I},
    {83, "fl_return", I},
    {86, "ph_depth", I},
    {87, "ph_speed", I},
    {88, "ph_phase", I},
    {89, "ph_feedback", I},
    {90, "ph_return", I},
    {93, "rv_predelay", I},
    {94, "rv_size", I},
    {95, "rv_colour", I},
    {96, "rv_stereo", I},
    {97, "rv_damping", I},
    {98, "rv_return", I},
    {101, "dl_time", I},
    {102, "dl_damping", I},
    {103, "dl_pan", I},
    {104, "dl_feedback", I},
    {105, "dl_return", I},
    {109, "ch_send", G},
    {110, "fl_send", G},
    {111, "ph_send", G},
    {112, "rv_send", G},
    {113, "dl_send", G},
    {116, "volume", GI},
    {117, "pan", GI},
    {118, "tune", GI},
    {122, "atkCurve", G},
    {123, "attack", G},
    {124, "hold", G},
    {125, "decay", G},
    {126, "sustain", G},
    {127, "release", G},
    {130, "decay1", G},
    {131, "break", G},
    {132, "decay2", G},
    {135, "glide_coef", G},
    {138, "lfo_delay", G},
    {139, "lfo_sine", G},
    {140, "lfo_rect", G},
    {141, "lfo_tri", G},
    {142, "lfo_saw", G},
    {143, "lfo_rand", G},
    {146, "envf_attack", G},
    {147, "envf_release", G},
    {148, "envf_gain_boost", G},
    {149, "envf_adaption", G},
    {152, "intmod_intensity", G},
    {153, "intmod_frequency", G},
    {154, "intmod_pulsewidth", G},
    {158, "extmod_intensity", G},
};

// The ids SetParameter writes that have no key in patch files.
constexpr Entry kNamedOnly[] = {
    {ParamId::kOutput, "output", I},
    {ParamId::kRvBypass, "rv_bypass", I},
    {ParamId::kAutomationFeedback, "automation_feedback", I},
};

const Entry* FindEntry(const Entry* begin, const Entry* end, int32_t id)
{
    for (const Entry* e = begin; e != end; ++e) {
        if (e->id == id)
            return e;
    }
    return nullptr;
}

} // namespace

const char* ParamKeyOfId(int32_t id)
{
    const Entry* e = FindEntry(std::begin(kKeyed), std::end(kKeyed), id);
    return e != nullptr ? e->key : nullptr;
}

int32_t ParamIdOfKey(const char* key)
{
    if (key == nullptr)
        return -1;
    for (const Entry& e : kKeyed) {
        if (std::strcmp(e.key, key) == 0)
            return e.id;
    }
    return -1;
}

const char* ParamNameOfId(int32_t id)
{
    if (const char* key = ParamKeyOfId(id))
        return key;
    const Entry* e = FindEntry(std::begin(kNamedOnly), std::end(kNamedOnly), id);
    return e != nullptr ? e->key : nullptr;
}

uint32_t ParamLevelsOf(int32_t id)
{
    if (const Entry* e = FindEntry(std::begin(kKeyed), std::end(kKeyed), id))
        return e->levels;
    if (const Entry* e = FindEntry(std::begin(kNamedOnly), std::end(kNamedOnly), id))
        return e->levels;
    return kParamLevelNone;
}
