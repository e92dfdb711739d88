#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>

#include "importers/dls/DlsReader.h"
#include "tests/common/GigaTestFile.h"
#include "tests/common/TempDir.h"
#include "tests/importers/CommandOutput.h"
#include "tests/importers/GigaFixture.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

class DlsReaderTest : public ::testing::Test
{
protected:
    ContentPath Put(const std::string& bytes, const std::string& name = "test.gig")
    {
        WriteFileBytes(dir.File(name), bytes);
        return HostPath(dir.File(name));
    }
    // Parses with a fresh reader; the reader stays for inspection.
    int32_t ParseBytes(const std::string& bytes)
    {
        reader = std::make_unique<DlsReader>();
        return reader->Parse(Put(bytes));
    }
public:
    const DlsCollection& Model() const { return *reader->GetCollection(); }
    const DlsInstrument& Instrument(size_t i) const { return (*Model().instruments)[i]; }
    const DlsRegion& Region(size_t i, size_t r) const { return (*Instrument(i).regions)[r]; }
    const DlsWave& Wave(size_t i) const { return (*Model().waves)[i]; }

    TempDir dir;
    std::unique_ptr<DlsReader> reader;
};

TEST_F(DlsReaderTest, ReadsInstrumentsRegionsDimensionsAndWaves)
{
    GigaFixture fixture;
    ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed);
    EXPECT_TRUE(reader->IsParsed());
    const DlsCollection& model = Model();
    EXPECT_STREQ(model.info[10].GetText(), "Test collection");
    EXPECT_STREQ(model.info[13].GetText(), "tests");
    ASSERT_EQ(model.instruments->size(), 1u);
    const DlsInstrument& piano = Instrument(0);
    EXPECT_STREQ(piano.name.GetText(), "Piano");
    EXPECT_EQ(piano.regionCount, 2u);
    EXPECT_EQ(piano.bank, 0x80000001u);
    EXPECT_EQ(piano.program, 5u);
    ASSERT_TRUE(piano.articulation);
    EXPECT_EQ(piano.articulation->dimensionKeyLow, 36);
    EXPECT_EQ(piano.articulation->dimensionKeyHigh, 96);

    const DlsRegion& plain = Region(0, 0);
    EXPECT_EQ(plain.keyHigh, 47u);
    ASSERT_TRUE(plain.sample && plain.loop && plain.link);
    EXPECT_EQ(plain.sample->unityNote, 48u);
    EXPECT_EQ(plain.sample->fineTune, 65536u - 5);
    EXPECT_EQ(plain.loop->start, 10u);
    EXPECT_EQ(plain.loop->length, 100u);
    EXPECT_FALSE(plain.dimensionLinks);

    const DlsRegion& split = Region(0, 1);
    ASSERT_TRUE(split.dimensionLinks);
    const GigaDimensionLinks& links = *split.dimensionLinks;
    EXPECT_EQ(links.dimensionRegionCount, 2u);
    EXPECT_EQ(links.waveIndices, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(links.dimensions[0].type, 0x82u);
    EXPECT_EQ(links.dimensions[0].bits, 1u);
    EXPECT_EQ(links.dimensions[0].slot, 1);
    EXPECT_EQ(links.dimensions[1].slot, -1);
    // An empty definition keeps only its start bit.
    EXPECT_EQ(links.dimensions[1].type, 0u);
    EXPECT_EQ(links.dimensions[1].startBit, 7);
    EXPECT_STREQ(links.dimensions[0].name.GetText(), "Vel");
    EXPECT_STREQ(links.dimensions[0].zoneNames[0].GetText(), "soft");
    EXPECT_STREQ(links.dimensions[0].zoneNames[1].GetText(), "loud");
    ASSERT_TRUE(split.dimensionRegions);
    ASSERT_EQ(split.dimensionRegions->size(), 2u);
    EXPECT_EQ(split.currentDimensionRegion, 2);

    const GigaDimensionRegion& soft = (*split.dimensionRegions)[0];
    ASSERT_TRUE(soft.sample && soft.articulation);
    EXPECT_EQ(soft.sample->unityNote, 60u);
    EXPECT_EQ(soft.sample->pan, -16);
    const GigaArticulation& a = *soft.articulation;
    EXPECT_EQ(a.envelopes[0].attack, 0x0A000000);
    EXPECT_EQ(a.envelopes[0].sustain, 50);
    EXPECT_EQ(a.envelopes[0].decay2, 0x7FFFFFFF);
    EXPECT_EQ(a.envelopes[0].infiniteSustain, 1);
    EXPECT_EQ(a.envelopes[2].depth, 564);
    EXPECT_EQ(a.velocity.curve, 1);  // byte 7: linear, depth 2
    EXPECT_EQ(a.velocity.depth, 2);
    EXPECT_EQ(a.filter.type, 2);     // byte 6: high pass
    EXPECT_EQ(a.filter.enabled, 1);
    EXPECT_EQ(a.filter.cutoff, 100);
    EXPECT_EQ(a.filter.resonance, 20);
    EXPECT_EQ(a.velocityUpperLimit, 64);
    const GigaDimensionRegion& loud = (*split.dimensionRegions)[1];
    ASSERT_TRUE(loud.loop);
    EXPECT_EQ(loud.loop->start, 5u);
    EXPECT_EQ(loud.articulation->filter.type, 1);

    EXPECT_EQ(model.groupCount, 2u);
    ASSERT_TRUE(model.groupNames);
    ASSERT_EQ(model.groupNames->names.size(), 2u);
    EXPECT_STREQ(model.groupNames->names[1].GetText(), "Pads");

    EXPECT_EQ(model.currentWave, 2);
    EXPECT_STREQ(Wave(0).name.GetText(), "Mono");
    EXPECT_EQ(Wave(0).channels, 1u);
    EXPECT_EQ(Wave(0).dataSize, 20000u);
    EXPECT_EQ(Wave(0).unityNote, 60u);
    EXPECT_EQ(Wave(0).loopCount, 1u);
    EXPECT_EQ(Wave(1).bitsPerSample, 24u);
    EXPECT_EQ(Wave(1).groupIndex, 1u);
    EXPECT_FALSE(Wave(1).compressed);
    EXPECT_TRUE(Wave(2).compressed);
}


