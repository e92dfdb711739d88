#pragma once
// Processor feature detection: one process-wide word of feature flags, filled
// at each start-up of the platform library and only ever added to.

#include <atomic>
#include <cstdint>

namespace VT::PXL {

// Bits of CpuFeatureFlags.
inline constexpr uint32_t kCpuFeatureMmx = 1;
inline constexpr uint32_t kCpuFeatureSse = 2;        // SSE reported and usable
inline constexpr uint32_t kCpuFeature3DNow = 4;
inline constexpr uint32_t kCpuFeatureSseLevel15 = 8; // SSE usable on an x86 of processor level 15

// 0 at load; DetectSystem only sets bits. Read by the engine and the drawing
// code after start-up.
extern constinit std::atomic<uint32_t> CpuFeatureFlags;

// The CPUID words cached by the first CpuInfo call.
struct CpuInfoCache {
    int32_t detectionState = 0;     // 0 not yet detected, -1 no CPUID, other values detected
    uint32_t standardFeatures = 0;  // EDX of leaf 1
    uint32_t extendedFeatures = 0;  // EDX of leaf 0x80000001, 0 without that leaf
};

extern constinit CpuInfoCache cpuInfoCache;

// Fills CpuFeatureFlags from the system information and the processor.
// 1 done, 0 when the platform or the processor architecture is not one it
// knows (no flag is set then).
int DetectSystem();

// Query 11: MMX (bit 23 of the standard word); query 12: 3DNow! (bit 31 of the
// extended word). 1 or 0; every query answers 0 without CPUID.
int CpuInfo(int query);

bool CpuSupportsSse();
bool OsSupportsSse();
bool IsSseUsable();

}  // namespace VT::PXL
