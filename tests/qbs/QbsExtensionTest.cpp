#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "extension/QbsClientTable.h"
#include "extension/QbsMemory.h"
#include "extension/VT_QBS.h"
#include "samples/QbsExtension.h"
#include "tests/common/TempDir.h"

namespace {

using notara::test::TempDir;

enum class Binding { InProcess, Loaded };

void PrintTo(Binding binding, std::ostream* out)
{
    *out << (binding == Binding::InProcess ? "in process" : "loaded");
}

class QbsExtension : public testing::TestWithParam<Binding>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Binding::InProcess) {
            api.Initialize = ::Initialize;
            api.SetBufferSize = ::SetBufferSize;
            api.LoadSegment = ::LoadSegment;
            api.GetSegment = ::GetSegment;
            api.Terminate = ::Terminate;
            api.GetNumClients = ::GetNumClients;
            versionInfo = VT_QBS_VersionInfo;
            return;
        }
        module = dlopen(NOTARA_QBS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        api.Initialize = reinterpret_cast<VtQbsInitializeFn>(dlsym(module, "Initialize"));
        api.SetBufferSize = reinterpret_cast<VtQbsSetBufferSizeFn>(dlsym(module, "SetBufferSize"));
        api.LoadSegment = reinterpret_cast<VtQbsLoadSegmentFn>(dlsym(module, "LoadSegment"));
        api.GetSegment = reinterpret_cast<VtQbsGetSegmentFn>(dlsym(module, "GetSegment"));
        api.Terminate = reinterpret_cast<VtQbsTerminateFn>(dlsym(module, "Terminate"));
        api.GetNumClients = reinterpret_cast<VtQbsGetNumClientsFn>(dlsym(module, "GetNumClients"));
        versionInfo = static_cast<const char*>(dlsym(module, "VT_QBS_VersionInfo"));
        ASSERT_TRUE(api.Initialize && api.SetBufferSize && api.LoadSegment && api.GetSegment &&
                    api.Terminate && api.GetNumClients && versionInfo);
    }

    void TearDown() override
    {
        if (api.Terminate != nullptr) {
            for (int32_t client = 0; client < kQbsClientCount; ++client)
                api.Terminate(client);
        }
        if (module != nullptr)
            dlclose(module);
    }

    int32_t Claim(int32_t bytes)
    {
        const int32_t client = api.Initialize();
        EXPECT_GE(client, 0);
        api.SetBufferSize(client, bytes, 0);
        return client;
    }

    // The six entry points, bound either to the code linked into this program or to the built
    // library through dlopen, so both run the same checks.
    ::QbsExtension api;
    const char* versionInfo = nullptr;
    void* module = nullptr;
};

// Never 0, so a zero in a served segment comes from the extension.
uint8_t FileByte(int64_t position)
{
    return static_cast<uint8_t>(position % 251 + 1);
}

std::string PatternFile(const TempDir& dir, const std::string& name, int64_t size)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(FileByte(i));
    dir.Put(name, bytes);
    return dir.File(name);
}

TEST_P(QbsExtension, ClientSlotsAreClaimedBySetBufferSizeAndFreedByTerminate)
{
    const int32_t first = api.Initialize();
    EXPECT_EQ(api.Initialize(), first) << "Initialize alone claims nothing";
    for (int32_t i = 0; i < kQbsClientCount; ++i)
        EXPECT_EQ(Claim(i == 7 ? 0 : 64), i);
    EXPECT_EQ(api.Initialize(), -1);
    EXPECT_EQ(api.GetNumClients(), kQbsClientCount) << "size 0 claims the slot too";
    api.Terminate(5);
    EXPECT_EQ(api.Initialize(), 5);
    EXPECT_EQ(api.GetNumClients(), kQbsClientCount - 1);
    api.Terminate(-1);
    api.Terminate(kQbsClientCount);
    api.SetBufferSize(kQbsClientCount, 64, 0);
    EXPECT_EQ(api.GetNumClients(), kQbsClientCount - 1);

    TempDir dir;
    const int fd = open(PatternFile(dir, "f.bin", 4096).c_str(), O_RDONLY);
    EXPECT_EQ(api.LoadSegment(7, fd, 0, 1, 1), nullptr) << "a slot of size 0 has no buffer";
    EXPECT_EQ(api.LoadSegment(-1, fd, 0, 1, 1), nullptr);
    EXPECT_EQ(api.LoadSegment(kQbsClientCount, fd, 0, 1, 1), nullptr);
    close(fd);
}