// A wave list with the format fields given as stored.
std::string RawWave(uint16_t channels, uint16_t blockAlign, uint16_t bits, const std::string& data,
                    bool compressed = false, const std::string& smpl = SmplChunk(60, 1, 0, 0))
{
    std::string content = RiffChunk("fmt ", Le16(1) + Le16(channels) + Le32(44100) + Le32(0) +
                                                Le16(blockAlign) + Le16(bits));
    if (compressed)
        content += RiffChunk("ewav", std::string(12, '\0'));
    return RiffList("wave", content + RiffChunk("data", data) + smpl + InfoList({{"INAM", "W"}}));
}

TEST_F(DlsReaderTest, FilesWithoutTheFixedPrefixAreRefused)
{
    const std::string good = GigaFixture().File();
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"11 bytes", good.substr(0, 11)},
        {"wrong first id", "RIFX" + good.substr(4)},
        {"wrong form type", good.substr(0, 8) + "DLS2" + good.substr(12)},
        {"no INFO list", good.substr(0, 12) + RiffChunk("vers", std::string(8, '\0'))},
        {"a chunk between the INFO list and vers",
         GigaFile(1, "").insert(GigaFile(1, "").find("vers"), RiffChunk("JUNK", "x"))},
        {"short read inside colh", GigaFile(1, "").substr(0, GigaFile(1, "").find("colh") + 10)},
        {"no dlid", [] {
             std::string f = GigaFile(1, "");
             f.replace(f.size() - 24, 4, "dlix");
             return f;
         }()},
        // A DLS file whose collection header follows the wave pool.
        {"collection header after the pool", "RIFF" + Le32(40) + "DLS " + RiffList("wvpl", "") +
                                                 RiffChunk("colh", Le32(0))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBytes(c.bytes), kDlsNotGiga) << c.what;
        EXPECT_FALSE(reader->IsParsed()) << c.what;
    }
}

