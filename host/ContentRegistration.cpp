#include "host/ContentRegistration.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "os/HostPath.h"
#include "os/Registry.h"
#include "os/ReplacementFile.h"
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
    // Everything above went to the user's store: it must be written. The machine's store is not
    // written here (a user without root may not have one), only flushed on the way out.
    int error = 0;
    if (ok) {
        errno = 0;
        ok = store->userKey != nullptr && store->userKey->handle != nullptr &&
             os::FlushRegistryKey(store->userKey->handle) == os::RegistryStatus::Ok;
        error = ok ? 0 : errno;
    }
    VT::PXL::DestroyRegistryStore();
    if (!ok) {
        // The store file and the system's reason (a read-only store: "the file is read-only").
        const std::string file = os::RegistryFile(os::RegistryHive::User);
        std::fprintf(stderr, "%s: the preferences could not be written to %s%s\n", tool,
                     file.empty() ? "the user's store" : file.c_str(),
                     error != 0 ? (" (" + os::DescribeReplaceError(error, file) + ")").c_str() : "");
    }
    return ok;
}

} // namespace notara::host
