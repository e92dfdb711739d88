#include <gtest/gtest.h>

#include "samples/RexLibrary.h"
#include "samples/SampleData.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempDir.h"
#include "tests/samples/SampleFixtures.h"

using namespace notara::test;

namespace {

// Adds an "APPL" chunk signed "REX " to a sox-made AIFF file (FORM size fixed up). Arguments:
// source, target, count byte, entries as w0,w1,w2 triples, and optionally a declared chunk size
// and the data length (entries are placed at 1020 + 12k).
const char* const kRexWriter = R"(
import struct, sys
src, dst, count, entries = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
declared = int(sys.argv[5]) if len(sys.argv) > 5 else None
length = int(sys.argv[6]) if len(sys.argv) > 6 else None
triples = [tuple(int(v) for v in e.split(',')) for e in entries.split(';') if e]
data = bytearray(1020 + 12 * len(triples))
data[11] = count
for k, (w0, w1, w2) in enumerate(triples):
    struct.pack_into('>III', data, 1020 + 12 * k, w0, w1, w2)
if length is not None:
    data = data[:length]
body = b'REX ' + bytes(data)
size = len(body) if declared is None else declared
chunk = b'APPL' + struct.pack('>I', size) + body + (b'\0' if len(body) % 2 else b'')
aiff = open(src, 'rb').read()
assert aiff[:4] == b'FORM' and aiff[8:12] == b'AIFF'
out = aiff[:4] + struct.pack('>I', len(aiff) - 8 + len(chunk)) + aiff[8:] + chunk
open(dst, 'wb').write(out)
)";

std::vector<uint32_t> Flat(const std::vector<RexAiffSlice>& list)
{
    std::vector<uint32_t> words;
    for (const RexAiffSlice& slice : list)
        words.insert(words.end(), {slice.w0, slice.w1, slice.end});
    return words;
}

} // namespace

// No decoder library exists here: every REX file is refused as an unsupported format (5, not 2
// "damaged") and the binding stays unbound, so the next file tries again.
TEST(RexLibrary, ReadRexRefusesTheFileAsUnsupported)
{
    TempDir dir;
    // A REX2 file starts as an IFF "CAT " list; the other readers do not take it either.
    dir.Put("loop.rx2", std::string("CAT \0\0\0\x10REX2HEAD\0\0\0\0", 20));
    dir.Put("loop.rex", "not decoded");
    for (const char* name : {"loop.rx2", "loop.rex", "loop.rx2"}) {
        SampleData sample;
        EXPECT_EQ(sample.Load(HostContentPath(dir.File(name)), true, 0), 5) << name;
        EXPECT_FALSE(TRexLibrary::IsBound());
        EXPECT_EQ(TRexLibrary::UseCount(), 0);
    }
    EXPECT_EQ(TRexLibrary::Bind(), TRexLibrary::kNotFound);
    EXPECT_EQ(TRexLibrary::UseCount(), 0);
}

TEST(RexLibraryDeathTest, UnbindWhileUnboundEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TRexLibrary::Unbind(), ::testing::ExitedWithCode(1), "");
}

TEST(RexLibrary, SlicesFromAiffTable)
{
    PrivateHeapScope heap;
    TempDir dir;
    dir.Put("rex.py", kRexWriter);
    const std::string source = SampleFixturePath("aiff_s16_1.aif");
    struct Case
    {
        const char* name;
        int count;
        const char* entries;
        const char* extra; // declared size and data length, or ""
        int result;
        std::vector<RexAiffSlice> slices;
    };
    const uint32_t f = 1001;
    const Case cases[] = {
        {"count0", 0, "", "", 0, {{0, 0, f}}},
        {"three", 3, "100,1,400;200,2,0;300,3,700", "", 0, {{100, 1, 0}, {200, 2, f}, {300, 3, 0}, {0, 0, f}}},
        {"pastframes", 2, "5,5,5000;6,6,7", "", 0, {{5, 5, 0}}},
        {"fewerinthedata", 5, "7,0,0", "", 0, {{7, 0, f}}},
        {"tiny", 1, "", "2", -1, {}},                  // chunk size below its signature
        {"short", 1, "", "10 8", -1, {}},              // data shorter than the count byte's reach
        {"beyond", 1, "1,1,1", "50000", -1, {}},       // data past the end of the file
    };
    for (const Case& k : cases) {
        const std::string target = dir.File(std::string(k.name) + ".aif");
        int status = -1;
        const std::string out = RunShell(Python3() + " '" + dir.File("rex.py") + "' '" + source + "' '" + target +
                                             "' " + std::to_string(k.count) + " '" + k.entries + "' " + k.extra +
                                             " 2>&1",
                                         &status);
        ASSERT_EQ(status, 0) << out;
        if (k.result == 0 && HaveTool("soxi")) {
            int soxStatus = -1;
            RunShell("soxi '" + target + "' >/dev/null 2>&1", &soxStatus);
            EXPECT_EQ(soxStatus, 0) << k.name << ": sox no longer reads the file";
        }
        SampleData sample;
        ASSERT_EQ(sample.Load(HostContentPath(target), false, 0), 0) << k.name;
        ASSERT_EQ(sample.frames, int32_t(f));
        std::vector<RexAiffSlice> list{{9, 9, 9}};
        EXPECT_EQ(ReadRexSlicesFromAiff(sample, list, HostContentPath(target)), k.result) << k.name;
        std::vector<RexAiffSlice> expected{{9, 9, 9}};
        expected.insert(expected.end(), k.slices.begin(), k.slices.end());
        EXPECT_EQ(Flat(list), Flat(expected)) << k.name;
    }
    SampleData plain;
    ASSERT_EQ(plain.Load(HostContentPath(source), false, 0), 0);
    std::vector<RexAiffSlice> list;
    EXPECT_EQ(ReadRexSlicesFromAiff(plain, list, HostContentPath(source)), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ReadRexSlicesFromAiff(plain, list, HostContentPath(dir.File("absent.aif"))), -1);
}