TEST_F(DlsReaderTest, TheCacheAnswersOnlyForTheSameUnchangedFile)
{
    DlsReader cached;
    const ContentPath path = Put(GigaFixture().File(), "Cache.gig");
    ASSERT_EQ(cached.Parse(path), kDlsParsed);
    EXPECT_EQ(cached.Parse(path), kDlsParsed);
    EXPECT_EQ(cached.Parse(HostPath(dir.File("CACHE.GIG"))), kDlsParsed);
    EXPECT_EQ(cached.GetWalkCount(), 1u);

    // Replaced on disk: read again.
    GigaFixture other;
    other.cueCount = 2;
    Put(other.File(), "Cache.gig");
    EXPECT_EQ(cached.Parse(path), kDlsParsed);
    EXPECT_EQ(cached.GetWalkCount(), 2u);
    EXPECT_EQ(cached.GetCollection()->waves->size(), 2u);

    // A refused file answers 3 from the cache; after a failed open the earlier file is read again.
    const ContentPath bad = Put("RIFF", "bad.gig");
    EXPECT_EQ(cached.Parse(bad), kDlsNotGiga);
    EXPECT_EQ(cached.Parse(bad), kDlsNotGiga);
    EXPECT_EQ(cached.GetWalkCount(), 3u);
    EXPECT_EQ(cached.Parse(path), kDlsParsed);
    EXPECT_EQ(cached.Parse(HostPath(dir.File("missing.gig"))), kDlsCannotOpen);
    EXPECT_EQ(cached.GetCollection(), nullptr);
    EXPECT_EQ(cached.Parse(path), kDlsParsed);
    EXPECT_EQ(cached.GetWalkCount(), 5u);
}

TEST_F(DlsReaderTest, AnUnknownIdEndsTheWalkKeepingWhatCameBefore)
{
    GigaFixture fixture;
    fixture.afterWaves = RiffChunk("art1", std::string(8, '\0'));
    ASSERT_EQ(ParseBytes(fixture.File()), kDlsStoppedAtUnknownId);
    EXPECT_TRUE(reader->IsParsed());
    EXPECT_EQ(Model().currentWave, 2);
    EXPECT_TRUE(Region(0, 1).dimensionRegions);
    // A later parse of the same file answers 2 as success from the cache: 0.
    EXPECT_EQ(reader->Parse(HostPath(dir.File("test.gig"))), kDlsParsed);
}

