#pragma once
// What an installer does for a content folder, shared by the content tools: the user's
// preferences name the folder as ContentDir and InstallDir, the first output pair goes to the
// audio device's first two ports unless a map is stored, and the audio device is named.

#include <filesystem>
#include <string>

#include "platform/text/ContentPath.h"

namespace notara::host {

// The Windows-form location of a host path, as the content classes store it.
ContentPath LocationOf(const std::filesystem::path& hostPath);

// A collection becomes one folder name under instruments/, as the player builds it.
bool IsCollectionName(const std::string& name);

// The content tools' shared options: --folder DIR, --collection NAME, --register,
// --audio-device NAME.
struct ContentOptions
{
    std::string folder;
    std::string collection;
    bool registerContent = false;
    std::string audioDevice;
    // --audio-device was given (an empty NAME forgets the stored device).
    bool audioDeviceGiven = false;
};

// When argv[i] is one of the shared options, takes it (and its value, moving i on): 1. When it
// is one but its value is missing: -1. Otherwise 0.
int TakeContentOption(int argc, char** argv, int& i, ContentOptions& options);

// `tool` prefixes the message when the preferences cannot be written. With registerContent
// false only the audio device is stored: a given name is stored, a given empty one removes the
// stored device (the library then opens its preferred output), none leaves it as it is.
bool RegisterContent(const char* tool, const std::filesystem::path& folder, const ContentOptions& options);

} // namespace notara::host
