// SampleCell files: the four byte-order variants, the chunk walk and its damaged cases, the value
// curves and the modulation builders.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include "importers/samplecell/SampleCellConversions.h"
#include "importers/samplecell/SampleCellFile.h"
#include "model/Group.h"
#include "model/ModSlot.h"
#include "platform/text/ContentPath.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/importers/SampleCellFixture.h"

namespace notara::test {
namespace {

// Every chunk kind, a record stride above the record size, an odd-sized foreign chunk and a
// 'LIST' that holds a 'KeyS' of its own.
const char* kFullDescription = R"({"form": "SCss", "chunks": [
  {"id": "FVER", "body": "00000001"},
  {"id": "JUNK", "body": "abcdef"},
  {"id": "GenP", "g": {"10": 3, "12": 24, "14": 96, "16": -1, "18": 2, "20": 50, "24": 1, "36": 80,
                        "38": 4, "46": -40, "54": 80, "62": 30, "66": 127}},
  {"id": "EnvP", "stride": 20, "records": [[10, 20, 30, 0, 40, 0, 0, 50], [1, 2, 3, 0, 4, 0, 0, 5],
                                           [0, 50, 99, 0, 60, 0, 0, 99]]},
  {"id": "LFOP", "records": [[50, -30, 0, 2], [10, 99, 0, 0]]},
  {"id": "ModP", "records": [[0, 1, 1, 50], [0, 9, 26, 40]]},
  {"id": "TrkP", "records": [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]]},
  {"id": "Ramp", "records": [[7]]},
  {"id": "LIST", "inner": [{"id": "KeyS", "slots": [{"file": 9}, {"file": 9}, {"file": 9}]}]},
  {"id": "KeyS", "slots": [{"file": 0, "start": 10, "end": 900, "loop1": 0, "loop2": 1},
                           {"file": 1, "start": 5, "end": 70000}]},
  {"id": "KeyP", "entries": [{"high": 59, "layers": [{"s0": 0, "s1": 1, "lo": 0, "volume": 90, "root": 57},
                                                      {"s0": 1, "lo": 8, "reverse": 1, "root": 62}]},
                              {"high": 127, "layers": [{"s0": -1, "s1": 0, "lo": 0, "root": 72}]}]},
  {"id": "FILP", "files": [{"name": "Piano C3.wav", "type": "WAVE"}, {"name": "b.aif", "type": "AIFF"}]},
  {"id": "FPTH", "paths": ["C:\\Sounds\\x.wav"]}
]})";

template <class List>
std::string BytesOf(const List& list)
{
    std::string out;
    for (const auto& record : list)
        out.append(reinterpret_cast<const char*>(record.bytes), sizeof record.bytes);
    return out;
}

// Everything the reader delivers, as bytes, for comparing variants.
std::string Digest(const SampleCellInstrumentFile& f)
{
    std::string out = BytesOf(f.files) + BytesOf(f.slots) + BytesOf(f.envelopes) + BytesOf(f.lfos) +
                      BytesOf(f.modulations) + BytesOf(f.tracking) + BytesOf(f.ramps);
    out.append(reinterpret_cast<const char*>(f.general.bytes + 8), 60);
    for (const SampleCellKeyEntry& e : f.keys)
        out += std::string(reinterpret_cast<const char*>(e.head.bytes), 6) + BytesOf(e.layers);
    for (const HeapString& p : f.paths)
        out += std::string(p.GetText() != nullptr ? p.GetText() : "") + "|";
    out += std::string(1, char(f.hasFilp)) + char(f.hasFpth) + char(f.hasGenP) + char(f.hasFila);
    return out;
}