// A file of the later layout (version 3 and on) is told by its "vers" where a dimension table or
// an early end of the walk meets it, and by a table of that layout's size whatever "vers" says. A
// file of the older layout is never taken for one, whole or cut, nor a collection without tables.
TEST_F(DlsReaderTest, TheLaterLayoutIsToldByItsVersionOrItsTable)
{
    const auto file = [](uint16_t version, bool laterTable) {
        GigaFixture fixture;
        fixture.version = version;
        fixture.laterTable = laterTable;
        return fixture.File();
    };
    const std::string waves = GigaFixture().Waves();
    const std::string unknown = RiffChunk("art1", std::string(8, '\0'));
    struct Case {
        const char* what;
        std::string bytes;
        int32_t result;
        uint16_t version;  // the collection's fileVersion after the parse
    } cases[] = {
        {"version 2", file(2, false), kDlsParsed, 2},
        {"version 3, the later table", file(3, true), kDlsLaterGigaVersion, 3},
        {"version 3, a table of the older size", file(3, false), kDlsLaterGigaVersion, 3},
        {"version 4", file(4, false), kDlsLaterGigaVersion, 4},
        {"version 5", file(5, false), kDlsLaterGigaVersion, 5},
        {"version 65535", file(65535, true), kDlsLaterGigaVersion, 65535},
        {"version 2, the later table", file(2, true), kDlsLaterGigaVersion, 3},
        {"version 0, the later table", file(0, true), kDlsLaterGigaVersion, 3},
        {"version 3, an unknown id before any table", GigaFile(0, waves + unknown, 0, 3), kDlsLaterGigaVersion, 3},
        {"version 2, an unknown id before any table", GigaFile(0, waves + unknown, 0, 2), kDlsStoppedAtUnknownId, 2},
        // Plain DLS collections carry versions of their own: read to its end, nothing is told.
        {"version 3, no dimension table", GigaFile(0, waves, 0, 3), kDlsParsed, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBytes(c.bytes), c.result) << c.what;
        EXPECT_EQ(Model().fileVersion, c.version) << c.what;
        EXPECT_EQ(reader->IsParsed(), c.result != kDlsLaterGigaVersion) << c.what;
        // The cache answers as the walk did.
        EXPECT_EQ(reader->Parse(HostPath(dir.File("test.gig"))), c.result == kDlsLaterGigaVersion ? c.result : kDlsParsed)
            << c.what;
    }

    // Cut anywhere from inside "vers" to inside the first dimension table's header, at an item's
    // boundary or inside one: once the major version is read, a version of 3 names the file;
    // version 2 and a cut version never do.
    for (const uint16_t version : {uint16_t(2), uint16_t(3)}) {
        const std::string whole = file(version, false);
        const size_t vers = whole.find("vers");
        const size_t majorEnd = vers + 12;
        const size_t table = whole.find("3lnk");
        ASSERT_LT(majorEnd, table);
        for (size_t cut = vers; cut < table + 8; ++cut) {
            SCOPED_TRACE("version " + std::to_string(version) + " cut at " + std::to_string(cut));
            const int32_t result = ParseBytes(whole.substr(0, cut));
            if (version == 3 && cut >= majorEnd) {
                EXPECT_EQ(result, kDlsLaterGigaVersion);
                EXPECT_EQ(Model().fileVersion, 3);
            } else {
                EXPECT_NE(result, kDlsLaterGigaVersion);
            }
        }
    }
}

TEST_F(DlsReaderTest, InfoTextsSkipTheirPaddingAndEndAtAnUnknownId)
{
    // "Piano" with two zero pad bytes and a size field that counts only the text; then an id
    // that is not an INFO id, read as the next walk item.
    GigaFixture fixture;
    fixture.afterWaves = RiffList("INFO", std::string("INAM") + Le32(5) + "Piano" + std::string(2, '\0') +
                                              RiffChunk("ICMT", std::string(3000, 'c'))) +
                         RiffChunk("JUNK", "");
    ASSERT_EQ(ParseBytes(fixture.File()), kDlsStoppedAtUnknownId);
    EXPECT_STREQ(Wave(2).name.GetText(), "Piano");

    fixture.afterWaves = "";
    fixture.waveOverride = RawWave(1, 2, 16, "ab") + RiffList("wave", InfoList({{"INAM", std::string(3000, 'n')}}));
    ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed);
    EXPECT_EQ(Wave(1).name.GetLength(), 1023);
}

TEST_F(DlsReaderTest, BlockIndexAndFrameCount)
{
    GigaFixture fixture;
    ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed);
    ASSERT_TRUE(reader->SelectWave(0));
    const std::vector<DlsWaveBlock>& blocks = reader->GetBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].size, 8194u);
    EXPECT_EQ(blocks[1].size, 8194u);
    EXPECT_EQ(blocks[2].size, 3612u);
    EXPECT_EQ(blocks[2].sampleCount, 1806u);
    EXPECT_EQ(blocks[1].fileOffset, Wave(0).dataOffset + 8194);
    EXPECT_EQ(reader->GetWaveFrameCount(0), 10000u);
    EXPECT_EQ(reader->GetWaveFrameCount(1), 100u);

    ASSERT_TRUE(reader->SelectWave(2));
    ASSERT_EQ(reader->GetBlocks().size(), 4u);
    const uint32_t modes[] = {0x0000, 0x0001, 0x0100, 0x0101};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(reader->GetBlocks()[i].mode, modes[i]);
    EXPECT_EQ(reader->GetBlocks()[1].leftValue, fixture.compressedFrames[2 * 2048]);
    EXPECT_EQ(reader->GetBlocks()[3].sampleCount, 2 * (7144u - 3 * 2048));
    EXPECT_EQ(reader->GetWaveFrameCount(2), 7144u);
    EXPECT_FALSE(reader->SelectWave(3));

    // One 0x0101 block of 4096 bytes: 2048 frames.
    fixture.compressedFrames = SmoothStereoFrames(2048);
    fixture.modes = {0x0101};
    ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed);
    EXPECT_EQ(reader->GetWaveFrameCount(2), 2048u);
    EXPECT_EQ(reader->GetBlocks()[0].size, 4096u);
}

