#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>
#include <cstdlib>
#include <memory>
#include <string>

#include "importers/dls/DlsReader.h"
#include "tests/common/GigTestWriter.h"
#include "tests/common/TempDir.h"
#include "tests/importers/CommandOutput.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

// Files written by libgig, read by our reader and compared with libgig's own dumps.

namespace {

std::vector<int32_t> Ramp(size_t count, int32_t step)
{
    std::vector<int32_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int32_t(i % 200) * step - 100 * step;
    return samples;
}

// A key-switch instrument whose regions also split by mod wheel and velocity, a release-trigger
// region, and a layered one; 16/24-bit mono and stereo waves with loops.
GigTestContent KeySwitchContent()
{
    GigTestContent content;
    content.waves = {
        {"Mono16", 1, 16, 44100, Ramp(1000, 7), 60, 100, 400},
        {"Stereo16", 2, 16, 48000, Ramp(1200, 11), 62, 0, 0},
        {"Mono24", 1, 24, 44100, Ramp(900, 3001), 64, 10, 500},
        {"Stereo24", 2, 24, 96000, Ramp(800, 1234), 67, 20, 300},
    };
    GigTestDimensionRegion a;
    a.wave = 0;
    a.attack = 0.25;
    a.release = 1.5;
    a.sustain = 700;
    a.lfo1Frequency = 3.0;
    a.filterEnabled = true;
    a.filterType = 2;
    a.cutoff = 90;
    a.resonance = 30;
    a.velocityCurve = 1;
    a.velocityDepth = 3;
    a.pan = -20;
    GigTestDimensionRegion b = a;
    b.wave = 1;
    b.filterType = 1;
    b.pan = 40;
    b.sustain = 250;
    GigTestDimensionRegion c = a;
    c.wave = 2;
    c.filterType = 3;
    c.pan = 63;
    GigTestDimensionRegion d = a;
    d.wave = 3;
    d.filterEnabled = false;
    d.filterType = 0;
    d.pan = -64;

    GigTestInstrument keySwitch{"Switched", {}};
    keySwitch.regions.push_back({0, 47, {{0x85, 1}, {0x01, 1}, {0x82, 1}}, {a, b, c, d}});
    keySwitch.regions.push_back({48, 95, {{0x84, 1}}, {b, c}});
    keySwitch.regions.push_back({96, 127, {{0x81, 2}}, {c, d, a, b}});
    GigTestInstrument plain{"Plain", {}};
    plain.regions.push_back({0, 127, {}, {d}});
    content.instruments = {keySwitch, plain};
    return content;
}

class GigWrittenFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"gigdump", "dlsdump", "rifftree"})
            if (CommandOutput(std::string("command -v ") + tool).empty())
                GTEST_FAIL() << tool << " (gigtools) is not installed";
    }
    std::string Tree(const std::string& file) { return CommandOutput("rifftree -s " + file); }

    TempDir dir;
};

// Dimension type names as gigdump prints them.
uint32_t DimensionType(const std::string& name)
{
    const std::map<std::string, uint32_t> types = {
        {"KEYBOARD", 0x85}, {"MODWHEEL", 0x01}, {"VELOCITY", 0x82},
        {"RELEASETRIGGER", 0x84}, {"LAYER", 0x81}};
    const auto found = types.find(name);
    return found == types.end() ? 0 : found->second;
}

std::vector<long> Values(const std::string& dump, const std::string& key)
{
    std::vector<long> values;
    for (size_t at = dump.find(key + "="); at != std::string::npos; at = dump.find(key + "=", at + 1))
        values.push_back(std::strtol(dump.c_str() + at + key.size() + 1, nullptr, 10));
    return values;
}