struct SegmentCase
{
    const char* name;
    int64_t fileSize;
    int32_t bufferSize;
    int64_t offset;
    int32_t length;
    int32_t alignment;
    bool served;
};

TEST_P(QbsExtension, LoadSegmentReadsAlignedRunsAndReportsTheRequestedByte)
{
    const SegmentCase cases[] = {
        {"lead 488, read of 1024 from 512", 4096, 2048, 1000, 100, 512, true},
        {"read clipped to the end of the file", 4096, 2048, 3900, 600, 512, true},
        {"unaligned run, alignment 1", 4096, 2048, 17, 2000, 1, true},
        {"offset at the end of the file", 4096, 2048, 4096, 100, 512, false},
        {"length one byte over the buffer", 4096, 2048, 0, 2049, 512, false},
        {"widened read beyond the slack", 20000, 10000, 3000, 10000, 4096, false},
        {"widened read within the slack", 20000, 10000, 3000, 6000, 4096, true},
        {"whole buffer at an aligned offset", 20000, 10000, 0, 10000, 4096, true},
        {"negative length", 4096, 2048, 0, -1, 512, false},
        {"alignment 0", 4096, 2048, 0, 10, 0, false},
    };
    TempDir dir;
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = open(PatternFile(dir, "f.bin", c.fileSize).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const int32_t client = Claim(c.bufferSize);
        // Fill the buffer with an earlier segment, so stale bytes would show.
        ASSERT_NE(api.LoadSegment(client, fd, 0, c.bufferSize, 1), nullptr);
        lseek(fd, 77, SEEK_SET);

        const uint8_t* segment = api.LoadSegment(client, fd, c.offset, c.length, c.alignment);
        const int64_t position = lseek(fd, 0, SEEK_CUR);
        if (!c.served) {
            EXPECT_EQ(segment, nullptr);
            EXPECT_EQ(position, 77) << "a refused request moves nothing";
        } else {
            ASSERT_NE(segment, nullptr);
            EXPECT_EQ(position, c.offset + c.length);
            const int64_t lead = c.offset % c.alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(segment - lead) % 4096, 0u) << "page-aligned buffer";
            for (int32_t i = 0; i < c.length; ++i) {
                const int64_t at = c.offset + i;
                const uint8_t want = at < c.fileSize ? FileByte(at) : 0;
                ASSERT_EQ(segment[i], want) << "byte " << i;
            }
        }
        api.Terminate(client);
        close(fd);
    }
}