// The Giga extension chunks.
using GigaChunks = DlsReaderTest;

TEST_F(GigaChunks, DimensionNamesAndArticulationValues)
{
    struct NameCase {
        std::string data;
        uint8_t bits;
        const char* name;
        const char* zone0;
        const char* zone1;
    } names[] = {
        {std::string("Vel\0soft\0loud\0", 14), 1, "Vel", "soft", "loud"},
        {std::string("Vel\0\0soft\0", 10), 1, "Vel", "", "soft"},           // zone 0 empty
        {std::string("Vel\0soft", 8), 1, "Vel", "soft", ""},                 // odd size, padded
        {std::string("Vel\0a\0b\0", 8), 6, "Vel", "a", "b"},                 // 64 zones named
        {std::string("\x01\x02\x03", 3), 1, "", "", ""},                     // empty entries
    };
    for (const NameCase& c : names) {
        GigaFixture fixture;
        fixture.velocityBits = c.bits;
        fixture.dimensionNames = c.data;
        ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed) << c.name << " " << c.data.size();
        const GigaDimension& d = Region(0, 1).dimensionLinks->dimensions[0];
        EXPECT_STREQ(d.name.GetText() ? d.name.GetText() : "", c.name);
        EXPECT_STREQ(d.zoneNames[0].GetText() ? d.zoneNames[0].GetText() : "", c.zone0) << c.data;
        EXPECT_STREQ(d.zoneNames[1].GetText() ? d.zoneNames[1].GetText() : "", c.zone1) << c.data;
    }

    struct DepthCase {
        uint8_t low, high;
        int32_t depth;
    } depths[] = {{0x34, 0x02, 564}, {0xFF, 0x0F, -1}, {0x00, 0x08, -2048}};
    for (const DepthCase& c : depths) {
        EwaBody body{};
        body[116] = c.low;
        body[117] = c.high;
        GigaFixture fixture;
        fixture.linkCount = 3;
        fixture.extraRegionItems = RiffList("3ewl", WsmpChunk(60, 0, 0, false) + EwaChunk(body));
        ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed);
        EXPECT_EQ((*Region(0, 1).dimensionRegions)[2].articulation->envelopes[2].depth, c.depth);
    }
}

