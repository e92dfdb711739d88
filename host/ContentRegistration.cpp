#include "host/ContentRegistration.h"

#include <cstdio>

#include "os/HostPath.h"
#include "platform/pxl/RegistryStore.h"

namespace notara::host {

bool RegisterContent(const char* tool, const std::filesystem::path& folder, bool registerContent,
                     const std::string& audioDevice)
{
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
    ok = ok && store->Flush();
    VT::PXL::DestroyRegistryStore();
    if (!ok)
        std::fprintf(stderr, "%s: the preferences could not be written\n", tool);
    return ok;
}

} // namespace notara::host
