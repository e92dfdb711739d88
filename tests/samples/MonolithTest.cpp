#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/files/DiskFile.h"
#include "samples/MonolithDirectory.h"
#include "samples/MonolithKeys.h"
#include "samples/MonolithPatch.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/samples/MonolithWriter.h"
#include "tests/samples/SampleFixtures.h"

using namespace notara::test;

namespace {

// Folders and a file name, '/'-separated, as the inner path of a container.
ContentPath Inner(const std::string& text)
{
    ContentPath path;
    if (!text.empty())
        path.ParseNative(HeapString(text.c_str()), kSlashSyntax);
    return path;
}

ContentPath Member(const std::string& containerHostPath, const std::string& inner)
{
    ContentPath location;
    EXPECT_TRUE(location.MakeMonolithLocation(HostContentPath(containerHostPath), Inner(inner)));
    return location;
}

std::string Fixture(const std::string& name)
{
    return ReadFileBytes(SampleFixturePath(name));
}

std::vector<std::string> Names(const HeapStringChainNode& chain)
{
    std::vector<std::string> names;
    for (const HeapStringChainNode* node = &chain; node != nullptr && node->item != nullptr; node = node->next)
        names.emplace_back(node->item->GetText());
    return names;
}

// A container file in a temporary folder, opened for the directory operations.
struct OpenContainer
{
    explicit OpenContainer(const std::string& bytes)
    {
        dir.Put("c.vps", bytes);
        EXPECT_EQ(file.Open(HostContentPath(dir.File("c.vps")), false, false, false, 0), kFileOk);
    }
    TempDir dir;
    DiskFile file;
};

MonolithNode DirectoryTree()
{
    MonolithNode piano = MonolithSample("Piano.wav", "x", 1);
    MonolithNode first = MonolithFolder("A", {MonolithSample("other.wav", "y", 1)});
    MonolithNode second = MonolithFolder("A", {MonolithSample("m.wav", "z", 1)});
    return MonolithFolder("", {MonolithFolder("Samples", {piano}), first, second,
                               MonolithSample("root.wav", "r", 1), MonolithFolder("Empty", {})});
}

} // namespace

TEST(MonolithKeys, ConstantsStayAsStored)
{
    EXPECT_EQ(kMonolithPositionXor, 0x3A5C96E1u);
    const uint8_t first[16] = {0xD3, 0x01, 0xF2, 0x62, 0xC6, 0xC8, 0x9B, 0x5E,
                               0x20, 0xDD, 0xDA, 0xD5, 0x03, 0xB4, 0x15, 0x25};
    const uint8_t last[16] = {0x0B, 0x72, 0x8B, 0x76, 0x29, 0x72, 0x6B, 0x7B,
                              0x92, 0xE4, 0x10, 0x50, 0x89, 0x39, 0xB9, 0xF3};
    ASSERT_NE(MonolithKey(0), nullptr);
    ASSERT_NE(MonolithKey(15), nullptr);
    EXPECT_EQ(std::memcmp(MonolithKey(0), first, 16), 0);
    EXPECT_EQ(std::memcmp(MonolithKey(15), last, 16), 0);
    EXPECT_EQ(MonolithKey(16), nullptr);
    EXPECT_EQ(MonolithKey(255), nullptr);
}

// An outside parse of the written layout, so that writer and reader cannot share a mistake.
TEST(MonolithDirectory, WrittenLayoutMatchesAnIndependentParse)
{
    const MonolithNode root = DirectoryTree();
    OpenContainer c(WriteMonolith(root));
    const int64_t piano = root.children[0].children[0].position;
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "assert struct.unpack_from('<I',d,0)[0]==0x5E70AC54\n"
        "n=struct.unpack_from('<I',d,14)[0]; assert n==5,n\n"
        "name=d[22:22+129].split(b'\\0')[0]; assert name==b'Samples',name\n"
        "pos=struct.unpack_from('<I',d,22+129)[0]; typ=struct.unpack_from('<H',d,22+133)[0]\n"
        "assert typ==1\n"
        "e=pos+22; assert d[e:e+9]==b'Piano.wav'\n"
        "m=struct.unpack_from('<I',d,e+129)[0]^0x3A5C96E1; assert m==int(sys.argv[2]),m\n"
        "assert struct.unpack_from('<H',d,e+133)[0]==2\n"
        "assert struct.unpack_from('<I',d,m)[0]==0x16CCF80A\n"
        "assert struct.unpack_from('<I',d,m+10)[0]==255\n"
        "assert struct.unpack_from('<III',d,m+19)==(1,0,0)\n"
        "assert d[m+31:m+32]==b'x'\n";
    c.dir.Put("check.py", script);
    int status = -1;
    const std::string out = RunShell(Python3() + " '" + c.dir.File("check.py") + "' '" + c.dir.File("c.vps") +
                                         "' " + std::to_string(piano) + " 2>&1",
                                     &status);
    EXPECT_EQ(status, 0) << out;
}