TEST_F(DlsReaderTest, DamagedFilesStayInsideTheModel)
{
    const auto plainContent = [](const std::string& regionItems) {
        return RiffList("lins", RiffList("ins ", InshChunk(1, 0, 0) +
                                                     RiffList("lrgn", RiffList("rgn ", regionItems))));
    };
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        int32_t result;
        std::function<void(const DlsReaderTest&)> check;
    } cases[] = {
        {"RIFF size beyond the file, ending between items",
         [] { return GigaFile(1, GigaFixture().Content(), 1000); }, kDlsParsed,
         [](const DlsReaderTest& t) { EXPECT_EQ(t.Model().currentWave, 2); }},
        {"file cut inside an item",
         [] { std::string f = GigaFixture().File(); return f.substr(0, f.size() - 3); },
         kDlsStoppedAtUnknownId, [](const DlsReaderTest& t) { EXPECT_EQ(t.Model().currentWave, 2); }},
        {"more instruments than counted",
         [] { GigaFixture f; f.instrumentCount = 0; return f.File(); }, kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_TRUE(t.Model().instruments->empty());
             EXPECT_STREQ(t.Wave(2).name.GetText(), "Packed");
         }},
        {"more waves than the pool table",
         [] { GigaFixture f; f.cueCount = 2; return f.File(); }, kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Model().waves->size(), 2u);
             EXPECT_EQ(t.Model().currentWave, 2);
         }},
        {"more regions than counted",
         [] { return GigaFile(1, RiffList("lins", RiffList("ins ", InshChunk(1, 0, 0) + RiffList("lrgn",
                                 RiffList("rgn ", RgnhChunk(0, 1)) + RiffList("rgn ", RgnhChunk(2, 3) +
                                 WsmpChunk(1, 0, 0, true, 1, 2))))) + GigaFixture().Waves()); },
         kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Instrument(0).regions->size(), 1u);
             EXPECT_EQ(t.Region(0, 0).keyHigh, 1u);
             EXPECT_EQ(t.Model().currentWave, 2);
         }},
        {"fmt before any wave",
         [] { return GigaFile(1, FmtChunk(2, 1, 16) + GigaFixture().Content()); }, kDlsParsed,
         [](const DlsReaderTest& t) { EXPECT_EQ(t.Wave(0).channels, 1u); }},
        {"wsmp before rgnh",
         [&] { return GigaFile(1, plainContent(WsmpChunk(5, 0, 0, true, 1, 2) + RgnhChunk(0, 9))); },
         kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Region(0, 0).keyHigh, 9u);
             EXPECT_EQ(t.Region(0, 0).sample->unityNote, 0u);
         }},
        {"cue count far beyond a 12-byte pool table",
         [] { return GigaFile(0, RiffChunk("ptbl", Le32(8) + Le32(0x7FFFFFFF) + Le32(0)) +
                                 RiffList("wvpl", RawWave(1, 2, 16, "ab"))); },
         kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Model().poolTable->cueCount, 1u);
             EXPECT_EQ(t.Wave(0).dataSize, 2u);
         }},
        {"a pool table whose size field claims far more than the file",
         [] { return GigaFile(0, "ptbl" + Le32(0xFFFFFFF0) + Le32(8) + Le32(0x7FFFFFFF) + std::string(40, '\0')); },
         kDlsParsed, [](const DlsReaderTest& t) { EXPECT_EQ(t.Model().poolTable->cueCount, 10u); }},
        {"a smpl whose size field claims far more than the file",
         [] {
             return GigaFile(0, PtblChunk(1) + RiffList("wvpl", RiffList("wave", FmtChunk(1, 1, 16) +
                                    "smpl" + Le32(0xFFFFFFF0) + std::string(28, '\0') + Le32(0x7FFFFFFF) +
                                    Le32(0) + std::string(48, '\7'))));
         },
         kDlsParsed, [](const DlsReaderTest& t) { EXPECT_EQ(t.Wave(0).loops.size(), 2u); }},
        {"a data chunk whose size claims far more than the file",
         [] {
             return GigaFile(0, PtblChunk(1) + RiffList("wvpl", RiffList("wave", FmtChunk(1, 44100, 16) +
                                                                           "data" + Le32(0x30000058) + "abcdef")));
         },
         kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Wave(0).dataSize, 6u);
             EXPECT_EQ(t.reader->GetWaveFrameCount(0), 3u);
         }},
        {"1000 loops in a 60-byte smpl, then another wave",
         [] {
             GigaFixture f;
             f.waveOverride = RawWave(1, 2, 16, "ab", false,
                                      RiffChunk("smpl", Le32(0) + Le32(0) + Le32(0) + Le32(61) + Le32(0) + Le32(0) +
                                                            Le32(0) + Le32(1000) + Le32(0) + std::string(24, '\x05'))) +
                              RawWave(1, 2, 16, "cd");
             f.cueCount = 2;
             return f.File();
         },
         kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Wave(0).loops.size(), 1u);
             EXPECT_EQ(t.Wave(0).loopCount, 1u);
             EXPECT_EQ(t.Wave(0).loops[0].start, 0x05050505u);
             EXPECT_EQ(t.Wave(1).dataSize, 2u);
         }},
        {"smpl with loop count 0 and no loop record",
         [] {
             GigaFixture f;
             f.waveOverride = RawWave(1, 2, 16, "ab", false, SmplChunk(60, 0, 0, 0));
             f.cueCount = 1;
             return f.File();
         },
         kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Wave(0).loopCount, 1u);
             EXPECT_EQ(t.Wave(0).loops.size(), 1u);
         }},
        {"3lnk with 33 dimension regions",
         [] { GigaFixture f; f.linkCount = 33; return f.File(); }, kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_FALSE(t.Region(0, 1).dimensionLinks);
             EXPECT_FALSE(t.Region(0, 1).dimensionRegions);
             EXPECT_EQ(t.Model().currentWave, 2);
         }},
        {"two 3lnk in one region",
         [] {
             GigaFixture f;
             f.extraRegionItems = LnkChunk(1, {}, {7});
             return f.File();
         },
         kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Region(0, 1).dimensionLinks->waveIndices, std::vector<uint32_t>{7});
         }},
        {"more 3ewa than dimension regions",
         [] { GigaFixture f; f.extraRegionItems = EwaChunk(EwaBody{}); return f.File(); }, kDlsParsed,
         [](const DlsReaderTest& t) { EXPECT_EQ(t.Region(0, 1).dimensionRegions->size(), 2u); }},
        {"3ewg without lart",
         [] { GigaFixture f; f.articulationList = false; return f.File(); }, kDlsParsed,
         [](const DlsReaderTest& t) { EXPECT_FALSE(t.Instrument(0).articulation); }},
        {"3gnm without 3gnl",
         [] { GigaFixture f; f.groupNameList = false; return f.File(); }, kDlsParsed,
         [](const DlsReaderTest& t) {
             EXPECT_EQ(t.Model().groupCount, 0u);
             EXPECT_TRUE(t.Model().groupNames->names.empty());
         }},
        {"odd data with its pad byte, then a wave",
         [] {
             GigaFixture f;
             f.waveOverride = RawWave(1, 1, 8, "abc") + RawWave(1, 2, 16, "cd");
             f.cueCount = 2;
             return f.File();
         },
         kDlsParsed, [](const DlsReaderTest& t) { EXPECT_EQ(t.Wave(1).dataSize, 2u); }},
        {"odd data without a pad byte, then a wave",
         [] {
             GigaFixture f;
             std::string wave = RawWave(1, 1, 8, "abc");
             const size_t data = wave.find("data");
             wave.erase(data + 11, 1);  // the pad after the three bytes
             wave.replace(4, 4, Le32(uint32_t(wave.size() - 8)));
             f.waveOverride = wave + RawWave(1, 2, 16, "cd");
             f.cueCount = 2;
             return f.File();
         },
         kDlsParsed, [](const DlsReaderTest& t) { EXPECT_EQ(t.Wave(1).dataSize, 2u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.bytes();
        ASSERT_EQ(ParseBytes(bytes), c.result) << CommandOutput("rifftree -s " + dir.File("test.gig"));
        c.check(*this);
    }
}

TEST_F(DlsReaderTest, WavesWithoutAReadableBlockIndex)
{
    struct Case {
        const char* what;
        std::string wave;
        bool selectable;
        uint32_t frames;
    } cases[] = {
        {"block header word 0x0203", RawWave(2, 4, 16, Le16(0x0203) + std::string(64, '\0'), true), false, 0},
        {"compressed mono", RawWave(1, 2, 16, CompressedBlocks(SmoothStereoFrames(16), {0x0101}), true), false, 0},
        {"compressed 24-bit", RawWave(2, 6, 24, CompressedBlocks(SmoothStereoFrames(16), {0x0101}), true), false, 0},
        {"no channels", RawWave(0, 2, 16, "abcd"), true, 0},
        {"block align 0", RawWave(1, 0, 16, "abcd"), true, 0},
    };
    for (const Case& c : cases) {
        GigaFixture fixture;
        fixture.waveOverride = c.wave;
        fixture.cueCount = 1;
        ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed) << c.what;
        EXPECT_EQ(reader->SelectWave(0), c.selectable) << c.what;
        EXPECT_EQ(reader->GetWaveFrameCount(0), c.frames) << c.what;
    }
}

