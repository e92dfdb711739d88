#pragma once
// What an installer does for a content folder, shared by the content tools: the user's
// preferences name the folder as ContentDir and InstallDir, the first output pair goes to the
// audio device's first two ports unless a map is stored, and the audio device is named.

#include <filesystem>
#include <string>

namespace notara::host {

// `tool` prefixes the message when the preferences cannot be written. With registerContent
// false only a non-empty audioDevice is stored.
bool RegisterContent(const char* tool, const std::filesystem::path& folder, bool registerContent,
                     const std::string& audioDevice);

} // namespace notara::host