TEST(MonolithDirectory, LookupTable)
{
    const MonolithNode root = DirectoryTree();
    OpenContainer c(WriteMonolith(root));
    const int64_t piano = root.children[0].children[0].position;
    const int64_t m = root.children[2].children[0].position;
    struct Case
    {
        const char* path;
        bool member;        // FindMonolithMember answers true
        int64_t dataPosition;
    } cases[] = {
        {"Samples/Piano.wav", true, piano + 31},
        {"samples/PIANO.WAV", true, piano + 31},
        {"A/m.wav", true, m + 31}, // the second folder named A holds it
        {"A/other.wav", true, root.children[1].children[0].position + 31},
        {"root.wav", true, root.children[3].position + 31},
        {"Samples", false, 0},     // a folder: its block, then no member magic
        {"Samples/Piano.wa", false, 0},
        {"Missing/Piano.wav", false, 0},
        {"", false, 0},
    };
    for (const Case& k : cases) {
        TMonolithDirectory directory;
        int64_t position = -1;
        EXPECT_EQ(directory.FindMonolithMember(c.file, Inner(k.path), &position), k.member) << k.path;
        if (k.member) {
            EXPECT_EQ(position, k.dataPosition) << k.path;
        }
    }
    TMonolithDirectory directory;
    int64_t position = -1;
    ASSERT_EQ(c.file.Seek(0, false), kFileOk);
    ASSERT_TRUE(directory.LocateMonolithEntry(c.file, Inner("Samples"), &position));
    EXPECT_EQ(position, root.children[0].position);
    ASSERT_EQ(c.file.Seek(0, false), kFileOk);
    ASSERT_TRUE(directory.LocateMonolithEntry(c.file, ContentPath(), &position));
    EXPECT_EQ(position, 0);
}

TEST(MonolithDirectory, ListsFoldersAndFilesInStoredOrder)
{
    OpenContainer c(WriteMonolith(DirectoryTree()));
    TMonolithDirectory directory;
    HeapStringChainNode folders, files, none, inner, missing;
    directory.ListMonolithEntries(c.file, ContentPath(), kMonolithFolderEntry, folders);
    directory.ListMonolithEntries(c.file, ContentPath(), kMonolithFileEntry, files);
    directory.ListMonolithEntries(c.file, ContentPath(), 0, none);
    directory.ListMonolithEntries(c.file, Inner("samples/"), kMonolithFileEntry, inner);
    directory.ListMonolithEntries(c.file, Inner("Nowhere/"), kMonolithFileEntry, missing);
    EXPECT_EQ(Names(folders), (std::vector<std::string>{"Samples", "A", "A", "Empty"}));
    EXPECT_EQ(Names(files), (std::vector<std::string>{"root.wav"}));
    EXPECT_TRUE(Names(none).empty());
    EXPECT_EQ(Names(inner), (std::vector<std::string>{"Piano.wav"}));
    EXPECT_TRUE(Names(missing).empty());
}

// Version and count of the root block, and damaged blocks: each lookup answers false (no
// sanitizer finding, nothing allocated for an entry block that cannot be in the file).
TEST(MonolithDirectory, DamagedBlocksTable)
{
    const std::string good = WriteMonolith(DirectoryTree());
    std::string v256 = good, v257 = good, count0 = good, huge = good, wraps = good, magic = good;
    PutLe16(v256, 4, 256);
    PutLe16(v257, 4, 257);
    PutLe32(count0, 14, 0);
    PutLe32(huge, 14, 1000);            // 22 + 135 000 bytes: past the end of the file
    PutLe32(wraps, 14, 0x1E573AC5u);   // 135 × count wraps to a small value in 32 bits
    PutLe32(magic, 0, 0x12345678);
    struct Case
    {
        const char* what;
        const std::string* bytes;
        bool emptyPath;
        bool member;
    } cases[] = {
        {"version 256", &v256, true, true},     {"version 257", &v257, false, false},
        {"count 0", &count0, false, false},     {"count past the file", &huge, false, false},
        {"count that wraps", &wraps, false, false}, {"magic", &magic, false, false},
    };
    for (const Case& k : cases) {
        OpenContainer c(*k.bytes);
        TMonolithDirectory directory;
        int64_t position = -1;
        EXPECT_EQ(directory.LocateMonolithEntry(c.file, ContentPath(), &position), k.emptyPath) << k.what;
        EXPECT_EQ(directory.FindMonolithMember(c.file, Inner("Samples/Piano.wav"), &position), k.member) << k.what;
        HeapStringChainNode list;
        directory.ListMonolithEntries(c.file, ContentPath(), kMonolithFolderEntry, list);
        EXPECT_EQ(Names(list).empty(), !k.member) << k.what;
    }
}

