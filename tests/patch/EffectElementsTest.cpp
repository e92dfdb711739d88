// Send and insert effect elements: their readers on lists built in code, their writers, and each
// element through a whole program (read, written, read and written again).
#include "patch/EffectElements.h"

#include <cfloat>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "model/Model.h"
#include "patch/ModuleElementReaders.h"
#include "tests/patch/ElementRoundTrip.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {
namespace {

std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\n";
    return text;
}

// ---- Readers ---------------------------------------------------------------------------------

TEST(EffectElementsTest, SendReadersResetBypassAndSyncAndMakeTheEffectPresent)
{
    DelaySettings delay;
    delay.bypass = 1;
    delay.noteValue_time.enabled = 1;
    delay.noteValue_time.noteValue = 0.5f;
    delay.feedback = 0.9f;
    const TestValueList timeOnly{{"time", "250"}};
    EXPECT_EQ(ReadFxDelayValues(delay, timeOnly.Get(), 0x50), 1);
    EXPECT_EQ(delay.present, 1);
    EXPECT_EQ(delay.bypass, 0);
    EXPECT_EQ(delay.noteValue_time.enabled, 0);
    EXPECT_EQ(delay.noteValue_time.noteValue, 1.0f);
    EXPECT_EQ(delay.time, 250.0f);
    EXPECT_EQ(delay.feedback, 0.9f); // a missing line keeps the value

    // Only the exact "yes" bypasses; a note value of 0 leaves the sync off but still counts.
    struct BypassRow
    {
        const char* text;
        uint8_t bypass;
    };
    for (const BypassRow row : {BypassRow{"yes", 1}, BypassRow{"no", 0}, BypassRow{"Yes", 0}, BypassRow{"1", 0}}) {
        ChorusSettings chorus;
        const TestValueList list{{"bypass", row.text}, {"noteValue_speed", "0"}};
        EXPECT_EQ(ReadFxChorusValues(chorus, list.Get(), 0x50), 2) << row.text;
        EXPECT_EQ(chorus.bypass, row.bypass) << row.text;
        EXPECT_EQ(chorus.noteValue_speed.enabled, 0) << row.text;
    }

    FlangerSettings flanger;
    const TestValueList synced{{"noteValue_speed", "0.25"}, {"color", "3"}, {"Speed", "2"}};
    EXPECT_EQ(ReadFxFlangerValues(flanger, synced.Get(), 0x50), 2); // names are case-sensitive
    EXPECT_EQ(flanger.noteValue_speed.enabled, 1);
    EXPECT_EQ(flanger.noteValue_speed.noteValue, 0.25f);
    EXPECT_EQ(flanger.color, 3.0f);
    EXPECT_EQ(flanger.speed, FlangerSettings{}.speed);

    // The reverb has no sync: such a line is neither applied nor counted.
    ReverbSettings reverb;
    const TestValueList reverbList{{"noteValue_speed", "0.5"}, {"roomsize", "nan"}, {"preDelay", "1e999"}};
    EXPECT_EQ(ReadFxReverbValues(reverb, reverbList.Get(), 0x50), 2);
    EXPECT_EQ(reverb.roomsize, 0.0f);
    EXPECT_EQ(reverb.preDelay, FLT_MAX);
}

