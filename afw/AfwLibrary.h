#pragma once

#include "os/Resource.h"

#include <cstdint>

// Start-up and shut-down of the framework library and of the process-wide application.
namespace VT::AFW {

class Application;

constexpr int32_t kAfwVersion = 0x02010003;
constexpr int32_t kAfwBuildId = 0x00060031;

// Stores the module instance (the library's resource table; null allowed) in the process-wide
// application and returns it; null when no application exists.
Application* AfwSetModuleInstance(const os::ResourceTable* module);
// Application::Start of the process-wide application; false without one. Out of memory is
// reported ("Cannot initialize application!") and gives false.
bool AfwInitApplication();
// Application::Stop of the process-wide application, when there is one.
void AfwExitApplication();

// Checks the platform library's version, the caller's (CheckAfwVersion), then starts the
// framework's components. False (everything undone) when one cannot start, as when the
// framework is started a second time without AfwDeinit.
bool AfwInit(int32_t version, int32_t buildId);
// Stops what AfwInit started, in reverse; safe when nothing or only part was started.
void AfwDeinit();
// Ends the process through FatalError unless the caller was built against this framework.
void CheckAfwVersion(int32_t version, int32_t buildId);

// A process-wide byte the player sets at start-up; nothing depends on it.
void SetFrameworkFlag(uint8_t flag);
uint8_t GetFrameworkFlag();

// True while AfwInit's components run (between a successful AfwInit and AfwDeinit).
bool IsAfwStarted();

} // namespace VT::AFW