TEST(SampleCellRead, FourVariantsGiveIdenticalRecords)
{
    PrivateHeapScope heap;
    TempDir dir;
    std::string first;
    for (int variant = 1; variant <= 4; ++variant) {
        SCOPED_TRACE(variant);
        MemoryBlock image(true);
        SampleCellImage(dir, kFullDescription, variant, image);
        SampleCellInstrumentFile f;
        ASSERT_EQ(ParseSampleCellInstrument(image, f), 0);
        EXPECT_EQ(f.order.variant, variant);
        EXPECT_EQ(f.order.swap, variant == 2 || variant == 4);
        if (variant == 1)
            first = Digest(f);
        else
            EXPECT_EQ(Digest(f), first);

        ASSERT_TRUE(f.hasGenP);
        EXPECT_EQ(S16(f.general, 16), -1);
        EXPECT_EQ(S16(f.general, 46), -40);
        EXPECT_EQ(f.general.U16(66), 127);
        // The stride of 20 skips four bytes after each 16-byte record.
        ASSERT_EQ(f.envelopes.size(), 3u);
        EXPECT_EQ(S16(f.envelopes[1], 0), 1);
        EXPECT_EQ(S16(f.envelopes[2], 14), 99);
        ASSERT_EQ(f.lfos.size(), 2u);
        EXPECT_EQ(S16(f.lfos[0], 2), -30);
        // The 'LIST' is skipped whole: its three slots are not the file's.
        ASSERT_EQ(f.slots.size(), 2u);
        EXPECT_EQ(S32(f.slots[1], 14), 70000);
        EXPECT_EQ(f.slots[0].U16(56), 0);
        EXPECT_EQ(f.slots[0].U16(60), 1);
        ASSERT_EQ(f.keys.size(), 2u);
        EXPECT_EQ(f.keys[0].head.U16(0), 59);
        ASSERT_EQ(f.keys[0].layers.size(), 2u);
        EXPECT_EQ(S32(f.keys[0].layers[0], 4), 1);
        EXPECT_EQ(S16(f.keys[0].layers[1], 8), 8);
        EXPECT_EQ(f.keys[1].layers[0].U16(16), 72);
        EXPECT_EQ(S32(f.keys[1].layers[0], 0), -1);
        ASSERT_EQ(f.files.size(), 2u);
        EXPECT_EQ(f.files[1].U32(64), FourCc("AIFF"));
        EXPECT_EQ(f.files[0].bytes[32], 12);
        ASSERT_EQ(f.paths.size(), 1u);
        EXPECT_STREQ(f.paths[0].GetText(), "C:\\Sounds\\x.wav");
        ASSERT_EQ(f.ramps.size(), 1u);
        EXPECT_EQ(f.ramps[0].U16(0), 7);
    }
}