TEST(EffectElementsTest, InsertReadersTakeKeywordsOnlyFromTheirTables)
{
    struct Row
    {
        const char* name;
        const char* value;
        int expectedCount;
        int32_t model;
    };
    // Keywords compare byte for byte; a miss keeps the field and takes the pair out of the count.
    for (const Row row : {Row{"model", "enhanced", 1, 1}, Row{"model", "classic", 1, 0}, Row{"model", "Enhanced", 0, 7},
                          Row{"model", "", 0, 7}, Row{"makeup", "2", 1, 7}}) {
        CompressorSettings compressor;
        compressor.model = 7;
        compressor.bypass = 1;
        const TestValueList list{{row.name, row.value}};
        EXPECT_EQ(ReadFxCompressorValues(compressor, list.Get(), 0x60), row.expectedCount) << row.value;
        EXPECT_EQ(compressor.model, row.model) << row.value;
        EXPECT_EQ(compressor.bypass, 0);
        EXPECT_EQ(compressor.version, 0x60);
    }

    // Make-up gain is counted and changes nothing else.
    CompressorSettings makeup;
    const TestValueList makeupList{{"makeup", "2"}};
    EXPECT_EQ(ReadFxCompressorValues(makeup, makeupList.Get(), 0x50), 1);
    CompressorSettings initial;
    EXPECT_EQ(makeup.threshold, initial.threshold);
    EXPECT_EQ(makeup.ratio, initial.ratio);
    EXPECT_EQ(makeup.outLevel, initial.outLevel);
    EXPECT_EQ(makeup.executionOrder, initial.executionOrder);

    DistortionSettings distortion;
    distortion.type = 1;
    const TestValueList tube{{"type", "tube"}, {"drive", "0.5"}, {"executionOrder", "9"}};
    EXPECT_EQ(ReadFxDistortionValues(distortion, tube.Get(), 0x60), 3);
    EXPECT_EQ(distortion.type, 0);
    EXPECT_EQ(distortion.executionOrder, 9); // stored as it comes
    const TestValueList unknown{{"type", "valve"}};
    EXPECT_EQ(ReadFxDistortionValues(distortion, unknown.Get(), 0x60), 0);
    EXPECT_EQ(distortion.type, 0);

    InverterSettings inverter;
    const TestValueList inverterList{{"phase", "yes"}, {"panorama", "no"}, {"outLevel", "0.5"}, {"spread", "1"}};
    EXPECT_EQ(ReadFxInverterValues(inverter, inverterList.Get(), 0x60), 3);
    EXPECT_EQ(inverter.phase, 1);
    EXPECT_EQ(inverter.panorama, 0);
    EXPECT_EQ(inverter.outLevel, 0.5f);
}

TEST(EffectElementsTest, StereoSpreadOfOldElementsBecomesBipolar)
{
    struct Row
    {
        uint16_t version;
        const char* spread;
        float expected;
    };
    for (const Row row : {Row{0x60, "0.75", 0.5f}, Row{0x70, "0.75", 0.75f}, Row{0x50, "0", -1.0f},
                          Row{0x60, "1e999", FLT_MAX}, Row{0x60, "-1e999", -FLT_MAX}}) {
        StereoSettings stereo;
        const TestValueList list{{"spread", row.spread}};
        EXPECT_EQ(ReadFxStereoValues(stereo, list.Get(), row.version), 1);
        EXPECT_EQ(stereo.spread, row.expected) << row.spread << " at " << row.version;
        EXPECT_TRUE(std::isfinite(stereo.spread));
    }
}

// ---- Writers ---------------------------------------------------------------------------------

TEST(EffectElementsTest, WritersGiveEmptyFormsAndReadableKeywords)
{
    CapturingStream stream;
    EXPECT_EQ(WriteFxDelayXml(DelaySettings{}, &stream, 0), 0);
    EXPECT_EQ(WriteFxCompressorXml(CompressorSettings{}, &stream, 0), 0);
    EXPECT_EQ(WriteFxStereoXml(StereoSettings{}, &stream, 0), 0);
    InverterSettings inverter;
    inverter.executionOrder = 0;
    inverter.phase = 1;
    EXPECT_EQ(WriteFxInverterXml(inverter, &stream, 0), 0);
    EXPECT_EQ(stream.text, Lines({"<FXDelay version=\"0.50\"/>", "<FXCompressor version=\"0.60\"/>",
                                  "<FXStereo version=\"0.70\"/>"}));

    // Enums set in code outside their tables are written as the first keyword.
    CompressorSettings compressor;
    compressor.executionOrder = 2;
    compressor.model = 7;
    DistortionSettings distortion;
    distortion.executionOrder = 1;
    distortion.type = -1;
    CapturingStream keywords;
    EXPECT_EQ(WriteFxCompressorXml(compressor, &keywords, 1), 1);
    EXPECT_EQ(WriteFxDistortionXml(distortion, &keywords, 1), 1);
    const auto pairs = ValueLinePairs(keywords.Lines());
    EXPECT_EQ(pairs[8], (std::pair<std::string, std::string>("model", "classic")));
    EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>("type", "tube")));
}

// ---- Whole programs --------------------------------------------------------------------------

struct TripRow
{
    const char* what;
    ElementScope scope;
    const char* tag;
    std::string input;
    std::string canonical;
};