TEST_F(DlsReaderTest, CentsAndCutoffCurves)
{
    EXPECT_EQ(DlsCentsToFactor(0), 1.0);
    EXPECT_DOUBLE_EQ(DlsCentsToFactor(78643200), 2.0);
    EXPECT_EQ(GigaCutoffCurve(0), 0.0);
    EXPECT_DOUBLE_EQ(GigaCutoffCurve(127), std::log(3.0) * 10.0 / 17.0);
}

// Values of gigdump after a key, in the order printed.
std::vector<double> GigdumpValues(const std::string& dump, const std::string& key)
{
    std::vector<double> values;
    for (size_t at = dump.find(key + "="); at != std::string::npos; at = dump.find(key + "=", at + 1))
        values.push_back(std::strtod(dump.c_str() + at + key.size() + 1, nullptr));
    return values;
}

TEST_F(GigaChunks, AgreesWithGigdump)
{
    if (CommandOutput("command -v gigdump").empty())
        GTEST_FAIL() << "gigdump (gigtools) is not installed";
    GigaFixture fixture;
    ASSERT_EQ(ParseBytes(fixture.File()), kDlsParsed);
    const std::string dump = CommandOutput("gigdump " + dir.File("test.gig"));
    // The plain region's one default dimension region comes first in gigdump's listing.
    const auto regions = *Region(0, 1).dimensionRegions;
    const auto attack = GigdumpValues(dump, "EG1Attack");
    const auto decay = GigdumpValues(dump, "EG1Decay1");
    const auto release = GigdumpValues(dump, "EG1Release");
    const auto sustain = GigdumpValues(dump, "EG1Sustain");
    const auto lfo = GigdumpValues(dump, "LFO1Frequency");
    const auto cutoff = GigdumpValues(dump, "VCFCutoff");
    const auto resonance = GigdumpValues(dump, "VCFResonance");
    const auto depth = GigdumpValues(dump, "VelocityResponseDepth");
    const auto limit = GigdumpValues(dump, "VelocityUpperLimit");
    const auto length = GigdumpValues(dump, "Length");
    ASSERT_EQ(attack.size(), 3u) << dump;
    for (size_t i = 0; i < 2; ++i) {
        const GigaArticulation& a = *regions[i].articulation;
        EXPECT_NEAR(attack[i + 1], DlsCentsToFactor(a.envelopes[0].attack), 1e-4);
        EXPECT_NEAR(decay[i + 1], DlsCentsToFactor(a.envelopes[0].decay1), 1e-4);
        EXPECT_NEAR(release[i + 1], DlsCentsToFactor(a.envelopes[0].release), 1e-4);
        EXPECT_EQ(sustain[i + 1], 10 * a.envelopes[0].sustain);
        EXPECT_NEAR(lfo[i + 1], DlsCentsToFactor(a.lfos[0].frequency), 1e-4);
        EXPECT_EQ(cutoff[i + 1], a.filter.cutoff);
        EXPECT_EQ(resonance[i + 1], a.filter.resonance);
        EXPECT_EQ(depth[i + 1], a.velocity.depth);
        EXPECT_EQ(limit[i + 1], a.velocityUpperLimit);
    }
    ASSERT_GE(length.size(), 3u);
    for (int32_t w = 0; w < 3; ++w)
        EXPECT_EQ(length[size_t(w)], reader->GetWaveFrameCount(w)) << "wave " << w;
}

}  // namespace
