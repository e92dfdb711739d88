#pragma once

#include <cstdint>

#include "wdg/ControlRegistry.h"

// Start-up and shut-down of the widget library.
namespace VT::WDG {

constexpr int32_t kWdgVersion = 0x03000006;
constexpr int32_t kWdgBuildId = 0x00060031;

// 1 on success, 0 when the start-up ran out of memory (undone). A second call without DeinitWdg,
// or a caller built against another version, is a fatal error.
int32_t InitWdg(int32_t version, int32_t buildId);
// Empties the control registry, releases the region pool, clears the initialised mark.
void DeinitWdg();
bool IsWdgInitialised();
// The record-format version control writers write: always -1, the current versions.
int32_t GetRecordWriteVersion();

// Registers the audio host's list types ("AudioRoutingList", "AudioMidiList") on the first call
// after each InitWdg; later calls, and calls while the library is not started, do nothing. The
// audio library passes its own lists' factories; without them the types create plain lists.
void RegisterAudioHostControls(ControlFactory routingList = nullptr, ControlFactory midiList = nullptr);

} // namespace VT::WDG