// A stored name of all 129 bytes has no terminator: it compares over exactly those bytes.
TEST(MonolithDirectory, NameWithoutTerminatorComparesOver129Bytes)
{
    const std::string full(129, 'n');
    OpenContainer c(WriteMonolith(MonolithFolder("", {MonolithSample(full, "x", 1)})));
    TMonolithDirectory directory;
    int64_t position = -1;
    EXPECT_TRUE(directory.FindMonolithMember(c.file, Inner(full), &position));
    EXPECT_FALSE(directory.FindMonolithMember(c.file, Inner(full + "n"), &position));
    EXPECT_FALSE(directory.FindMonolithMember(c.file, Inner(full.substr(1)), &position));
    HeapStringChainNode list;
    directory.ListMonolithEntries(c.file, ContentPath(), kMonolithFileEntry, list);
    EXPECT_EQ(Names(list), std::vector<std::string>{full});
}

// Sixteen same-named folders that all point back at the root: a deep path would read 16^9
// blocks; the walk stops at its block budget.
TEST(MonolithDirectory, FoldersPointingBackStopAtTheBlockBudget)
{
    std::vector<MonolithNode> loops;
    for (int i = 0; i < 16; ++i)
        loops.push_back(MonolithFolder("A", {}));
    std::string bytes = WriteMonolith(MonolithFolder("", loops));
    for (int i = 0; i < 16; ++i)
        PutLe32(bytes, kMonolithDirectoryHeaderSize + i * kMonolithEntrySize + kMonolithNameSize, 0);
    OpenContainer c(bytes);
    TMonolithDirectory directory;
    int64_t position = -1;
    EXPECT_FALSE(directory.FindMonolithMember(c.file, Inner("A/A/A/A/A/A/A/A/A/x.wav"), &position));
    HeapStringChainNode list;
    directory.ListMonolithEntries(c.file, Inner("A/A/A/A/A/A/A/A/A/B/"), kMonolithFileEntry, list);
    EXPECT_TRUE(Names(list).empty());
}

TEST(MonolithPatch, FindsThePatchMemberAndItsLength)
{
    const MonolithNode root =
        MonolithFolder("", {MonolithFolder("Kits", {MonolithPatch("Lead.vip", std::string(40, 'p'))}),
                            MonolithSample("a.wav", "x", 1)});
    OpenContainer c(WriteMonolith(root));
    TMonolithDirectory directory;
    int64_t offset = -1;
    ASSERT_TRUE(FindMonolithPatch(&directory, c.file, Inner("kits/lead.vip"), &offset));
    EXPECT_EQ(offset, root.children[0].children[0].position + 27);
    EXPECT_EQ(directory.patchHeader.patchLength, 40u);
    EXPECT_TRUE(FindMonolithPatch(nullptr, c.file, Inner("Kits/Lead.vip"), &offset));
    EXPECT_FALSE(FindMonolithPatch(nullptr, c.file, Inner("a.wav"), &offset)); // a sample member
    EXPECT_FALSE(FindMonolithPatch(nullptr, c.file, Inner("Kits/None.vip"), &offset));
}

namespace {

struct ReadCase
{
    const char* fixture;
    uint8_t format;
    uint32_t keyIndex;
};

class MonolithReadMatrix : public ::testing::TestWithParam<ReadCase>
{
};

} // namespace

