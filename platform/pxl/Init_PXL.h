#pragma once

#include <cstddef>
#include <cstdint>

// Start-up and shut-down of the platform library, the version check of the libraries built on
// it, and the emergency memory reserve behind its new-handler.
namespace VT::PXL {

constexpr std::int32_t kPxlVersion = 0x01030002;
// High half 0x0006 and low half 0x0031 name the build configuration a client must match.
constexpr std::int32_t kPxlBuildId = 0x00060031;

// Starts the platform library: system detection, the new-handler, the platform pool and the
// main-thread object. 1 when started; 0 (after a full DeInit_PXL) when a step failed or threw.
// A wrong version or build id, or a second call while started, is a fatal error.
int Init_PXL(std::int32_t version, std::int32_t buildId);

// Shuts the library down in reverse: the registry store, the main-thread object, the pool, the
// reserve, the previous new-handler. Safe in any state, also after a failed start. Returns 1.
int DeInit_PXL();

// Ends the process through FatalError unless version and both halves of the build id match.
void CheckPxlVersion(std::int32_t version, std::int32_t buildId);

// Releases the current reserve; with kilobytes above 0 holds kilobytes * 1024 fresh bytes back
// for an out-of-memory emergency.
void ReserveEmergencyMemory(int kilobytes);

// The platform library's answer to a failed allocation: releases the reserve and answers 1
// (retry) when one is held, else 0 (give up). The handler installed in the C++ run-time calls it
// and throws std::bad_alloc on 0.
int NewHandler(std::size_t size);

} // namespace VT::PXL
