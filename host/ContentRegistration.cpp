#include "host/ContentRegistration.h"

#include <cstdio>

#include "os/HostPath.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/HeapString.h"

namespace notara::host {

ContentPath LocationOf(const std::filesystem::path& hostPath)
{
    ContentPath path;
    path.ParseNative(HeapString(os::ToWindowsPath(hostPath.c_str()).c_str()), kWindowsSyntax);
    return path;
}

bool IsCollectionName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

int TakeContentOption(int argc, char** argv, int& i, ContentOptions& options)
{
    const std::string name = argv[i];
    if (name == "--register") {
        options.registerContent = true;
        return 1;
    }
    if (name != "--folder" && name != "--collection" && name != "--audio-device")
        return 0;
    if (i + 1 >= argc)
        return -1;
    const std::string value = argv[++i];
    if (name == "--folder")
        options.folder = value;
    else if (name == "--collection")
        options.collection = value;
    else {
        options.audioDevice = value;
        options.audioDeviceGiven = true;
    }
    return 1;
}

bool RegisterContent(const char* tool, const std::filesystem::path& folder, const ContentOptions& options)
{
    if (!options.registerContent && !options.audioDeviceGiven)
        return true;
    const bool registerContent = options.registerContent;
    const std::string& audioDevice = options.audioDevice;
    VT::PXL::CreateRegistryStore("NotaraLib", "????");
    VT::PXL::RegistryStore* store = VT::PXL::GetRegistryStore();
    bool ok = store != nullptr;
    if (ok && registerContent) {
        // The stored folder ends in "\": the player puts file names right after it.
        const std::string text = os::ToWindowsPath(folder.c_str()) + "\\";
        ok = store->WriteString("ContentDir", text.c_str(), VT::PXL::kScopeUser) &&
             store->WriteString("InstallDir", text.c_str(), VT::PXL::kScopeUser);
    }
    if (ok && registerContent) {
        // Engine outputs have no device port until a setup maps them ("OutputChannel %d" is -1
        // by default), and the recorder takes the first pair: map it to the device's first two
        // ports, as a setup would. A stored map is the user's and stays.
        for (int channel = 0; channel < 2 && ok; ++channel) {
            const std::string key = "QK OutputChannel " + std::to_string(channel);
            int stored = 0;
            if (!store->ReadInt(key.c_str(), -1, &stored, VT::PXL::kScopeUserThenMachine))
                ok = store->WriteInt(key.c_str(), channel, VT::PXL::kScopeUser);
        }
    }
    if (ok && !audioDevice.empty())
        ok = store->WriteString("QK AudioDevice", audioDevice.c_str(), VT::PXL::kScopeUser);
    else if (ok && options.audioDeviceGiven)
        store->DeleteValue("QK AudioDevice", VT::PXL::kScopeUser);
    ok = ok && store->Flush();
    VT::PXL::DestroyRegistryStore();
    if (!ok)
        std::fprintf(stderr, "%s: the preferences could not be written\n", tool);
    return ok;
}

} // namespace notara::host