// A member loads as its own file does: sox's decoding of the member's bytes, bit for bit.
TEST_P(MonolithReadMatrix, MemberEqualsSoxDecoding)
{
    PrivateHeapScope heap;
    const ReadCase k = GetParam();
    const MonolithNode root = MonolithFolder(
        "", {MonolithFolder("Sub", {MonolithSample("pad", "", 1), MonolithSample("s", Fixture(k.fixture), k.format,
                                                                                  k.keyIndex)})});
    TempDir dir;
    dir.Put("lib.vps", WriteMonolith(root));
    SampleData sample;
    ASSERT_EQ(sample.Load(Member(dir.File("lib.vps"), "Sub/s"), true, 0), 0);
    EXPECT_EQ(sample.containerMember, 1);
    EXPECT_EQ(sample.readKey, k.keyIndex == 255 ? nullptr : MonolithKey(k.keyIndex));
    const FixtureInfo info = SampleFixtureInfo(k.fixture);
    ASSERT_EQ(sample.frames, info.frames);
    ASSERT_EQ(sample.channels, info.channels);
    const std::vector<float> reference = SoxReference(k.fixture);
    int mismatches = 0;
    for (int32_t i = 0; i < info.frames; ++i)
        for (int32_t ch = 0; ch < info.channels; ++ch) {
            const float expected = reference[std::size_t(i) * info.channels + ch];
            if (LoadedSampleAt(sample, ch, i) != expected && ++mismatches <= 3)
                ADD_FAILURE() << k.fixture << " frame " << i << " channel " << ch;
        }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Members, MonolithReadMatrix,
                         ::testing::Values(ReadCase{"wav_s16_2.wav", 1, 255}, ReadCase{"wav_s24_1.wav", 1, 7},
                                           ReadCase{"aiff_s16_2.aif", 2, 255}, ReadCase{"aiff_s24_2.aif", 2, 0},
                                           ReadCase{"wav_f32_2.wav", 1, 15}));

// What Load answers for damaged members and containers.
TEST(MonolithRead, FailureTable)
{
    PrivateHeapScope heap;
    const std::string wav = Fixture("wav_s16_1.wav");
    MonolithNode format3 = MonolithSample("f3.wav", wav, 3);
    MonolithNode magic = MonolithSample("magic.wav", wav, 1);
    magic.magic = 0x11111111;
    MonolithNode key16 = MonolithSample("key16.wav", wav, 1);
    key16.keyIndex = 16;
    MonolithNode keyHuge = MonolithSample("keyhuge.wav", wav, 1);
    keyHuge.keyIndex = 0x80000000u;
    TempDir dir;
    dir.Put("lib.vps", WriteMonolith(MonolithFolder("", {format3, magic, key16, keyHuge})));
    std::filesystem::create_directories(dir.File("folder.vps"));
    struct Case
    {
        std::string container;
        const char* member;
        int result;
    } cases[] = {
        {"lib.vps", "f3.wav", 5},      // not retried as WAV, AIFF or SND of the container
        {"lib.vps", "magic.wav", 1},
        {"lib.vps", "missing.wav", 1},
        {"lib.vps", "key16.wav", 2},
        {"lib.vps", "keyhuge.wav", 2},
        {"folder.vps", "a.wav", 1},    // a folder where the container should be
        {"absent.vps", "a.wav", 1},
    };
    for (const Case& k : cases) {
        SampleData sample;
        const uint8_t marker = 0;
        sample.readKey = &marker;
        EXPECT_EQ(sample.Load(Member(dir.File(k.container), k.member), true, 0), k.result) << k.member;
        EXPECT_EQ(sample.readKey, &marker) << k.member;
        EXPECT_TRUE(sample.location.IsEmpty()) << k.member;
    }
}