TEST_F(GigWrittenFiles, KeySwitchAndControllerDimensionsAgreeWithGigdump)
{
    const GigTestContent content = KeySwitchContent();
    const std::string file = dir.File("switch.gig");
    ASSERT_TRUE(WriteGigTestFile(file, content));
    DlsReader reader;
    ASSERT_EQ(reader.Parse(HostPath(file)), kDlsParsed) << Tree(file);
    const DlsCollection& model = *reader.GetCollection();
    const std::string dump = CommandOutput("gigdump " + file);

    // Dimensions in gigdump's order: instruments, regions, the used definitions.
    std::vector<std::tuple<uint32_t, long, long>> dumped;
    for (size_t at = dump.find("Dimension["); at != std::string::npos; at = dump.find("Dimension[", at + 1)) {
        const size_t type = dump.find("Type=", at) + 5;
        const std::string name = dump.substr(type, dump.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", type) - type);
        const long bits = std::strtol(dump.c_str() + dump.find("Bits=", at) + 5, nullptr, 10);
        const long zones = std::strtol(dump.c_str() + dump.find("Zones=", at) + 6, nullptr, 10);
        dumped.emplace_back(DimensionType(name), bits, zones);
    }
    std::vector<std::tuple<uint32_t, long, long>> ours;
    std::vector<long> pans, filterTypes, filterOn;
    for (const DlsInstrument& instrument : *model.instruments)
        for (const DlsRegion& region : *instrument.regions) {
            ASSERT_TRUE(region.dimensionLinks && region.dimensionRegions) << Tree(file);
            for (const GigaDimension& d : region.dimensionLinks->dimensions)
                if (d.type != 0)
                    ours.emplace_back(d.type, long(d.bits), 1L << d.bits);
            for (uint32_t i = 0; i < region.dimensionLinks->dimensionRegionCount; ++i) {
                const GigaDimensionRegion& cell = (*region.dimensionRegions)[i];
                ASSERT_TRUE(cell.sample && cell.articulation);
                pans.push_back(cell.sample->pan > 63 ? 63 - cell.sample->pan : cell.sample->pan);
                filterTypes.push_back(cell.articulation->filter.type);
                filterOn.push_back(cell.articulation->filter.enabled);
            }
        }
    EXPECT_EQ(ours, dumped) << dump;
    EXPECT_EQ(ours.size(), 5u);
    EXPECT_EQ(pans, Values(dump, "Pan")) << dump;
    EXPECT_EQ(filterTypes, Values(dump, "VCFType"));
    EXPECT_EQ(filterOn, Values(dump, "VCFEnabled"));
    EXPECT_EQ(pans.size(), 15u);

    // The waves as written: names, formats, unity notes, loops and frames.
    ASSERT_EQ(model.waves->size(), content.waves.size());
    for (size_t w = 0; w < content.waves.size(); ++w) {
        const GigTestWave& written = content.waves[w];
        const DlsWave& wave = (*model.waves)[w];
        EXPECT_STREQ(wave.name.GetText(), written.name.c_str()) << w;
        EXPECT_EQ(wave.channels, written.channels) << w;
        EXPECT_EQ(wave.bitsPerSample, written.bits) << w;
        EXPECT_EQ(wave.sampleRate, written.rate) << w;
        EXPECT_EQ(wave.unityNote, written.unityNote) << w;
        EXPECT_EQ(reader.GetWaveFrameCount(int32_t(w)), written.samples.size() / written.channels) << w;
        if (written.loopLength > 0) {
            ASSERT_FALSE(wave.loops.empty()) << w;
            EXPECT_EQ(wave.loops[0].start, written.loopStart) << w;
            EXPECT_EQ(wave.loops[0].end, written.loopStart + written.loopLength - 1) << w;
        }
    }
}

// dlsdump reads the same file as a DLS collection: instruments, regions, key ranges, wave formats.
TEST_F(GigWrittenFiles, InstrumentsRegionsAndWaveFormatsAgreeWithDlsdump)
{
    const std::string file = dir.File("switch.gig");
    ASSERT_TRUE(WriteGigTestFile(file, KeySwitchContent()));
    DlsReader reader;
    ASSERT_EQ(reader.Parse(HostPath(file)), kDlsParsed) << Tree(file);
    const DlsCollection& model = *reader.GetCollection();
    const std::string dump = CommandOutput("dlsdump " + file);

    std::ostringstream ours;
    for (const DlsWave& wave : *model.waves)
        ours << "wave " << wave.name.GetText() << ' ' << wave.sampleRate << ' ' << wave.channels << '\n';
    for (const DlsInstrument& instrument : *model.instruments) {
        ours << "instrument " << instrument.name.GetText() << '\n';
        for (const DlsRegion& region : *instrument.regions) {
            const DlsWave& wave = (*model.waves)[region.link->tableIndex];
            ours << "region " << wave.name.GetText() << ' ' << region.keyLow << '-' << region.keyHigh
                 << ' ' << region.velocityLow << '-' << region.velocityHigh << '\n';
        }
    }
    std::ostringstream dumped;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(' '));
        const size_t open = line.find('"');
        const size_t close = line.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        // The text after a key, up to the next comma.
        const auto field = [&](const char* key) {
            const size_t at = line.find(key) + std::strlen(key);
            return line.substr(at, line.find(',', at) - at);
        };
        if (line.rfind("Sample ", 0) == 0 && line.find(" Channels") != std::string::npos)
            dumped << "wave " << name << ' ' << std::strtol(line.c_str() + close + 3, nullptr, 10) << ' '
                   << line.substr(line.rfind(", ") + 2, line.find(" Channels") - line.rfind(", ") - 2) << '\n';
        else if (line.rfind("Instrument ", 0) == 0)
            dumped << "instrument " << name << '\n';
        else if (line.rfind("Region ", 0) == 0)
            dumped << "region " << name << ' ' << field("KeyRange=") << ' ' << field("VelocityRange=") << '\n';
    }
    EXPECT_EQ(ours.str(), dumped.str()) << dump;
}

// libgig's plain DLS writer puts the collection INFO list, "vers" and "colh" after the wave pool,
// so the file lacks the fixed prefix this reader requires.
TEST_F(GigWrittenFiles, PlainDlsFileWithoutTheFixedPrefixIsRefused)
{
    const std::string file = dir.File("plain.dls");
    ASSERT_TRUE(WriteDlsTestFile(file, KeySwitchContent()));
    ASSERT_NE(CommandOutput("dlsdump " + file).find("\"Switched\""), std::string::npos);
    DlsReader reader;
    EXPECT_EQ(reader.Parse(HostPath(file)), kDlsNotGiga) << Tree(file);
}

}  // namespace
