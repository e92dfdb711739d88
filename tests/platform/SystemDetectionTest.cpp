#include "platform/pxl/SystemDetection.h"

#include "os/SystemInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace VT::PXL;

constexpr uint32_t kMmx = 1u << 23;
constexpr uint32_t kSse = 1u << 25;
constexpr uint32_t k3DNow = 1u << 31;

class FakeProbe final : public os::CpuidProbe {
public:
    bool hasCpuid = true;
    uint32_t standard = 0;
    uint32_t highestExtended = 0x80000008u;
    uint32_t extended = 0;
    bool sseRuns = true;

    bool HasCpuid() const override { return hasCpuid; }
    uint32_t StandardFeatures() const override { return standard; }
    uint32_t HighestExtendedLeaf() const override { return highestExtended; }
    uint32_t ExtendedFeatures() const override { return extended; }
    bool SseInstructionRuns() const override { return sseRuns; }
};

struct DetectionCase {
    const char* name;
    bool hasCpuid;
    uint32_t standard;
    uint32_t highestExtended;
    uint32_t extended;
    bool sseRuns;
    uint16_t architecture;
    uint16_t level;
    int expectedResult;
    uint32_t expectedFlags;
};

class SystemDetectionTest : public testing::Test {
protected:
    void SetUp() override {
        CpuFeatureFlags = 0;
        cpuInfoCache = {};
    }
    void TearDown() override {
        os::SetCpuidProbe(nullptr);
        os::SetSystemInfoOverride(nullptr);
        CpuFeatureFlags = 0;
        cpuInfoCache = {};
    }
};

class SystemDetectionTableTest : public SystemDetectionTest, public testing::WithParamInterface<DetectionCase> {};

TEST_P(SystemDetectionTableTest, SetsTheFlagsTheProcessorAndSystemAllow) {
    const DetectionCase& c = GetParam();
    FakeProbe probe;
    probe.hasCpuid = c.hasCpuid;
    probe.standard = c.standard;
    probe.highestExtended = c.highestExtended;
    probe.extended = c.extended;
    probe.sseRuns = c.sseRuns;
    os::SetCpuidProbe(&probe);
    os::SystemInfo info;
    info.processorArchitecture = c.architecture;
    info.processorLevel = c.level;
    os::SetSystemInfoOverride(&info);

    EXPECT_EQ(DetectSystem(), c.expectedResult);
    EXPECT_EQ(CpuFeatureFlags.load(), c.expectedFlags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemDetectionTableTest,
    testing::Values(
        DetectionCase{"MmxSseLevel6", true, kMmx | kSse, 0x80000008u, 0, true, 0, 6, 1, 3},
        DetectionCase{"MmxSseLevel15", true, kMmx | kSse, 0x80000008u, 0, true, 0, 15, 1, 11},
        DetectionCase{"SseNotRunning", true, kMmx | kSse, 0x80000008u, 0, false, 0, 15, 1, 1},
        DetectionCase{"NoCpuid", false, kMmx | kSse, 0x80000008u, k3DNow, true, 0, 15, 1, 0},
        DetectionCase{"ThreeDNow", true, kMmx, 0x80000001u, k3DNow, true, 0, 6, 1, 5},
        DetectionCase{"ExtendedLeafTooLow", true, kMmx, 0x80000000u, k3DNow, true, 0, 6, 1, 1},
        DetectionCase{"Level15OnIa64IsNotX86", true, kSse, 0x80000008u, 0, true, 6, 15, 1, 2},
        DetectionCase{"Amd64ArchitectureCode", true, kMmx | kSse, 0x80000008u, 0, true, 9, 15, 0, 0},
        DetectionCase{"UnknownArchitecture", true, kMmx | kSse, 0x80000008u, 0, true, 0xFFFF, 6, 0, 0}),
    [](const testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

TEST_F(SystemDetectionTest, CpuInfoCachesItsFirstAnswers) {
    FakeProbe probe;
    probe.standard = kMmx;
    probe.highestExtended = 0x80000000u;
    os::SetCpuidProbe(&probe);

    EXPECT_EQ(CpuInfo(11), 1);
    EXPECT_EQ(CpuInfo(12), 0);
    EXPECT_EQ(cpuInfoCache.detectionState, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(CpuInfo(99), 0);

    probe.standard = 0;  // the cache keeps the first answer
    EXPECT_EQ(CpuInfo(11), 1);

    cpuInfoCache = {};
    probe.hasCpuid = false;
    EXPECT_EQ(CpuInfo(11), 0);
    EXPECT_EQ(cpuInfoCache.detectionState, -1);
}

TEST_F(SystemDetectionTest, DetectionOnlyAddsFlags) {
    FakeProbe probe;
    os::SetCpuidProbe(&probe);
    CpuFeatureFlags = kCpuFeature3DNow;
    EXPECT_EQ(DetectSystem(), 1);
    EXPECT_EQ(CpuFeatureFlags.load() & kCpuFeature3DNow, kCpuFeature3DNow);
}

// The real processor, checked against what the kernel reports.
TEST_F(SystemDetectionTest, RealProcessorAgreesWithProcCpuinfo) {
#if !defined(__x86_64__) && !defined(__i386__)
    GTEST_SKIP() << "not an x86 processor";
#endif
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string flags;
    int family = -1;
    while (std::getline(cpuinfo, line)) {
        if (flags.empty() && line.rfind("flags", 0) == 0) {
            flags = " " + line.substr(line.find(':') + 1) + " ";
        }
        if (family < 0 && line.rfind("cpu family", 0) == 0) {
            family = std::stoi(line.substr(line.find(':') + 1));
        }
    }
    if (flags.empty()) {
        GTEST_SKIP() << "/proc/cpuinfo has no flags line";
    }
    auto has = [&flags](const char* name) { return flags.find(std::string(" ") + name + " ") != std::string::npos; };

    EXPECT_EQ(CpuInfo(11) != 0, has("mmx"));
    EXPECT_EQ(CpuInfo(12) != 0, has("3dnow"));
    EXPECT_EQ(IsSseUsable(), has("sse"));

    os::SystemInfo info;
    os::GetSystemInfo(&info);
    EXPECT_EQ(info.processorArchitecture, os::kProcessorArchitectureIntel);
    EXPECT_EQ(info.processorLevel, family);

    EXPECT_EQ(DetectSystem(), 1);
    const uint32_t expected = (has("mmx") ? kCpuFeatureMmx : 0u) | (has("sse") ? kCpuFeatureSse : 0u) |
                              (has("3dnow") ? kCpuFeature3DNow : 0u) |
                              (has("sse") && family == 15 ? kCpuFeatureSseLevel15 : 0u);
    EXPECT_EQ(CpuFeatureFlags.load(), expected);
}

}  // namespace