// The member's overview comes from the overview file beside the container; the analysis block's
// positions are at the file's rate: a 48 kHz member loaded at 44.1 kHz has them divided by the
// rate ratio. Blocks that would start past the container's end are skipped.
TEST(MonolithRead, AnalysisBlockIsScaledToTheLoadedRate)
{
    PrivateHeapScope heap;
    SliceList slices;
    ASSERT_TRUE(slices.Resize(3, 1001));
    slices.SetPosition(0, 0);
    slices.SetPosition(1, 480);
    slices.SetPosition(2, 960);
    std::string chunk(std::size_t(slices.ChunkSize()), '\0');
    slices.EncodeChunk(reinterpret_cast<uint8_t*>(chunk.data()));
    MonolithNode member = MonolithSample("a.wav", Fixture("wav_s24_1.wav"), 1);
    member.analysis = chunk;
    member.overviewArea = std::string(44, '\0');
    MonolithNode past = MonolithSample("past.wav", Fixture("wav_s24_1.wav"), 1);
    past.overviewLength = 0x7FFFFFFF;
    past.analysisLength = 16;
    TempDir dir;
    const MonolithNode root = MonolithFolder("", {member, past});
    dir.Put("lib.vps", WriteMonolith(root));
    // The overview block lies in lib.vov at the place of the member's overview area.
    std::string block(36 + 8, '\0');
    PutLe32(block, 0, 4200351);
    PutLe32(block, 4, 272);
    PutLe32(block, 12, 1);
    PutLe32(block, 16, 2);
    block.replace(28, 3, "VPS");
    PutLe32(block, 36, 0x00020001);
    PutLe32(block, 40, 0x00040003);
    const int64_t area = root.children[0].position + 31 + int64_t(member.audio.size());
    dir.Put("lib.vov", std::string(std::size_t(area), 'v') + block);

    SampleData sample;
    sample.outputRate = 44100;
    ASSERT_EQ(sample.Load(Member(dir.File("lib.vps"), "a.wav"), true, 0), 0);
    EXPECT_DOUBLE_EQ(sample.rateRatio, 48000.0 / 44100.0);
    ASSERT_EQ(sample.analysisSlices.Count(), 3);
    EXPECT_EQ(sample.analysisSlices.Position(1), int32_t(480 / (48000.0 / 44100.0)));
    EXPECT_EQ(sample.analysisSlices.Position(2), int32_t(960 / (48000.0 / 44100.0)));
    EXPECT_EQ(sample.overview.valid, 1);
    EXPECT_EQ(sample.overview.elements, (std::vector<uint32_t>{0x00020001, 0x00040003}));

    SampleData beyond;
    EXPECT_EQ(beyond.Load(Member(dir.File("lib.vps"), "past.wav"), true, 0), 0);
    EXPECT_FALSE(beyond.analysisSlices.IsAllocated());
}

// During a patch load the members of one container share one open record; a ninth container
// goes through the reader's own file; a failed open leaves no record claimed.
TEST(MonolithRead, SharedRecordsDuringAPatchLoad)
{
    PrivateHeapScope heap;
    const std::string wav = Fixture("wav_s16_1.wav");
    std::vector<MonolithNode> members;
    for (int i = 0; i < 20; ++i)
        members.push_back(MonolithSample("m" + std::to_string(i) + ".wav", wav, 1, uint32_t(i % 2 == 0 ? 255 : i % 16)));
    TempDir dir;
    const std::string bytes = WriteMonolith(MonolithFolder("", members));
    for (int c = 0; c < 9; ++c)
        dir.Put("c" + std::to_string(c) + ".vps", bytes);

    ResetSampleFileCache();
    sampleFileCacheOn = 1;
    SampleFileRecord* records = SampleFileCacheRecords();
    for (int i = 0; i < 20; ++i) {
        SampleData sample;
        ASSERT_EQ(sample.Load(Member(dir.File("c0.vps"), "m" + std::to_string(i) + ".wav"), true, 0), 0) << i;
    }
    EXPECT_TRUE(records[0].file.IsOpen());
    EXPECT_TRUE(records[0].path.Equals(HostContentPath(dir.File("c0.vps")), true));
    EXPECT_TRUE(records[1].path.IsEmpty());

    // Fault: a container that does not open (a folder stands at its path) must not keep a record.
    std::filesystem::rename(dir.File("c1.vps"), dir.File("c1.keep"));
    std::filesystem::create_directories(dir.File("c1.vps"));
    SampleData failing;
    EXPECT_EQ(failing.Load(Member(dir.File("c1.vps"), "m0.wav"), true, 0), 1);
    EXPECT_TRUE(records[1].path.IsEmpty());
    EXPECT_FALSE(records[1].file.IsOpen());
    std::filesystem::remove(dir.File("c1.vps"));
    std::filesystem::rename(dir.File("c1.keep"), dir.File("c1.vps"));

    for (int c = 1; c < 9; ++c) {
        SampleData sample;
        ASSERT_EQ(sample.Load(Member(dir.File("c" + std::to_string(c) + ".vps"), "m3.wav"), true, 0), 0) << c;
    }
    for (int r = 0; r < kSampleFileCacheSize; ++r) {
        EXPECT_TRUE(records[r].file.IsOpen()) << r;
        EXPECT_TRUE(records[r].path.Equals(HostContentPath(dir.File("c" + std::to_string(r) + ".vps")), true)) << r;
    }
    ResetSampleFileCache();
    EXPECT_EQ(sampleFileCacheOn.load(), 0);
    for (int r = 0; r < kSampleFileCacheSize; ++r) {
        EXPECT_FALSE(records[r].file.IsOpen());
        EXPECT_TRUE(records[r].path.IsEmpty());
    }
}
