#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "importers/Importers.h"
#include "tests/common/MappedTempDir.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

Sf2TestSample Named(const std::string& name, int32_t frames = 400)
{
    Sf2TestSample sample;
    sample.name = name;
    sample.frames = RampFrames(frames);
    return sample;
}

Sf2TestBank TwoSampleBank()
{
    Sf2TestBank bank = SimpleBank({Named("Left"), Named("Right", 300)});
    bank.samples[1].rootKey = 72;
    bank.samples[1].correction = -21;
    bank.samples[1].rate = 22050;
    return bank;
}

class Sf2Reader : public ::testing::Test, public Sf2Files
{
};

// ---- the writer against outside tools ----

TEST_F(Sf2Reader, WrittenBankIsWhatOutsideToolsRead)
{
    if (!HaveTool("sf2dump") || !HaveTool("fluidsynth") || !HaveTool("sox"))
        GTEST_SKIP() << "sf2dump, fluidsynth or sox missing";
    Sf2TestBank bank = SimpleBank({Named("Sine A4", 0)});
    bank.samples[0].frames = SineFrames(44100, 440.0, 44100.0);
    bank.samples[0].rootKey = 69;
    bank.samples[0].correction = -21;
    // The render plays program 0 of bank 0; the second preset shows the written numbers.
    bank.presets.push_back(bank.presets[0]);
    bank.presets[1].name = "Sine Preset";
    bank.presets[1].preset = 5;
    bank.presets[1].bank = 1;
    bank.instruments[0].name = "Sine Instrument";
    const ContentPath path = Write(bank);
    (void)path;

    const std::string dump = RunShell("sf2dump '" + dir.File("bank.sf2") + "' 2>&1");
    EXPECT_NE(dump.find("Sine Preset (Preset: 5, Bank: 1, Preset bag: 1)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Sine Instrument (Instrument bag: 0)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Sine A4 (Depth: 16, SampleRate: 44100, Pitch: 69, Pitch Correction: 235"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Start: 0, End: 44100, Start Loop: 8, End Loop: 44092"), std::string::npos) << dump;

    ASSERT_TRUE(WriteNoteSmf(dir.File("note.mid"), 69, 100, 1.0));
    int status = -1;
    RunShell("cd '" + dir.Path().string() + "' && fluidsynth -ni -R 0 -C 0 -g 1 -r 44100 -F out.wav bank.sf2 note.mid >/dev/null 2>&1",
             &status);
    ASSERT_EQ(status, 0);
    const std::string stat = RunShell("sox '" + dir.File("out.wav") + "' -n stat 2>&1");
    const size_t at = stat.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    double rms = 0.0;
    ASSERT_EQ(std::sscanf(stat.c_str() + at, "RMS amplitude: %lf", &rms), 1) << stat;
    EXPECT_GT(rms, 0.01);
}

// ---- the reader against sf2dump on an installed bank ----

struct DumpedSample
{
    std::string name;
    uint32_t rate, key, correction, start, end, loopStart, loopEnd;
};

TEST_F(Sf2Reader, InstalledBankMatchesSf2dump)
{
    const std::string bankFile = InstalledTimGm6mb();
    if (bankFile.empty() || !HaveTool("sf2dump"))
        GTEST_SKIP() << "timgm6mb-soundfont or sf2dump missing";
    const std::string dump = RunShell("sf2dump '" + bankFile + "' 2>/dev/null");

    // Each sample takes two lines: "\tNAME (Depth: 16, SampleRate: R, Pitch: K, Pitch Correction: C"
    // and "\t\tStart: S, End: E, Start Loop: LS, End Loop: LE"; a preset one line:
    // "\tNAME (Preset: P, Bank: B, Preset bag: G)". Names may hold spaces and brackets.
    std::vector<DumpedSample> samples;
    struct DumpedPreset
    {
        std::string name;
        uint32_t preset, bank, bag;
    };
    std::vector<DumpedPreset> presets;
    std::istringstream lines(dump);
    std::string line, previous;
    while (std::getline(lines, line)) {
        const size_t depth = line.rfind(" (Depth: 16, SampleRate: ");
        const size_t preset = line.rfind(" (Preset: ");
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (line.size() > 1 && line[0] == '\t' && line[1] != '\t' && depth != std::string::npos &&
            std::sscanf(line.c_str() + depth, " (Depth: 16, SampleRate: %u, Pitch: %u, Pitch Correction: %u",
                        &a, &b, &c) == 3) {
            DumpedSample sample{line.substr(1, depth - 1), a, b, c, 0, 0, 0, 0};
            std::string next;
            if (std::getline(lines, next) &&
                std::sscanf(next.c_str(), "\t\tStart: %u, End: %u, Start Loop: %u, End Loop: %u",
                            &sample.start, &sample.end, &sample.loopStart, &sample.loopEnd) == 4)
                samples.push_back(sample);
        } else if (line.size() > 1 && line[0] == '\t' && line[1] != '\t' && preset != std::string::npos &&
                   std::sscanf(line.c_str() + preset, " (Preset: %u, Bank: %u, Preset bag: %u)", &a, &b, &d) == 3) {
            presets.push_back({line.substr(1, preset - 1), a, b, d});
        }
    }
    ASSERT_GT(samples.size(), 100u);
    ASSERT_GT(presets.size(), 100u);

    TSf2Importer reader;
    ASSERT_TRUE(reader.ReadSf2SampleHeaders(HostPath(bankFile)));
    const auto headers = reader.SampleHeaders();
    ASSERT_EQ(headers.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sf2SampleHeader& h = headers[i];
        const DumpedSample& d = samples[i];
        EXPECT_EQ(std::string(h.name), d.name) << i;
        EXPECT_EQ(h.sampleRate, d.rate) << d.name;
        EXPECT_EQ(h.rootKey, d.key) << d.name;
        EXPECT_EQ(uint8_t(h.pitchCorrection), d.correction) << d.name;
        EXPECT_EQ(h.start, d.start) << d.name;
        EXPECT_EQ(h.end, d.end) << d.name;
        EXPECT_EQ(h.loopStart, d.loopStart) << d.name;
        EXPECT_EQ(h.loopEnd, d.loopEnd) << d.name;
    }
    ASSERT_EQ(size_t(reader.PresetCount()), presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        const Sf2PresetHeader& p = reader.Preset(int32_t(i));
        EXPECT_EQ(std::string(p.name), presets[i].name);
        EXPECT_EQ(p.preset, presets[i].preset) << p.name;
        EXPECT_EQ(p.bank, presets[i].bank) << p.name;
        EXPECT_EQ(p.presetBagIndex, presets[i].bag) << p.name;
    }

    // Links and types, against python's struct over the shdr chunk.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "i=d.find(b'shdr')\n"
        "n=struct.unpack('<I',d[i+4:i+8])[0]//46\n"
        "for k in range(n-1):\n"
        "    r=d[i+8+46*k:i+8+46*k+46]\n"
        "    print(*struct.unpack('<HH',r[42:46]))\n";
    const std::string out = RunShell(Python3() + " -c \"" + script + "\" '" + bankFile + "'");
    std::istringstream links(out);
    size_t index = 0;
    uint32_t link = 0, type = 0;
    while (links >> link >> type && index < headers.size()) {
        EXPECT_EQ(headers[index].sampleLink, link) << index;
        EXPECT_EQ(headers[index].sampleType, type) << index;
        ++index;
    }
    EXPECT_EQ(index, headers.size());
}

// ---- indexing rules ----

TEST_F(Sf2Reader, IndexingCases)
{
    // Same path twice: indexed once; a path differing in case is another file.
    {
        const ContentPath path = Write(TwoSampleBank(), "case.sf2");
        Write(TwoSampleBank(), "CASE.sf2");
        TSf2Importer reader;
        ASSERT_TRUE(reader.ReadSf2SampleHeaders(path));
        ASSERT_TRUE(reader.ReadSf2SampleHeaders(path));
        EXPECT_EQ(reader.IndexCount(), 1);
        ASSERT_TRUE(reader.OpenFile(HostPath(dir.File("CASE.sf2"))));
        EXPECT_EQ(reader.IndexCount(), 2);
    }
    // A changed file is indexed again and gives its new headers.
    {
        const ContentPath path = Write(TwoSampleBank(), "changing.sf2");
        TSf2Importer reader;
        ASSERT_TRUE(reader.ReadSf2SampleHeaders(path));
        ASSERT_EQ(reader.SampleHeaders().size(), 2u);
        Sf2TestBank grown = TwoSampleBank();
        grown.samples.push_back(Named("Third", 1000));
        Write(grown, "changing.sf2");
        ASSERT_TRUE(reader.ReadSf2SampleHeaders(path));
        EXPECT_EQ(reader.IndexCount(), 2);
        ASSERT_EQ(reader.SampleHeaders().size(), 3u);
        EXPECT_STREQ(reader.SampleHeaders()[2].name, "Third");
    }

    struct Case
    {
        const char* what;
        std::function<void(Sf2TestBank&)> change;
        bool indexed;
        size_t headers;
        int32_t presets;
    };
    const Case cases[] = {
        {"plain", [](Sf2TestBank&) {}, true, 2, 1},
        {"ifil major 1", [](Sf2TestBank& b) { b.ifilMajor = 1; }, false, 0, 0},
        {"no inst", [](Sf2TestBank& b) { b.dropped.insert("inst"); }, false, 0, 0},
        {"no modulator lists", [](Sf2TestBank& b) { b.modulatorLists = false; }, true, 2, 1},
        {"unusual order",
         [](Sf2TestBank& b) { b.pdtaOrder = {"shdr", "igen", "imod", "ibag", "inst", "pgen", "pmod", "pbag", "phdr"}; },
         true, 2, 1},
        {"phdr of 100 bytes",
         [](Sf2TestBank& b) {
             // Last in its list, so that the shorter stored size hides no other chunk.
             b.pdtaOrder = {"pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr", "phdr"};
             b.storedSizes["phdr"] = 100;
             b.presets.push_back(b.presets[0]);
         },
         true, 2, 1},
        // Only the terminal record ends the list: an empty sample is a header like any other.
        {"a record of start and end 0", [](Sf2TestBank& b) { b.SetField("shdr", 46, 0, 20, 0, 8); }, true, 2, 1},
        {"no terminal record: the chunk ends the list", [](Sf2TestBank& b) { b.terminalSampleHeader = false; },
         true, 2, 1},
    };
    for (const Case& c : cases) {
        Sf2TestBank bank = TwoSampleBank();
        c.change(bank);
        const ContentPath path = Write(bank, "table.sf2");
        TSf2Importer reader;
        EXPECT_EQ(reader.ReadSf2SampleHeaders(path), c.indexed) << c.what;
        EXPECT_EQ(reader.IsIndexed(), c.indexed) << c.what;
        EXPECT_EQ(reader.SampleHeaders().size(), c.headers) << c.what;
        EXPECT_EQ(reader.PresetCount(), c.presets) << c.what;
    }
}

TEST_F(Sf2Reader, TwentyCharacterNamesAndPresetRanges)
{
    Sf2TestBank bank = TwoSampleBank();
    bank.samples[0].name = "ABCDEFGHIJKLMNOPQRST";
    bank.presets[0].name = "abcdefghijklmnopqrst";
    bank.presets.push_back(bank.presets[0]);
    bank.presets[1].name = "Second";
    TSf2Importer reader;
    ASSERT_TRUE(reader.ReadSf2SampleHeaders(Write(bank)));
    EXPECT_STREQ(reader.SampleHeaders()[0].name, "ABCDEFGHIJKLMNOPQRST");
    ASSERT_EQ(reader.PresetCount(), 2);
    EXPECT_STREQ(reader.Preset(0).name, "abcdefghijklmnopqrst");
    // Each preset's bags run to the next record, the terminal one for the last.
    EXPECT_EQ(reader.Preset(0).presetBagIndex, 0);
    EXPECT_EQ(reader.PresetBagEnd(0), 1);
    EXPECT_EQ(reader.PresetBagEnd(1), 2);
    EXPECT_EQ(reader.PresetBagCount(), 3);
    EXPECT_EQ(reader.InstrumentCount(), 2);
    EXPECT_EQ(reader.SmplFrames(), 400 + 46 + 300 + 46);
}

// ---- damaged banks ----

TEST_F(Sf2Reader, DamagedBanksIndexNothing)
{
    uint32_t smplAt = 0, smplSize = 0, pdtaAt = 0, pdtaSize = 0, shdrAt = 0, shdrSize = 0;
    ASSERT_TRUE(FindSf2Chunk(TwoSampleBank(), "smpl", smplAt, smplSize));
    ASSERT_TRUE(FindSf2Chunk(TwoSampleBank(), "pdta", pdtaAt, pdtaSize));
    ASSERT_TRUE(FindSf2Chunk(TwoSampleBank(), "shdr", shdrAt, shdrSize));
    struct Case
    {
        const char* what;
        std::function<void(Sf2TestBank&)> change;
    };
    const Case cases[] = {
        {"cut inside smpl", [&](Sf2TestBank& b) { b.cutAt = smplAt + 100; }},
        {"cut inside pdta", [&](Sf2TestBank& b) { b.cutAt = pdtaAt + 20; }},
        {"cut inside shdr", [&](Sf2TestBank& b) { b.cutAt = shdrAt + 50; }},
        {"form other than sfbk", [](Sf2TestBank& b) { b.formType = "sfbx"; }},
        {"sub-chunk past its parent", [&](Sf2TestBank& b) { b.storedSizes["smpl"] = smplSize + 1000; }},
        {"list past the file", [&](Sf2TestBank& b) { b.storedSizes["pdta"] = pdtaSize + 5000; }},
        {"chunk size of 2^31", [](Sf2TestBank& b) { b.storedSizes["phdr"] = 0x80000000u; }},
        {"ifil of 2 bytes", [](Sf2TestBank& b) { b.storedSizes["ifil"] = 2; }},
        {"phdr of one record",
         [](Sf2TestBank& b) {
             b.pdtaOrder = {"pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr", "phdr"};
             b.storedSizes["phdr"] = 38;
         }},
        {"no smpl", [](Sf2TestBank& b) { b.dropped.insert("smpl"); }},
    };
    for (const Case& c : cases) {
        Sf2TestBank bank = TwoSampleBank();
        c.change(bank);
        TSf2Importer reader;
        EXPECT_FALSE(reader.ReadSf2SampleHeaders(Write(bank, "damaged.sf2"))) << c.what;
        EXPECT_FALSE(reader.IsIndexed()) << c.what;
        EXPECT_TRUE(reader.SampleHeaders().empty()) << c.what;
        EXPECT_EQ(reader.PresetCount(), 0) << c.what;
        // The same reader indexes a good bank afterwards.
        EXPECT_TRUE(reader.ReadSf2SampleHeaders(Write(TwoSampleBank(), "good.sf2"))) << c.what;
    }
}

} // namespace