TEST(EffectElementsTest, SendsRoundTripInWriterOrder)
{
    const TripRow rows[] = {
        {"delay, synced, lines out of order, no bypass line", ElementScope::Program, "FXDelay",
         Lines({"<FXDelay version=\"0.50\">", "  <V name=\"noteValue_time\" value=\"0.25\"/>",
                "  <V name=\"damping\" value=\"0.5\"/>", "  <V name=\"time\" value=\"250\"/>", "</FXDelay>"}),
         Lines({"<FXDelay version=\"0.50\">", "  <V name=\"bypass\" value=\"no\"/>",
                "  <V name=\"returnLevel\" value=\"1\"/>", "  <V name=\"time\" value=\"250\"/>",
                "  <V name=\"feedback\" value=\"0.40000000596046447753906\"/>",
                "  <V name=\"panning\" value=\"0.20000000298023223876953\"/>", "  <V name=\"damping\" value=\"0.5\"/>",
                "  <V name=\"noteValue_time\" value=\"0.25\"/>", "</FXDelay>"})},
        {"delay without values stays absent", ElementScope::Program, "FXDelay",
         Lines({"<FXDelay version=\"0.50\">", "</FXDelay>"}), Lines({"<FXDelay version=\"0.50\"/>"})},
        {"chorus, unsynced, bypassed", ElementScope::Program, "FXChorus",
         Lines({"<FXChorus version=\"0.50\">", "  <V name=\"bypass\" value=\"yes\"/>",
                "  <V name=\"noteValue_speed\" value=\"0\"/>", "  <V name=\"depth\" value=\"0.5\"/>", "</FXChorus>"}),
         Lines({"<FXChorus version=\"0.50\">", "  <V name=\"bypass\" value=\"yes\"/>",
                "  <V name=\"returnLevel\" value=\"1\"/>", "  <V name=\"depth\" value=\"0.5\"/>",
                "  <V name=\"speed\" value=\"0.85000002384185791015625\"/>",
                "  <V name=\"phase\" value=\"0.85000002384185791015625\"/>", "</FXChorus>"})},
        {"flanger, synced", ElementScope::Program, "FXFlanger",
         Lines({"<FXFlanger version=\"0.50\">", "  <V name=\"color\" value=\"2\"/>",
                "  <V name=\"noteValue_speed\" value=\"2\"/>", "</FXFlanger>"}),
         Lines({"<FXFlanger version=\"0.50\">", "  <V name=\"bypass\" value=\"no\"/>",
                "  <V name=\"returnLevel\" value=\"1\"/>", "  <V name=\"depth\" value=\"0.5\"/>",
                "  <V name=\"feedback\" value=\"0.5\"/>", "  <V name=\"speed\" value=\"0.5\"/>",
                "  <V name=\"phase\" value=\"0.25\"/>", "  <V name=\"color\" value=\"2\"/>",
                "  <V name=\"noteValue_speed\" value=\"2\"/>", "</FXFlanger>"})},
        {"phaser, synced", ElementScope::Program, "FXPhaser",
         Lines({"<FXPhaser version=\"0.50\">", "  <V name=\"noteValue_speed\" value=\"0.5\"/>",
                "  <V name=\"returnLevel\" value=\"0.125\"/>", "</FXPhaser>"}),
         Lines({"<FXPhaser version=\"0.50\">", "  <V name=\"bypass\" value=\"no\"/>",
                "  <V name=\"returnLevel\" value=\"0.125\"/>", "  <V name=\"depth\" value=\"0.5\"/>",
                "  <V name=\"feedback\" value=\"0.25\"/>", "  <V name=\"speed\" value=\"0.60000002384185791015625\"/>",
                "  <V name=\"phase\" value=\"0.5\"/>", "  <V name=\"noteValue_speed\" value=\"0.5\"/>", "</FXPhaser>"})},
        {"reverb ignores a sync line", ElementScope::Program, "FXReverb",
         Lines({"<FXReverb version=\"0.50\">", "  <V name=\"noteValue_time\" value=\"0.5\"/>",
                "  <V name=\"filter\" value=\"0.25\"/>", "</FXReverb>"}),
         Lines({"<FXReverb version=\"0.50\">", "  <V name=\"bypass\" value=\"no\"/>",
                "  <V name=\"returnLevel\" value=\"1\"/>", "  <V name=\"preDelay\" value=\"25\"/>",
                "  <V name=\"roomsize\" value=\"0.75\"/>", "  <V name=\"stereo\" value=\"0.80000001192092895507812\"/>",
                "  <V name=\"color\" value=\"0.5\"/>", "  <V name=\"filter\" value=\"0.25\"/>", "</FXReverb>"})},
    };
    for (const TripRow& row : rows) {
        SCOPED_TRACE(row.what);
        ElementRoundTrip trip;
        const auto result = trip.Run(row.scope, row.tag, row.input);
        EXPECT_EQ(result.readResult, 0);
        EXPECT_EQ(result.canonical, row.canonical);
        EXPECT_EQ(result.second, row.canonical);
        EXPECT_TRUE(result.fixedPoint);
    }
}

