#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "samples/SampleOverview.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/TempDir.h"
#include "tests/samples/SampleFixtures.h"

using namespace notara::test;

namespace {

// Writes "<stem>.vov" with one block at offset 100, little- or big-endian, by python's struct.
const char* const kWriter = R"(
import struct, sys
out, stem, order, version, ext, v2, v3, declared = sys.argv[1:9]
o = '<' if order == 'le' else '>'
v2, v3, version, declared = int(v2), int(v3), int(version), int(declared)
block = struct.pack(o + 'Ii5i', 4200351, version, 1, v2, v3, 7, 128)
if version == 272:
    block += ext.encode().ljust(8, b'\0')
for i in range(declared):
    block += struct.pack(o + 'hh', i - 3, -1000 * i)
open(out + '/' + stem + '.vov', 'wb').write(b'\xee' * 100 + block)
)";

struct Block
{
    const char* stem;
    const char* order;
    int version;
    const char* extension;
    int v2;
    int v3;
    int elementsWritten;
};

void SetTime(const std::string& path, int64_t seconds, int64_t nanoseconds)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

} // namespace

TEST(SampleOverview, SwapOverviewHeaderReversesEachWord)
{
    uint8_t header[28];
    for (int i = 0; i < 28; ++i)
        header[i] = uint8_t(i);
    SwapOverviewHeader(header);
    EXPECT_EQ(header[0], 3);
    EXPECT_EQ(header[3], 0);
    EXPECT_EQ(header[24], 27);
    EXPECT_EQ(header[27], 24);
}

TEST(SampleOverview, ReadTable)
{
    TempDir dir;
    dir.Put("writer.py", kWriter);
    const Block blocks[] = {
        {"le", "le", 272, "VPS", 3, 2, 6},       {"be", "be", 272, "vps", 3, 2, 6},
        {"noext", "le", 256, "", 2, 2, 4},       {"v256", "le", 256, "", 2, 2, 4},
        {"wrongext", "le", 272, "wav", 1, 1, 1}, {"v300", "le", 300, "", 1, 1, 1},
        {"negative", "le", 272, "vps", -1, 2, 0}, {"toolarge", "le", 272, "vps", 1000, 1000, 3},
        {"short", "le", 272, "vps", 3, 2, 5},    {"empty", "le", 272, "vps", 0, 5, 0},
    };
    for (const Block& b : blocks) {
        int status = -1;
        const std::string out = RunShell(Python3() + " '" + dir.File("writer.py") + "' '" + dir.Path().string() +
                                             "' " + b.stem + " " + b.order + " " + std::to_string(b.version) +
                                             " '" + b.extension + "' " + std::to_string(b.v2) + " " +
                                             std::to_string(b.v3) + " " + std::to_string(b.elementsWritten) + " 2>&1",
                                         &status);
        ASSERT_EQ(status, 0) << out;
        const std::string owner = std::string(b.stem) + (std::string(b.stem) == "noext" ? "" : ".vps");
        dir.Put(owner, "container");
        SetTime(dir.File(owner), 1700000000, 500);
        SetTime(dir.File(std::string(b.stem) + ".vov"), 1700000000, 500);
    }
    struct Case
    {
        const char* owner;
        int64_t position;
        bool read;
    } cases[] = {
        {"le.vps", 100, true},        {"be.vps", 100, true},        {"noext", 100, true},
        {"v256.vps", 100, false},     // version 256 has no extension text: only extensionless files
        {"wrongext.vps", 100, false}, {"v300.vps", 100, false},     {"negative.vps", 100, false},
        {"toolarge.vps", 100, false}, {"short.vps", 100, false},    {"empty.vps", 100, true},
        {"le.vps", 100000, false},    // past the end
        {"le.vps", 99, false},        // not at a block
        {"absent.vps", 100, false},
    };
    for (const Case& k : cases) {
        SampleOverview overview;
        EXPECT_EQ(overview.Read(HostContentPath(dir.File(k.owner)), k.position), k.read) << k.owner;
        EXPECT_EQ(overview.valid, k.read ? 1 : 0) << k.owner;
        if (!k.read) {
            EXPECT_TRUE(overview.elements.empty()) << k.owner;
        }
    }

    SampleOverview little, big;
    ASSERT_TRUE(little.Read(HostContentPath(dir.File("le.vps")), 100));
    ASSERT_TRUE(big.Read(HostContentPath(dir.File("be.vps")), 100));
    EXPECT_EQ(std::vector<int32_t>(little.values, little.values + 5), (std::vector<int32_t>{1, 3, 2, 7, 128}));
    EXPECT_EQ(std::vector<int32_t>(big.values, big.values + 5), (std::vector<int32_t>{1, 3, 2, 7, 128}));
    ASSERT_EQ(little.elements.size(), 6u);
    EXPECT_EQ(little.elements, big.elements);
    // Element i holds the halves (i − 3, −1000 i), low half first.
    EXPECT_EQ(little.elements[5], uint32_t(uint16_t(2)) | uint32_t(uint16_t(-5000)) << 16);
    EXPECT_STREQ(little.extension, "VPS");
    EXPECT_STREQ(big.extension, "vps");
}

// An overview older than its file by one tick of the file time (100 ns) is ignored; one with the
// same time is used.
TEST(SampleOverview, AgeTest)
{
    TempDir dir;
    dir.Put("writer.py", kWriter);
    int status = -1;
    RunShell(Python3() + " '" + dir.File("writer.py") + "' '" + dir.Path().string() + "' a le 272 vps 1 1 1", &status);
    ASSERT_EQ(status, 0);
    dir.Put("a.vps", "x");
    SetTime(dir.File("a.vps"), 1700000000, 1000);
    SetTime(dir.File("a.vov"), 1700000000, 900);
    SampleOverview older;
    EXPECT_FALSE(older.Read(HostContentPath(dir.File("a.vps")), 100));
    SetTime(dir.File("a.vov"), 1700000000, 1000);
    SampleOverview same;
    EXPECT_TRUE(same.Read(HostContentPath(dir.File("a.vps")), 100));
    SetTime(dir.File("a.vov"), 1700000001, 0);
    SampleOverview newer;
    EXPECT_TRUE(newer.Read(HostContentPath(dir.File("a.vps")), 100));
}
