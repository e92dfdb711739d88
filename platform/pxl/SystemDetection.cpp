#include "platform/pxl/SystemDetection.h"

#include "os/MemoryServices.h"
#include "os/SystemInfo.h"

namespace VT::PXL {

constinit std::atomic<uint32_t> CpuFeatureFlags{0};
constinit CpuInfoCache cpuInfoCache;

namespace {

constexpr uint32_t kMmxBit = 1u << 23;
constexpr uint32_t kSseBit = 1u << 25;
constexpr uint32_t k3DNowBit = 1u << 31;
constexpr uint32_t kExtendedFeatureLeaf = 0x80000001u;

constexpr uint16_t kProcessorArchitecturePpc = 3;
constexpr uint16_t kProcessorArchitectureIa64 = 6;

void DetectCpu() {
    const os::CpuidProbe& probe = os::GetCpuidProbe();
    if (!probe.HasCpuid()) {
        cpuInfoCache.detectionState = -1;
        return;
    }
    cpuInfoCache.standardFeatures = probe.StandardFeatures();
    const uint32_t highest = probe.HighestExtendedLeaf();
    if (highest >= kExtendedFeatureLeaf) {
        cpuInfoCache.extendedFeatures = probe.ExtendedFeatures();
        cpuInfoCache.detectionState = 1;
    } else {
        // Any value but 0 and -1 means "detected"; a processor answering 0
        // here would be asked again on the next call, which does no harm.
        cpuInfoCache.detectionState = static_cast<int32_t>(highest);
    }
}

}  // namespace

int CpuInfo(int query) {
    if (cpuInfoCache.detectionState == 0) {
        DetectCpu();
    }
    if (cpuInfoCache.detectionState == -1) {
        return 0;
    }
    switch (query) {
    case 11:
        return (cpuInfoCache.standardFeatures & kMmxBit) != 0 ? 1 : 0;
    case 12:
        return (cpuInfoCache.extendedFeatures & k3DNowBit) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

bool CpuSupportsSse() {
    const os::CpuidProbe& probe = os::GetCpuidProbe();
    if (!probe.HasCpuid()) {
        return false;
    }
    return (probe.StandardFeatures() & kSseBit) != 0;
}

bool OsSupportsSse() {
    return os::GetCpuidProbe().SseInstructionRuns();
}

bool IsSseUsable() {
    return CpuSupportsSse() && OsSupportsSse();
}

int DetectSystem() {
    const int platform = os::GetPlatformId();
    if (platform < 0 || platform > os::kPlatformWin32Nt) {
        return 0;
    }
    os::SystemInfo info;
    os::GetSystemInfo(&info);
    const uint16_t architecture = info.processorArchitecture;
    if (architecture != os::kProcessorArchitectureIntel && architecture != kProcessorArchitecturePpc &&
        architecture != kProcessorArchitectureIa64) {
        return 0;
    }
    const bool x86Level15 = architecture == os::kProcessorArchitectureIntel && info.processorLevel == 15;
    if (CpuInfo(11) != 0) {
        CpuFeatureFlags |= kCpuFeatureMmx;
    }
    if (IsSseUsable()) {
        CpuFeatureFlags |= kCpuFeatureSse;
        if (x86Level15) {
            CpuFeatureFlags |= kCpuFeatureSseLevel15;
        }
    }
    if (CpuInfo(12) != 0) {
        CpuFeatureFlags |= kCpuFeature3DNow;
    }
    return 1;
}

}  // namespace VT::PXL