// The walk and its lists on unusual and damaged files: each case's counts after the read.
TEST(SampleCellRead, WalkEdgeAndDamagedCases)
{
    PrivateHeapScope heap;
    struct Case
    {
        const char* name;
        std::string json;
        int32_t result;
        size_t envelopes, slots, keys, layers;
        bool genP, fila;
        int16_t attack0; // the first envelope's attack, when there is one
    };
    const std::string genP = R"({"id": "GenP", "g": {"54": 77}})";
    const std::string env = R"({"id": "EnvP", "records": [[11], [12], [13]]})";
    const Case cases[] = {
        {"bank form", R"({"form": "MixD", "chunks": [)" + env + "]}", 8, 0, 0, 0, 0, false, false, 0},
        {"wave file", R"({"container": "RIFF", "form": "WAVE", "chunks": []})", 8, 0, 0, 0, 0, false, false, 0},
        {"odd sizes follow each other", R"({"chunks": [{"id": "JUNK", "body": "01"}, {"id": "ANNO", "body": "020304"}, )" +
                                            env + "]}", 0, 3, 0, 0, 0, false, false, 11},
        {"second GenP wins", R"({"chunks": [{"id": "GenP", "g": {"54": 10}}, )" + genP + "]}", 0, 0, 0, 0, 0, true,
         false, 0},
        {"size 0 in mid-file", R"({"chunks": [{"id": "JUNK", "size": 0}, )" + env + "]}", 0, 3, 0, 0, 0, false, false,
         11},
        {"size that stays in place", R"({"chunks": [{"id": "JUNK", "size": 4294967288}, )" + env + "]}", 0, 0, 0, 0,
         0, false, false, 0},
        {"size beyond the image", R"({"chunks": [{"id": "JUNK", "size": 2147483647}, )" + env + "]}", 0, 0, 0, 0, 0,
         false, false, 0},
        {"a slot cut after ten bytes", R"({"chunks": [{"id": "KeyS", "slots": [{"file": 3, "start": 7, "end": 9}], "cut": 30}]})",
         0, 0, 1, 0, 0, false, false, 0},
        {"a head cut by the end", R"({"chunks": [)" + env + R"(, {"id": "KeyS", "slots": [{"file": 3}], "cut": 12}]})",
         0, 3, 0, 0, 0, false, false, 11},
        {"stride -16", R"({"chunks": [{"id": "EnvP", "count": 30000, "stride": -16, "records": [[5], [6]]}]})", 0, 1,
         0, 0, 0, false, false, 5},
        {"stride 0", R"({"chunks": [{"id": "EnvP", "count": 30000, "stride": 0, "records": [[5]]}]})", 0, 1, 0, 0, 0,
         false, false, 5},
        {"count beyond the image", R"({"chunks": [{"id": "EnvP", "count": 30000, "records": [[5], [6]]}]})", 0, 2, 0,
         0, 0, false, false, 5},
        {"key map larger than the image",
         R"({"chunks": [{"id": "KeyP", "count": 32767, "entries": [{"count": 32767, "layers": [{}, {}, {}, {}]}]}]})",
         0, 0, 0, 1, 4, false, false, 0},
        {"FILA ends the walk", R"({"chunks": [{"id": "FILA", "body": "00"}, )" + env + "]}", 0, 0, 0, 0, 0, false, true,
         0},
        {"FILA after the records", R"({"chunks": [)" + env + R"(, {"id": "FILA"}, )" + genP + "]}", 0, 3, 0, 0, 0, false,
         true, 11},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = c.json;
        if (json.find("\"form\"") == std::string::npos)
            json.insert(1, R"("form": "SCin", )");
        for (int variant = 1; variant <= 4; ++variant) {
            SCOPED_TRACE(variant);
            MemoryBlock image(true);
            SampleCellImage(dir, json, variant, image);
            SampleCellInstrumentFile f;
            ASSERT_EQ(ParseSampleCellInstrument(image, f), c.result);
            EXPECT_EQ(f.envelopes.size(), c.envelopes);
            EXPECT_EQ(f.slots.size(), c.slots);
            EXPECT_EQ(f.keys.size(), c.keys);
            size_t layers = 0;
            for (const SampleCellKeyEntry& e : f.keys)
                layers += e.layers.size();
            EXPECT_EQ(layers, c.layers);
            EXPECT_EQ(f.hasGenP, c.genP);
            EXPECT_EQ(f.hasFila, c.fila);
            if (!f.envelopes.empty()) {
                EXPECT_EQ(S16(f.envelopes[0], 0), c.attack0);
            }
            if (c.genP) {
                EXPECT_EQ(S16(f.general, 54), 77);
            }
            if (!f.slots.empty()) {
                // The cut slot keeps its file index; start, end and switches read as 0.
                EXPECT_EQ(S32(f.slots[0], 0), 3);
                EXPECT_EQ(S32(f.slots[0], 10), 0);
                EXPECT_EQ(S32(f.slots[0], 14), 0);
                EXPECT_EQ(f.slots[0].U16(56), 0);
            }
        }
    }
}

TEST(SampleCellRead, BankVariantsAndLists)
{
    PrivateHeapScope heap;
    const char* bank = R"({"form": "MixD", "chunks": [
      {"id": "INAM", "body": "41"},
      {"id": "InsP", "stride": 20, "entries": [[99, -99, 0, 2, 261, 12, 100, 0, 0], [0, 0, 0, 7, 3, 0, 127, 0, 0]]},
      {"id": "FPTH", "paths": ["C:\\a.ins"]},
      {"id": "FILP", "files": [{"name": "One.ins"}]}
    ]})";
    TempDir dir;
    for (int variant = 1; variant <= 4; ++variant) {
        SCOPED_TRACE(variant);
        MemoryBlock image(true);
        SampleCellImage(dir, bank, variant, image);
        SampleCellInstrumentFile instrument;
        EXPECT_EQ(ParseSampleCellInstrument(image, instrument), 8);
        SampleCellBankFile f;
        ASSERT_EQ(ParseSampleCellBank(image, f), 0);
        ASSERT_EQ(f.instruments.size(), 2u);
        EXPECT_EQ(S16(f.instruments[0], 2), -99);
        EXPECT_EQ(f.instruments[0].U16(8), 261);
        EXPECT_EQ(f.instruments[1].U16(6), 7);
        EXPECT_TRUE(f.hasFilp);
        EXPECT_TRUE(f.hasFpth);
        ASSERT_EQ(f.files.size(), 1u);
        ASSERT_EQ(f.paths.size(), 1u);
    }
    // Counts of 2^31 (negative) and 2^31 - 1 with stride 0: nothing, and the one entry there is.
    for (const auto& [count, entries] : {std::pair{"2147483648", 0u}, std::pair{"2147483647", 1u}}) {
        MemoryBlock image(true);
        SampleCellImage(dir, std::string(R"({"form": "MixD", "chunks": [{"id": "InsP", "count": )") + count +
                                 R"(, "stride": 0, "entries": [[1], [2]]}]})",
                        3, image);
        SampleCellBankFile f;
        ASSERT_EQ(ParseSampleCellBank(image, f), 0);
        EXPECT_EQ(f.instruments.size(), entries) << count;
    }
}