// The head lines every insert writes first.
std::string InsertOpen(const char* tag, const char* version, const char* bypass, int order, const char* outLevel)
{
    return std::string("<") + tag + " version=\"" + version + "\">\n  <V name=\"bypass\" value=\"" + bypass +
           "\"/>\n  <V name=\"executionOrder\" value=\"" + std::to_string(order) +
           "\"/>\n  <V name=\"outLevel\" value=\"" + outLevel + "\"/>\n";
}

TEST(EffectElementsTest, InsertsRoundTripInProgramAndGroup)
{
    const std::string compressor =
        InsertOpen("FXCompressor", "0.60", "no", 2, "0.5") +
        Lines({"  <V name=\"threshold\" value=\"0.125\"/>", "  <V name=\"ratio\" value=\"0.25\"/>",
               "  <V name=\"attack\" value=\"50\"/>", "  <V name=\"release\" value=\"300\"/>",
               "  <V name=\"stereoLink\" value=\"no\"/>", "  <V name=\"model\" value=\"enhanced\"/>",
               "</FXCompressor>"});
    const std::string compressorIn =
        Lines({"<FXCompressor version=\"0.60\">", "  <V name=\"model\" value=\"enhanced\"/>",
               "  <V name=\"stereoLink\" value=\"no\"/>", "  <V name=\"makeup\" value=\"3\"/>",
               "  <V name=\"executionOrder\" value=\"2\"/>", "  <V name=\"outLevel\" value=\"0.5\"/>",
               "</FXCompressor>"});
    const std::string distortionIn =
        Lines({"<FXDistortion version=\"0.60\">", "  <V name=\"type\" value=\"transistor\"/>",
               "  <V name=\"executionOrder\" value=\"5\"/>", "  <V name=\"bypass\" value=\"yes\"/>", "</FXDistortion>"});
    const std::string distortion = InsertOpen("FXDistortion", "0.60", "yes", 5, "1") +
                                   Lines({"  <V name=\"drive\" value=\"0.25\"/>", "  <V name=\"damping\" value=\"0\"/>",
                                          "  <V name=\"type\" value=\"transistor\"/>", "</FXDistortion>"});
    const std::string lofiIn =
        Lines({"<FXLoFi version=\"0.60\">", "  <V name=\"bits\" value=\"8\"/>", "  <V name=\"noiseColor\" value=\"0.5\"/>",
               "  <V name=\"executionOrder\" value=\"3\"/>", "</FXLoFi>"});
    const std::string lofi = InsertOpen("FXLoFi", "0.60", "no", 3, "1") +
                             Lines({"  <V name=\"bits\" value=\"8\"/>", "  <V name=\"downSample\" value=\"0\"/>",
                                    "  <V name=\"noiseLevel\" value=\"0\"/>", "  <V name=\"noiseColor\" value=\"0.5\"/>",
                                    "</FXLoFi>"});
    const std::string shaperIn = Lines({"<FXShaper version=\"0.60\">", "  <V name=\"shape\" value=\"-0.25\"/>",
                                        "  <V name=\"executionOrder\" value=\"6\"/>", "</FXShaper>"});
    const std::string shaper =
        InsertOpen("FXShaper", "0.60", "no", 6, "1") + Lines({"  <V name=\"shape\" value=\"-0.25\"/>", "</FXShaper>"});
    // Spread 0.75 of a 0.60 element means 0.5 on today's -1..1 scale.
    const std::string stereoIn = Lines({"<FXStereo version=\"0.60\">", "  <V name=\"spread\" value=\"0.75\"/>",
                                        "  <V name=\"executionOrder\" value=\"7\"/>", "</FXStereo>"});
    const std::string stereo =
        InsertOpen("FXStereo", "0.70", "no", 7, "1") + Lines({"  <V name=\"spread\" value=\"0.5\"/>", "</FXStereo>"});
    const std::string inverterIn =
        Lines({"<FXInverter version=\"0.60\">", "  <V name=\"phase\" value=\"yes\"/>",
               "  <V name=\"executionOrder\" value=\"4\"/>", "</FXInverter>"});
    const std::string inverter = InsertOpen("FXInverter", "0.60", "no", 4, "1") +
                                 Lines({"  <V name=\"phase\" value=\"yes\"/>", "  <V name=\"panorama\" value=\"no\"/>",
                                        "</FXInverter>"});
    struct Row
    {
        const char* tag;
        std::string input;
        std::string canonical;
        bool insertBefore; // the inverter has no form in the baseline: it goes before the lo-fi
    };
    const Row rows[] = {
        {"FXCompressor", compressorIn, compressor, false}, {"FXDistortion", distortionIn, distortion, false},
        {"FXLoFi", lofiIn, lofi, false},                   {"FXShaper", shaperIn, shaper, false},
        {"FXStereo", stereoIn, stereo, false},             {"FXInverter", inverterIn, inverter, true},
    };
    for (ElementScope scope : {ElementScope::Program, ElementScope::Group}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.tag) + (scope == ElementScope::Program ? " in the program" : " in the group"));
            ElementRoundTrip trip;
            const auto result = row.insertBefore ? trip.Run(scope, "FXLoFi", row.input, true, scope, row.tag)
                                                 : trip.Run(scope, row.tag, row.input);
            EXPECT_EQ(result.readResult, 0);
            EXPECT_EQ(result.canonical, row.canonical);
            EXPECT_TRUE(result.fixedPoint);
        }
    }
}

