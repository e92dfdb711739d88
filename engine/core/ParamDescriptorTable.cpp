#include "engine/core/ParamDescriptorTable.h"

#include <array>

namespace {

constexpr int32_t kRows = 164;

struct Row
{
    int32_t id;
    ParamDescriptor descriptor;
};

// The described ids; every other id up to 163 has no row. Notable values: the bit depth ends at
// 15.1; the compressor ratio runs downward from 1 to 0.04; the speed row's minimum and maximum
// are unused by its type; rows of type 1 with maximum 0 have a range of 2^0 = 1.
constexpr Row kDescribed[] = {
    {2, {"Cutoff", 9, 0, 1, 0, 0.25f, "Hz"}},
    {3, {"Reso.", 9, 0, 1, 100, 0, "%"}},
    {5, {"Shift 2", 9, 0, 1, 0, 0, "st."}},
    {6, {"Shift 3", 9, 0, 1, 0, 0, "st."}},
    {7, {"Reso. 2", 9, 0, 1, 100, 0, "%"}},
    {8, {"Reso. 3", 9, 0, 1, 100, 0, "%"}},
    {9, {"Type 1", 9, 0, 1, 100, 0, "l-b-h"}},
    {10, {"Type 2", 9, 0, 1, 100, 0, "l-b-h"}},
    {11, {"Type 3", 9, 0, 1, 100, 0, "l-b-h"}},
    {12, {"Amt. 1", 9, 0, 1, 100, 0, "%"}},
    {13, {"Amt. 2", 9, 0, 1, 100, 0, "%"}},
    {14, {"Amt. 3", 9, 0, 1, 100, 0, "%"}},
    {15, {"Gain", 9, 0, 1, 0, 0.5f, "%"}},
    {18, {"Freq. 1", 12, 20, 20000, 0, 250, "Hz"}},
    {19, {"Bandw. 1", 9, 1.0f / 3.0f, 3, 0, 1, "oct."}},
    {20, {"Gain 1", 2, -18, 18, 0, 0, "dB"}},
    {21, {"Freq. 2", 12, 20, 20000, 0, 1200, "Hz"}},
    {22, {"Bandw. 2", 9, 1.0f / 3.0f, 3, 0, 1, "oct."}},
    {23, {"Gain 2", 2, -18, 18, 0, 0, "dB"}},
    {24, {"Freq. 3", 12, 20, 20000, 0, 6000, "Hz"}},
    {25, {"Bandw. 3", 9, 1.0f / 3.0f, 3, 0, 1, "oct."}},
    {26, {"Gain 3", 2, -18, 18, 0, 0, "dB"}},
    {30, {"Smooth", 9, 0, 1, 100, 0, "%"}},
    {31, {"Formant", 4, -12, 12, 0, 0, "st."}},
    {32, {"Speed", 13, 0, 0, 100, 1, "%"}},
    {33, {"Grain", 12, 0.3f, 100, 2, 0, "ms"}},
    {34, {"Sl.Atk", 12, 0.05f, 30, 2, 3, "ms"}},
    {35, {"Sl.Rls", 12, 0.5f, 70, 2, 12.5f, "ms"}},
    {36, {"Tr.Size", 12, 100, 5000, 2, 1500, "samples"}},
    {40, {"Drive", 9, 0, 1, 100, 0, "%"}},
    {41, {"Damping", 9, 0, 1, 100, 0, "%"}},
    {42, {"Output", 1, 0, 24, 0, 0, "dB"}},
    {45, {"Bits", 9, 1, 15.1f, 0, 8, "bits"}},
    {46, {"S.Rate", 9, 50, 16000, 0, 2500, "Hz"}},
    {47, {"Noise", 1, 0, 0, 0, -6, "dB"}},
    {48, {"N.Color", 9, 0, 1, 100, 0.5f, ""}},
    {49, {"Output", 1, 0, 24, 0, 0, "dB"}},
    {52, {"Spread", 9, -1, 1, 100, 0, "%"}},
    {53, {"Output", 1, 0, 24, 0, 0, "dB"}},
    {56, {"Output", 1, 0, 24, 0, 0, "dB"}},
    {59, {"Shape", 9, -0.5f, 0.5f, 200, 0, ""}},
    {60, {"Output", 1, 0, 24, 0, 0, "dB"}},
    {63, {"Attack", 12, 1, 1000, 2, 30, "ms"}},
    {64, {"Release", 12, 50, 2500, 2, 500, "ms"}},
    {65, {"Thresh.", 2, -68, -3, 0, -18, "dB"}},
    {66, {"Ratio", 12, 1, 0.04f, 0, 0.25f, ""}},
    {67, {"Output", 1, 0, 24, 0, 0, "dB"}},
    {72, {"Depth", 9, 0, 1, 100, 0, "%"}},
    {73, {"Speed", 12, 0.05f, 8, 0, 0, "Hz"}},
    {74, {"Phase", 9, 0, 1, 90, 0, "deg."}},
    {75, {"Return", 1, 0, 24, 0, 0, "dB"}},
    {78, {"Depth", 9, 0, 1, 100, 0, "%"}},
    {79, {"Speed", 12, 0.05f, 8, 0, 0, "Hz"}},
    {80, {"Phase", 9, 0, 1, 90, 0, "deg."}},
    {81, {"Feedb.", 9, 0, 1, 100, 0, "%"}},
    {82, {"Colour", 9, 0, 5, 20, 10, ""}},
    {83, {"Return", 1, 0, 24, 0, 0, "dB"}},
    {86, {"Depth", 9, 0, 1, 100, 0, "%"}},
    {87, {"Speed", 12, 0.05f, 8, 0, 0, "Hz"}},
    {88, {"Phase", 9, 0, 1, 90, 0, "deg."}},
    {89, {"Feedb.", 9, 0, 1, 100, 0, "%"}},
    {90, {"Return", 1, 0, 24, 0, 0, "dB"}},
    {93, {"Pre Dly.", 12, 0, 180, 2, 0, "ms"}},
    {94, {"Size", 9, 0, 1, 100, 0, "%"}},
    {95, {"Colour", 9, 0, 1, 100, 0, ""}},
    {96, {"Stereo", 9, 0, 1, 100, 0, "%"}},
    {97, {"Damping", 9, 0, 1, 100, 0, "%"}},
    {98, {"Return", 1, 0, 24, 0, 0, "dB"}},
    {101, {"Time", 12, 5, 2900, 2, 0, "ms"}},
    {102, {"Damping", 9, 0, 1, 100, 0, "%"}},
    {103, {"Pan", 9, 0, 1, 100, 0, "%"}},
    {104, {"Feedb.", 9, 0, 1, 100, 0, "%"}},
    {105, {"Return", 1, 0, 24, 0, 0, "dB"}},
    {109, {"Chorus", 1, 0, 12, 0, 0, "dB"}},
    {110, {"Flang.", 1, 0, 12, 0, 0, "dB"}},
    {111, {"Phaser", 1, 0, 12, 0, 0, "dB"}},
    {112, {"Reverb", 1, 0, 12, 0, 0, "dB"}},
    {113, {"Delay", 1, 0, 12, 0, 0, "dB"}},
    {116, {"Volume", 1, 0, 12, 0, -6, "dB"}},
    {117, {"Pan", 6, -100, 100, 0, 0, ""}},
    {118, {"Tune", 5, -12, 12, 0, 0, "st."}},
    {122, {"Curve", 9, -1, 1, 100, 0, ""}},
    {123, {"Attack", 12, 0, 15000, 2, 0, "ms"}},
    {124, {"Hold", 12, 0, 15000, 2, 0, "ms"}},
    {125, {"Decay", 12, 0, 25000, 2, 0, "ms"}},
    {126, {"Sustain", 1, 0, 0, 0, 0, "dB"}},
    {127, {"Release", 12, 0, 25000, 2, 0, "ms"}},
    {130, {"Decay 1", 12, 0, 25000, 2, 0, "ms"}},
    {131, {"Break", 9, -1, 1, 36, 0, ""}},
    {132, {"Decay 2", 12, 0, 25000, 2, 0, "ms"}},
    {135, {"Speed", 12, 0, 2500, 2, 0, ""}},
    {138, {"Fade in", 12, 0, 5000, 2, 0, "ms"}},
    {139, {"Sine", 9, -1, 1, 0, 0, "%"}},
    {140, {"Rect.", 9, -1, 1, 0, 0, "%"}},
    {141, {"Tri.", 9, -1, 1, 0, 0, "%"}},
    {142, {"Saw.", 9, -1, 1, 0, 0, "%"}},
    {143, {"Rand.", 9, -1, 1, 0, 0, "%"}},
    {146, {"Attack", 12, 5, 2500, 2, 25, "ms"}},
    {147, {"Decay", 12, 40, 2500, 2, 250, "ms"}},
    {148, {"Gain", 2, 0, 24, 0, 0, "dB"}},
    {149, {"Adapt", 2, -54, -6, 0, -12, "dB"}},
    {152, {"Intensity", 11, -1, 1, 100, 1, "%"}},
    {153, {"Freq.", 12, 0.02f, 210, 0, 1, "Hz"}},
    {154, {"Pulsew.", 9, 0.05f, 0.95f, 100, 0.5f, "%"}},
    {158, {"Intensity", 11, -1, 1, 100, 0, "%"}},
    {162, {"L.Tune", 4, -12, 12, 0, 0, "st."}},
};

constexpr std::array<ParamDescriptor, kRows> BuildTable()
{
    std::array<ParamDescriptor, kRows> table{};
    for (const Row& row : kDescribed)
        table[row.id] = row.descriptor;
    return table;
}

constinit const std::array<ParamDescriptor, kRows> kTable = BuildTable();

static_assert(sizeof(kDescribed) / sizeof(kDescribed[0]) == 106, "106 ids are described");

} // namespace

int32_t ParamDescriptorCount()
{
    return kRows;
}

const ParamDescriptor* ParamDescriptorAt(int32_t id)
{
    return id >= 0 && id < kRows ? &kTable[id] : nullptr;
}
