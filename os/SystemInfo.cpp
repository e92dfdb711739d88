#include "os/SystemInfo.h"

#include <unistd.h>

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define NOTARA_HAS_CPUID 1
#else
#define NOTARA_HAS_CPUID 0
#endif

namespace os {

namespace {

class ProcessorCpuidProbe final : public CpuidProbe {
public:
    constexpr ProcessorCpuidProbe() = default;

    bool HasCpuid() const override {
#if NOTARA_HAS_CPUID
        // On 32-bit x86 this flips the ID flag of EFLAGS; on x86-64 it is always there.
        return __get_cpuid_max(0, nullptr) != 0;
#else
        return false;
#endif
    }

    uint32_t StandardFeatures() const override {
        unsigned a = 0, b = 0, c = 0, d = 0;
#if NOTARA_HAS_CPUID
        __get_cpuid(1, &a, &b, &c, &d);
#endif
        return d;
    }

    uint32_t HighestExtendedLeaf() const override {
#if NOTARA_HAS_CPUID
        return __get_cpuid_max(0x80000000u, nullptr);
#else
        return 0;
#endif
    }

    uint32_t ExtendedFeatures() const override {
        unsigned a = 0, b = 0, c = 0, d = 0;
#if NOTARA_HAS_CPUID
        __get_cpuid(0x80000001u, &a, &b, &c, &d);
#endif
        return d;
    }

    bool SseInstructionRuns() const override {
#if defined(__x86_64__)
        return true;  // SSE is part of the x86-64 base; the kernel always enables it
#elif defined(__i386__)
        // Linux enables SSE whenever the processor has FXSR (bit 24) and SSE (bit 25).
        return (StandardFeatures() & (3u << 24)) == (3u << 24);
#else
        return false;
#endif
    }
};

constinit ProcessorCpuidProbe processorProbe;
constinit const CpuidProbe* installedProbe = nullptr;
constinit const SystemInfo* systemInfoOverride = nullptr;

uint16_t ProcessorFamily() {
#if NOTARA_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return 0;
    }
    // Leaf 1 EAX: base family in bits 8-11, extended family in bits 20-27.
    unsigned family = (a >> 8) & 0xFu;
    if (family == 0xFu) {
        family += (a >> 20) & 0xFFu;
    }
    return static_cast<uint16_t>(family);
#else
    return 0;
#endif
}

}  // namespace

void GetSystemInfo(SystemInfo* info) {
    if (info == nullptr) {
        return;
    }
    if (systemInfoOverride != nullptr) {
        *info = *systemInfoOverride;
        return;
    }
    SystemInfo result;
#if NOTARA_HAS_CPUID
    result.processorArchitecture = kProcessorArchitectureIntel;
    result.processorLevel = ProcessorFamily();
#endif
    result.pageSize = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    result.numberOfProcessors = processors > 0 ? static_cast<uint32_t>(processors) : 1u;
    *info = result;
}

void SetSystemInfoOverride(const SystemInfo* info) {
    systemInfoOverride = info;
}

const CpuidProbe& GetCpuidProbe() {
    return installedProbe != nullptr ? *installedProbe : processorProbe;
}

void SetCpuidProbe(const CpuidProbe* probe) {
    installedProbe = probe;
}

namespace {

constexpr uint8_t kFeaturesRead = 1;
constexpr uint8_t kAvx = 2;
constexpr uint8_t kAvx2 = 4;
// 0 until the first question; threads that ask at once all find the same answer.
constinit std::atomic<uint8_t> vectorFeatures{0};

uint8_t VectorFeatures() {
    uint8_t features = vectorFeatures.load(std::memory_order_relaxed);
    if (features == 0) {
        features = kFeaturesRead;
#if NOTARA_HAS_CPUID
        // The answers include the system's: it must save the wide registers.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx")) {
            features |= kAvx;
        }
        if (__builtin_cpu_supports("avx2")) {
            features |= kAvx2;
        }
#endif
        vectorFeatures.store(features, std::memory_order_relaxed);
    }
    return features;
}

}  // namespace

bool ProcessorRunsAvx() {
    return (VectorFeatures() & kAvx) != 0;
}

bool ProcessorRunsAvx2() {
    return (VectorFeatures() & kAvx2) != 0;
}

}  // namespace os