TEST(SampleCellCurves, ValuesAtTheirPoints)
{
    struct Point
    {
        double (*curve)(int16_t);
        int16_t value;
        double expected, tolerance;
    };
    const Point points[] = {
        {SampleCellDecayTime, 0, 20.0, 1e-9},         {SampleCellDecayTime, 50, 929.43, 0.01},
        {SampleCellDecayTime, 99, 40000.0, 0.01},     {SampleCellAttackTime, 0, 20.0, 1e-9},
        {SampleCellAttackTime, 50, 687.21, 0.01},     {SampleCellAttackTime, 99, 22000.0, 0.01},
        {SampleCellAmpAttackTime, 0, 0.0, 1e-9},      {SampleCellAmpAttackTime, 50, 1632.50, 0.01},
        {SampleCellAmpAttackTime, 99, 124980.0, 0.1}, {SampleCellSustainLevel, 0, 1.4667e-10, 1e-13},
        {SampleCellSustainLevel, 50, 0.011200, 1e-6}, {SampleCellSustainLevel, 99, 1.0, 0.0},
        {SampleCellLfoRate, 0, 0.14162, 1e-4},        {SampleCellLfoRate, 1, 0.27157, 1e-4},
        {SampleCellLfoRate, 50, 4.3869, 1e-3},        {SampleCellLfoRate, 99, 13.945, 1e-2},
        // Values outside 0..99 count as the nearer end, never NaN.
        {SampleCellSustainLevel, 150, 1.0, 0.0},      {SampleCellSustainLevel, -20, 1.4667e-10, 1e-13},
        {SampleCellLfoRate, -20, 0.14162, 1e-4},      {SampleCellLfoRate, 32767, 13.945, 1e-2},
    };
    for (const Point& p : points)
        EXPECT_NEAR(p.curve(p.value), p.expected, p.tolerance) << p.value;

    EXPECT_NEAR(SampleCellVolumeDepth(0.5f, false), 0.996094, 1e-6);
    EXPECT_NEAR(SampleCellVolumeDepth(0.5f, true), 0.842510, 1e-6);
    EXPECT_NEAR(SampleCellVolumeDepth(1.0f, false), 0.999985, 1e-6);
    EXPECT_NEAR(SampleCellVolumeDepth(1.0f, true), 0.975197, 1e-6);
    EXPECT_NEAR(SampleCellVolumeDepth(-1.0f, false), -0.999985, 1e-6);
}

template <std::size_t N>
ImportRecord<N> Fields(std::initializer_list<int> values)
{
    ImportRecord<N> r;
    std::size_t at = 0;
    for (int v : values) {
        r.bytes[at] = uint8_t(v);
        r.bytes[at + 1] = uint8_t(v >> 8);
        at += 2;
    }
    return r;
}