TEST_P(QbsExtension, FailedOrEmptyReadsAreRefusedAndRestoreThePosition)
{
    TempDir dir;
    const std::string path = PatternFile(dir, "f.bin", 8192);
    const int32_t client = Claim(4096);
    const int readable = open(path.c_str(), O_RDONLY);
    ASSERT_NE(api.LoadSegment(client, readable, 0, 4096, 512), nullptr);
    close(readable);

    const int writeOnly = open(path.c_str(), O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    EXPECT_EQ(api.LoadSegment(client, writeOnly, 1000, 100, 512), nullptr);
    EXPECT_EQ(lseek(writeOnly, 0, SEEK_CUR), 1000);
    close(writeOnly);
    EXPECT_EQ(api.LoadSegment(client, -1, 0, 100, 512), nullptr) << "no file, no size";
}

TEST_P(QbsExtension, OffsetsBeyondTwoGibibytesAreServed)
{
    TempDir dir;
    const std::string path = dir.File("big.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const int64_t at = (int64_t{5} << 30) / 2 + 3; // 2.5 GiB + 3, sparse before it
    const char marker[] = "far";
    ASSERT_EQ(pwrite(fd, marker, 3, at), 3);
    const int32_t client = Claim(4096);
    const uint8_t* segment = api.LoadSegment(client, fd, at, 3, 512);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(std::memcmp(segment, marker, 3), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), at + 3);
    close(fd);
}

TEST_P(QbsExtension, UnbufferedDescriptorsFallBackWhenTheRequestIsUnaligned)
{
    TempDir dir;
    const std::string path = PatternFile(dir, "f.bin", 8192);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0)
        GTEST_SKIP() << "the temporary folder's file system refuses O_DIRECT";
    const int32_t client = Claim(4096);
    const uint8_t* aligned = api.LoadSegment(client, fd, 1024, 1024, 512);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(aligned[0], FileByte(1024));
    const uint8_t* unaligned = api.LoadSegment(client, fd, 1001, 333, 1);
    ASSERT_NE(unaligned, nullptr);
    EXPECT_EQ(unaligned[0], FileByte(1001));
    EXPECT_EQ(unaligned[332], FileByte(1333));
    close(fd);
}

// The byte-wise meaning of a copy: each source byte XORed with the key byte of its position,
// then placed in its sample reversed when swapping.
void ReferenceCopy(const std::vector<uint8_t>& source, int bytes, int channels, int32_t frames,
                   bool swap, const uint8_t* key, int64_t phase, std::vector<uint8_t>* outputs)
{
    const int frameBytes = bytes * channels;
    for (int32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < bytes; ++k) {
                const int64_t s = int64_t{f} * frameBytes + c * bytes + k;
                uint8_t v = source[static_cast<size_t>(s)];
                if (key != nullptr)
                    v ^= key[static_cast<uint64_t>(phase + s) & 15];
                outputs[c][static_cast<size_t>(f * bytes + (swap ? bytes - 1 - k : k))] = v;
            }
        }
    }
}

TEST_P(QbsExtension, CopyKernelsMatchTheByteWiseReference)
{
    std::mt19937 random(20);
    std::vector<uint8_t> source(4096);
    for (uint8_t& b : source)
        b = static_cast<uint8_t>(random());
    uint8_t key[16];
    for (uint8_t& b : key)
        b = static_cast<uint8_t>(random());

    const int32_t frames = 37;
    for (int bits : {16, 24, 32}) {
        for (int channels : {1, 2}) {
            for (int mode = 0; mode < 4; ++mode) {
                const bool swap = (mode & 1) != 0;
                const uint8_t* useKey = (mode & 2) != 0 ? key : nullptr;
                for (int64_t phase : {int64_t{5}, int64_t{-1}, (int64_t{3} << 32) + 9}) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, " << channels
                                                    << " channels, mode " << mode << ", phase " << phase);
                    const int bytes = bits / 8;
                    std::vector<uint8_t> want[2] = {std::vector<uint8_t>(frames * bytes, 0xAA),
                                                    std::vector<uint8_t>(frames * bytes, 0xAA)};
                    ReferenceCopy(source, bytes, channels, frames, swap, useKey, phase, want);
                    std::vector<uint8_t> got[2] = {std::vector<uint8_t>(frames * bytes, 0xAA),
                                                   std::vector<uint8_t>(frames * bytes, 0xAA)};
                    api.GetSegment(0, swap, bits, got[0].data(), channels == 2 ? got[1].data() : nullptr,
                                   0, frames, useKey, phase, 0, 0, source.data());
                    EXPECT_EQ(got[0], want[0]);
                    EXPECT_EQ(got[1], want[1]);
                }
            }
        }
    }
}