// Group inserts up to 0.50 described the instrument's insert; the instrument then renumbers
// them in its old fixed sequence. A 0.60 inverter in a group stays there with its own order.
TEST(EffectElementsTest, OldGroupInsertsLandInTheInstrumentAndAreRenumbered)
{
    ElementRoundTrip trip;
    const std::string old = Lines({"<FXCompressor version=\"0.50\">", "  <V name=\"executionOrder\" value=\"5\"/>",
                                   "  <V name=\"model\" value=\"enhanced\"/>", "</FXCompressor>"});
    const std::string inverter = Lines({"<FXInverter version=\"0.60\">", "  <V name=\"executionOrder\" value=\"6\"/>",
                                        "  <V name=\"panorama\" value=\"yes\"/>", "</FXInverter>"});
    const auto group = trip.Run(ElementScope::Group, "FXCompressor", old + inverter);
    EXPECT_EQ(group.readResult, 0);
    EXPECT_EQ(group.canonical, "<FXCompressor version=\"0.60\"/>\n");
    EXPECT_TRUE(group.fixedPoint);
    const Instrument& instrument = *trip.LoadedInstrument();
    EXPECT_EQ(instrument.compressor.executionOrder, 1);
    EXPECT_EQ(instrument.compressor.model, 1);
    EXPECT_EQ(instrument.inverter.executionOrder, 0);
    const Group& loaded = *instrument.groups[0];
    EXPECT_EQ(loaded.inverter.executionOrder, 6);
    EXPECT_EQ(loaded.inverter.panorama, 1);
    EXPECT_EQ(loaded.compressor.executionOrder, 0);

    // Written back as the instrument's own, at 0.60: the next read does not renumber it again.
    const std::string program = ElementRoundTrip::Extract(group.program, ElementScope::Program, "FXCompressor");
    EXPECT_NE(program.find("<FXCompressor version=\"0.60\">"), std::string::npos);
    EXPECT_NE(program.find("<V name=\"executionOrder\" value=\"1\"/>"), std::string::npos);
    const std::string groupInverter = ElementRoundTrip::Extract(group.program, ElementScope::Group, "FXInverter");
    EXPECT_NE(groupInverter.find("<V name=\"executionOrder\" value=\"6\"/>"), std::string::npos);
}

// A loaded send keeps its record and gets its processor.
TEST(EffectElementsTest, SendsSurviveTheLoadWithTheirProcessors)
{
    ElementRoundTrip trip;
    const std::string reverb = Lines({"<FXReverb version=\"0.50\">", "  <V name=\"bypass\" value=\"yes\"/>", "</FXReverb>"});
    const auto result = trip.Run(ElementScope::Program, "FXReverb", reverb);
    EXPECT_EQ(result.readResult, 0);
    const Instrument& instrument = *trip.LoadedInstrument();
    EXPECT_EQ(instrument.reverb.present, 1);
    EXPECT_EQ(instrument.reverb.bypass, 1);
    EXPECT_TRUE(instrument.sendSlots[4].IsAllocated());
    EXPECT_FALSE(instrument.sendSlots[0].IsAllocated());
    EXPECT_EQ(instrument.delay.present, 0);
}

} // namespace
} // namespace notara::test