TEST(SampleCellCurves, EnvelopeAndLfoBuilders)
{
    struct EnvelopeCase
    {
        int attack, decay, sustain, release, amount;
        bool amplitude;
        float attackMs, decayMs, sustainLevel, releaseMs, amountOut;
    };
    const EnvelopeCase cases[] = {
        {99, 0, 99, 0, 99, false, 15000.0f, 20.0f, 1.0f, 20.0f, 1.0f},
        {99, 92, 0, 93, -99, true, 15000.0f, 23370.0f, 1.4667e-10f, 25000.0f, -1.0f},
        {93, 93, 50, 92, 0, false, 14391.2f, 25000.0f, 0.0112f, 23370.0f, 0.0f},
        {74, 0, 150, 0, 50, true, 13731.6f, 20.0f, 1.0f, 20.0f, 50.0f / 99.0f},
        {75, 0, -20, 0, 50, true, 15000.0f, 20.0f, 1.4667e-10f, 20.0f, 50.0f / 99.0f},
        // Amounts beyond the scale end at its ends.
        {0, 0, 0, 0, 5000, false, 20.0f, 20.0f, 1.4667e-10f, 20.0f, 1.0f},
        {0, 0, 0, 0, -5000, false, 20.0f, 20.0f, 1.4667e-10f, 20.0f, -1.0f},
    };
    for (const EnvelopeCase& c : cases) {
        ModSlot slot;
        float amount = 7.0f;
        ConvertSampleCellEnvelope(Fields<16>({c.attack, c.decay, c.sustain, 0, c.release, 0, 0, c.amount}), slot,
                                  c.amplitude, amount);
        EXPECT_EQ(slot.kind, ModKind::kEnvelope);
        EXPECT_EQ(slot.Envelope.type, 0);
        EXPECT_EQ(slot.Envelope.atkCurving, 0.0f);
        EXPECT_NEAR(slot.Envelope.attack, std::min(c.attackMs, 15000.0f), c.attackMs * 2e-3f) << c.attack;
        EXPECT_NEAR(slot.Envelope.decay, c.decayMs, c.decayMs * 2e-3f);
        EXPECT_NEAR(slot.Envelope.release, c.releaseMs, c.releaseMs * 2e-3f);
        EXPECT_NEAR(slot.Envelope.sustain, c.sustainLevel, c.sustainLevel * 1e-3f);
        EXPECT_FLOAT_EQ(amount, c.amountOut);
    }
    // The attack limit: 94 reaches it without the amplitude curve, 75 with it.
    ModSlot slot;
    float amount = 0.0f;
    ConvertSampleCellEnvelope(Fields<16>({93}), slot, false, amount);
    EXPECT_LT(slot.Envelope.attack, 15000.0f);
    ConvertSampleCellEnvelope(Fields<16>({94}), slot, false, amount);
    EXPECT_EQ(slot.Envelope.attack, 15000.0f);

    struct LfoCase
    {
        int waveform;
        int32_t type;
        float depth;
    };
    const LfoCase lfos[] = {{0, 0, 0.5f}, {1, 2, 0.5f}, {2, 3, -0.5f}, {3, 3, 0.5f},
                            {4, 1, 0.5f}, {5, 4, 0.5f}, {6, 4, 0.5f}, {7, 5, 0.5f}};
    for (const LfoCase& c : lfos) {
        ModSlot lfo;
        lfo.LFO.type = 5; // kept by a waveform without a mapping
        float depth = 0.0f;
        ConvertSampleCellLfo(Fields<8>({50, 99 / 2, 0, c.waveform}), lfo, depth);
        EXPECT_EQ(lfo.kind, ModKind::kLfo);
        EXPECT_EQ(lfo.LFO.type, c.type) << c.waveform;
        EXPECT_NEAR(depth, c.depth * 98.0f / 99.0f, 1e-6) << c.waveform;
        EXPECT_NEAR(lfo.frequency, 4.3869, 1e-3);
    }
    // Depths beyond the scale end at its ends.
    for (const auto& [field, waveform, expected] : {std::tuple{5000, 0, 1.0f}, std::tuple{-5000, 0, -1.0f},
                                                      std::tuple{5000, 2, -1.0f}}) {
        ModSlot lfo;
        float depth = 0.0f;
        ConvertSampleCellLfo(Fields<8>({50, field, 0, waveform}), lfo, depth);
        EXPECT_FLOAT_EQ(depth, expected) << field << " " << waveform;
    }
}