TEST_P(QbsExtension, KeyPhaseCountsInSixteens)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t source[4] = {0, 0, 0, 0};
    uint8_t at0[4], at16[4], atMinus1[4];
    api.GetSegment(0, 0, 16, at0, nullptr, 0, 2, key, 0, 0, 0, source);
    api.GetSegment(0, 0, 16, at16, nullptr, 0, 2, key, 16, 0, 0, source);
    api.GetSegment(0, 0, 16, atMinus1, nullptr, 0, 2, key, -1, 0, 0, source);
    EXPECT_EQ(std::memcmp(at0, at16, 4), 0);
    EXPECT_EQ(at0[0], 1);
    EXPECT_EQ(atMinus1[0], 16);
    EXPECT_EQ(atMinus1[1], 1);
}

TEST_P(QbsExtension, OffsetsGuardsAndRefusedCallsWriteWhereTheyShould)
{
    std::vector<uint8_t> source(256);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i + 1);

    // Stereo 16-bit, source offset 8, output offset 3: writing starts at byte 4 + 6.
    std::vector<uint8_t> left(64, 0), right(64, 0);
    api.GetSegment(0, 0, 16, left.data(), right.data(), 3, 2, nullptr, 0, 0, 8, source.data());
    EXPECT_EQ(std::vector<uint8_t>(left.begin(), left.begin() + 10), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(left[10], source[8]);
    EXPECT_EQ(right[10], source[10]);
    EXPECT_EQ(left[12], source[12]);
    EXPECT_EQ(left[14], 0);

    // Width 8 and bad client indices change nothing.
    std::vector<uint8_t> untouched(64, 0x5A);
    const std::vector<uint8_t> before = untouched;
    api.GetSegment(0, 0, 8, untouched.data(), nullptr, 0, 4, nullptr, 0, 0, 0, source.data());
    api.GetSegment(-1, 0, 16, untouched.data(), nullptr, 0, 4, nullptr, 0, -1, 0, source.data());
    api.GetSegment(kQbsClientCount, 0, 16, untouched.data(), nullptr, 0, 4, nullptr, 0, 0, 0, source.data());
    EXPECT_EQ(untouched, before);

    // 24-bit mono: guard 10 after 10 frames repeats sample 9 into samples 10 to 17; guard -1
    // repeats sample 0 into the eight before it, here with output offset 0.
    std::vector<uint8_t> out(3 * 40, 0);
    uint8_t* start = out.data() + 3 * 8;
    api.GetSegment(0, 0, 24, start, nullptr, 0, 10, nullptr, 0, 10, 0, source.data());
    for (int s = 10; s < 18; ++s)
        EXPECT_EQ(std::memcmp(start + 3 * s, source.data() + 27, 3), 0) << "sample " << s;
    EXPECT_EQ(start[3 * 18], 0);
    api.GetSegment(0, 0, 24, start, nullptr, 0, 0, nullptr, 0, -1, 0, source.data());
    for (int s = -8; s < 0; ++s)
        EXPECT_EQ(std::memcmp(start + 3 * s, source.data(), 3), 0) << "sample " << s;
}

TEST_P(QbsExtension, GetSegmentReadsTheCurrentSegmentWithoutASource)
{
    TempDir dir;
    const int fd = open(PatternFile(dir, "f.bin", 4096).c_str(), O_RDONLY);
    const int32_t client = Claim(2048);
    ASSERT_NE(api.LoadSegment(client, fd, 1000, 400, 512), nullptr);
    uint8_t left[8] = {}, right[8] = {};
    // Source offset 8 moves each output by 4 bytes.
    api.GetSegment(client, 1, 16, left, right, 0, 1, nullptr, 0, 0, 8, nullptr);
    EXPECT_EQ(left[4], FileByte(1009));
    EXPECT_EQ(left[5], FileByte(1008));
    EXPECT_EQ(right[4], FileByte(1011));
    EXPECT_EQ(right[5], FileByte(1010));
    close(fd);
}

