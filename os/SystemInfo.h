#pragma once
// What the system and the processor report about themselves: the system
// information record and the CPUID answers the feature detection reads. Each
// can be replaced by a test through its setter.
//
// On x86 and x86-64 the architecture is reported as x86 (0), because callers
// written for 32-bit Windows accept only that value for Intel processors; the
// processor level is the CPU family (the base family, plus the extended family
// when the base is 15). Any other architecture is reported as unknown.

#include <cstdint>

namespace os {

inline constexpr uint16_t kProcessorArchitectureIntel = 0;
inline constexpr uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr uint16_t kProcessorArchitectureUnknown = 0xFFFF;

struct SystemInfo {
    uint16_t processorArchitecture = kProcessorArchitectureUnknown;
    uint16_t processorLevel = 0;
    uint32_t pageSize = 0;
    uint32_t numberOfProcessors = 0;
};

void GetSystemInfo(SystemInfo* info);

// Null restores the real answer.
void SetSystemInfoOverride(const SystemInfo* info);

// The CPUID answers of the processor. Leaves are only asked for when the
// caller has checked that they exist.
class CpuidProbe {
public:
    virtual bool HasCpuid() const = 0;
    virtual uint32_t StandardFeatures() const = 0;      // EDX of leaf 1
    virtual uint32_t HighestExtendedLeaf() const = 0;   // EAX of leaf 0x80000000
    virtual uint32_t ExtendedFeatures() const = 0;      // EDX of leaf 0x80000001
    virtual bool SseInstructionRuns() const = 0;        // an SSE instruction executes

protected:
    constexpr CpuidProbe() = default;
    ~CpuidProbe() = default;
};

// The installed probe: the real processor unless a test installed another.
const CpuidProbe& GetCpuidProbe();

// Null restores the real processor.
void SetCpuidProbe(const CpuidProbe* probe);

// Whether the processor and the system run AVX, and AVX2, instructions (the vector forms that
// are chosen at run time): asked at the first call, not at start-up, and kept. Any thread,
// without waiting.
bool ProcessorRunsAvx();
bool ProcessorRunsAvx2();

}  // namespace os