TEST(SampleCellCurves, ModulationRecords)
{
    struct Case
    {
        const char* name;
        int source, destination, amount;
        int routings; // routing entries claimed
        int slot;     // the slot given a target, -1 none
        int16_t target;
        float intensity;
        bool filter;
    };
    const Case cases[] = {
        {"amount 0", 1, 1, 0, 0, -1, 0, 0.0f, false},
        {"destination 9", 1, 9, 50, 0, -1, 0, 0.0f, false},
        {"layer selection", 6, 5, 50, 0, -1, 0, 0.0f, false},
        {"velocity to pan", 1, 1, 50, 1, -1, 2, 50.0f / 99.0f, false},
        {"key position to volume", 0, 2, 99, 1, -1, 1, 0.975197f, false},
        {"velocity to volume", 1, 2, 99, 1, -1, 1, 0.999985f, false},
        {"wheel to cutoff", 4, 26, 99, 1, -1, 4, 1.0f, true},
        {"slot source on an envelope decay", 9, 8, 50, 0, -1, 0, 0.0f, false},
        {"slot source on the cutoff", 8, 26, 99, 0, 1, 4, 1.0f, true},
        {"slot source on the first LFO rate", 10, 22, 99, 0, 3, 13, 0.4957f, false},
        {"unknown slot source", 12, 0, 99, 0, -1, 0, 0.0f, false},
        {"an amount beyond the scale", 1, 1, 30000, 1, -1, 2, 1.0f, false},
        {"a negative amount beyond the scale on an envelope's amount", 5, 11, -30000, 1, -1, 12, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group group;
        for (int k = 0; k < 5; ++k)
            group.modulators[k].targetCount = 0;
        int32_t index = 0;
        bool filter = false;
        ConvertSampleCellModulation(group, index, Fields<8>({0, c.source, c.destination, c.amount}), filter);
        EXPECT_EQ(index, c.routings);
        EXPECT_EQ(filter, c.filter);
        const ModAssignmentList* list = c.routings == 1 ? static_cast<const ModAssignmentList*>(&group.routings[0])
                                        : c.slot >= 0   ? &group.modulators[c.slot]
                                                        : nullptr;
        if (list == nullptr)
            continue;
        ASSERT_EQ(list->targetCount, 1);
        EXPECT_EQ(list->targets[0].target, c.target);
        EXPECT_NEAR(list->targets[0].intensity, c.intensity, 1e-6);
    }
    {
        Group group;
        int32_t index = 0;
        bool filter = false;
        ConvertSampleCellModulation(group, index, Fields<8>({0, 1, 1, 40}), filter);
        EXPECT_EQ(group.routings[0].source, RoutingSource::kVelocity);
        ConvertSampleCellModulation(group, index, Fields<8>({0, 6, 0, 40}), filter);
        EXPECT_EQ(group.routings[1].source, RoutingSource::kMidiCC);
        EXPECT_EQ(group.routings[1].ccNumber, 64);
        EXPECT_EQ(group.routings[1].active, 1);
        // Forty note-source records: the 33rd and later find no routing entry.
        for (int i = 2; i < 40; ++i)
            ConvertSampleCellModulation(group, index, Fields<8>({0, 5, 0, 40}), filter);
        EXPECT_EQ(index, 32);
        EXPECT_EQ(group.routings[31].source, RoutingSource::kPitchBend);
        // Twenty records on one slot: the 17th and later find no target.
        group.modulators[0].targetCount = 0;
        for (int i = 0; i < 20; ++i)
            ConvertSampleCellModulation(group, index, Fields<8>({0, 7, 1, 40}), filter);
        EXPECT_EQ(group.modulators[0].targetCount, 16);
    }
}

TEST(SampleCellCurves, FoldModulatorAmounts)
{
    // Slot 0 with one volume target; modulations of its amount where the case puts them.
    struct Case
    {
        const char* name;
        float amount;
        float modulation; // an intensity_upper target aimed at slot 0, 0 for none
        bool inRouting;   // the modulation in routing entry 5's first target, else in slot 3
        bool secondTarget;
        float first, second, modulationAfter;
    };
    const Case cases[] = {
        {"nothing modulates the amount", 0.8f, 0.0f, false, false, 0.8f, 0.0f, 0.0f},
        {"modulated above 1", 0.8f, 0.5f, true, false, 1.0f, 0.0f, 0.1f},
        {"modulated within 1", 0.3f, 0.5f, false, false, 0.8f, 0.0f, 0.25f},
        {"negative amount", -0.5f, 0.0f, false, false, -0.5f, 0.0f, 0.0f},
        // The second target's g is taken from the modulation as the first one left it.
        {"two targets", 0.3f, 0.5f, false, true, 0.8f, 0.55f, 0.0625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Group group;
        for (int k = 0; k < 5; ++k)
            group.modulators[k].targetCount = 0;
        ModSlot& slot = group.modulators[0];
        slot.targetCount = c.secondTarget ? 2 : 1;
        slot.targets[0] = {ModTarget::kVolume, -1, 1.0f, -1};
        slot.targets[1] = {ModTarget::kPitch, -1, 1.0f, -1};
        ModAssignment* modulation = nullptr;
        if (c.modulation != 0.0f) {
            if (c.inRouting) {
                modulation = &group.routings[5].targets[0];
            } else {
                group.modulators[3].targetCount = 1;
                modulation = &group.modulators[3].targets[0];
            }
            *modulation = {ModTarget::kIntensityUpper, 0, c.modulation, -1};
        }
        // Slot 3 keeps its own target with amount 1.
        const float amounts[5] = {c.amount, 0.0f, 0.0f, 1.0f, 0.0f};
        FoldModulatorAmounts(group, amounts);
        EXPECT_NEAR(slot.targets[0].intensity, c.first, 1e-6);
        if (c.secondTarget) {
            EXPECT_NEAR(slot.targets[1].intensity, c.second, 1e-6);
        }
        if (modulation != nullptr) {
            EXPECT_NEAR(modulation->intensity, c.modulationAfter, 1e-6);
        }
    }
    // An LFO nothing uses is reset: kind 0, one empty target, the ahdsr defaults.
    ModSlot lfo;
    float depth = 0.0f;
    ConvertSampleCellLfo(Fields<8>({50, 50, 0, 2}), lfo, depth);
    lfo.targetCount = 0;
    ResetModulatorSlot(lfo);
    EXPECT_EQ(lfo.kind, ModKind::kNone);
    EXPECT_EQ(lfo.targetCount, 1);
    EXPECT_EQ(lfo.targets[0].target, 0);
    EXPECT_EQ(lfo.frequency, 1.0f);
    EXPECT_EQ(lfo.Envelope.release, 1050.0f);
}

TEST(SampleCellCurves, MakePath)
{
    auto entry = [](const std::string& name, int length) {
        ImportRecord68 r;
        std::memset(r.bytes, 'x', 64);
        r.bytes[32] = uint8_t(length);
        std::memcpy(r.bytes + 33, name.data(), std::min<size_t>(name.size(), 31));
        return r;
    };
    ContentPath folder;
    folder.SetFromText(HeapString("C:\\Sounds\\Inst\\"), 0);
    ContentPath file;
    file.SetFromText(HeapString("C:\\Sounds\\Inst\\Piano.ins"), 0);
    struct Case
    {
        ImportRecord68 entry;
        const ContentPath& base;
        const char* expected;
    };
    const Case cases[] = {
        {entry("Piano C3.wav", 12), folder, "C:\\Sounds\\Inst\\Piano C3.wav"},
        // A base that ends with a file element has it turned into a folder.
        {entry("PianoC3x", 8), file, "C:\\Sounds\\Inst\\Piano.ins\\PianoC3x"},
        // A length byte beyond the field takes the 31 characters there are.
        {entry(std::string(31, 'n'), 200), folder, nullptr},
    };
    for (const Case& c : cases) {
        HeapString text;
        SampleCellMakePath(c.entry, c.base).ToWindowsText(text);
        const std::string expected = c.expected != nullptr ? c.expected : "C:\\Sounds\\Inst\\" + std::string(31, 'n');
        EXPECT_EQ(std::string(text.GetText() != nullptr ? text.GetText() : ""), expected);
    }
    // An empty name gives the folder itself.
    HeapString emptyName, folderText;
    SampleCellMakePath(entry("", 0), folder).ToWindowsText(emptyName);
    folder.ToWindowsText(folderText);
    EXPECT_STREQ(emptyName.GetText(), folderText.GetText());
}

} // namespace
} // namespace notara::test