TEST_P(QbsExtension, VersionRecordNamesOneTwoNine)
{
    std::vector<std::string> texts;
    const char* at = versionInfo;
    while (*at != '\0') {
        texts.emplace_back(at);
        at += texts.back().size() + 1;
        ASSERT_LT(at - versionInfo, 4096);
    }
    auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("\\StringFileInfo\\040704b0\\FileVersion=1, 2, 9, 0"));
    EXPECT_TRUE(has("\\StringFileInfo\\040704b0\\ProductVersion=1, 2, 9, 0"));
    EXPECT_TRUE(has("\\FixedFileVersion=1.2.9.0"));
}

INSTANTIATE_TEST_SUITE_P(Bindings, QbsExtension, testing::Values(Binding::InProcess, Binding::Loaded),
                         [](const testing::TestParamInfo<Binding>& info) {
                             return info.param == Binding::InProcess ? "InProcess" : "Loaded";
                         });

// Counts the memory calls and refuses or grants locks, in place of the system.
struct MemoryScript
{
    static inline bool grantLock = false;
    static inline int maps = 0, unmaps = 0, locks = 0, unlocks = 0;
    static inline std::size_t lastUnlockBytes = 0;

    static void* Map(std::size_t bytes) { ++maps; return SystemQbsMemoryOps().map(bytes); }
    static void Unmap(void* memory, std::size_t bytes) { ++unmaps; SystemQbsMemoryOps().unmap(memory, bytes); }
    static bool Lock(void*, std::size_t) { ++locks; return grantLock; }
    static void Unlock(void*, std::size_t bytes) { ++unlocks; lastUnlockBytes = bytes; }
};

class QbsBufferMemory : public testing::Test
{
protected:
    void SetUp() override
    {
        MemoryScript::maps = MemoryScript::unmaps = MemoryScript::locks = MemoryScript::unlocks = 0;
        SetQbsMemoryOps(&ops);
    }
    void TearDown() override
    {
        ReleaseAllQbsClients();
        SetQbsMemoryOps(nullptr);
    }
    QbsMemoryOps ops{MemoryScript::Map, MemoryScript::Unmap, MemoryScript::Lock, MemoryScript::Unlock};
};

TEST_F(QbsBufferMemory, ARefusedLockLeavesAWorkingUnlockedBuffer)
{
    MemoryScript::grantLock = false;
    const int32_t client = Initialize();
    SetBufferSize(client, 1024, 1);
    EXPECT_EQ(MemoryScript::locks, 1);
    EXPECT_FALSE(IsQbsClientLocked(client));
    TempDir dir;
    const int fd = open(PatternFile(dir, "f.bin", 2048).c_str(), O_RDONLY);
    const uint8_t* segment = LoadSegment(client, fd, 5, 10, 1);
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment[0], FileByte(5));
    close(fd);
    Terminate(client);
    EXPECT_EQ(MemoryScript::unlocks, 0);
    EXPECT_EQ(MemoryScript::unmaps, 1);
}

TEST_F(QbsBufferMemory, LockedBuffersAreUnlockedOverTheWholeMappingOnResizeAndUnload)
{
    MemoryScript::grantLock = true;
    const int32_t client = Initialize();
    SetBufferSize(client, 1000, 1);
    EXPECT_TRUE(IsQbsClientLocked(client));
    SetBufferSize(client, 3000, 0);
    EXPECT_FALSE(IsQbsClientLocked(client));
    EXPECT_EQ(MemoryScript::unlocks, 1);
    EXPECT_EQ(MemoryScript::lastUnlockBytes, 1000u + 4096u);

    SetBufferSize(Initialize(), 500, 1);
    ReleaseAllQbsClients();
    EXPECT_EQ(MemoryScript::maps, 3);
    EXPECT_EQ(MemoryScript::unmaps, 3);
    EXPECT_EQ(MemoryScript::unlocks, 2);
    EXPECT_EQ(GetNumClients(), 0);
}

} // namespace
