#include "samples/QbsExtension.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "samples/StreamingClient.h"

constinit QbsExtension qbsExtension{};

namespace {

// The extension version this library is built for.
constexpr int kQbsMajor = 1;
constexpr int kQbsMinor = 2;
constexpr int kQbsBuild = 9;

// The longest version record read; a record must end inside it.
constexpr size_t kVersionRecordLimit = 4096;

std::string folderOverride;

std::string ExtensionFolder()
{
    if (!folderOverride.empty())
        return folderOverride;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LoadQbsExtension), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash != nullptr ? std::string(info.dli_fname, size_t(slash - info.dli_fname)) : std::string();
}

void ShowVersionMismatch()
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "the QBS extension currently installed does not match\nyour program version! "
                  "Please get a QBS extension\nv%d.%d.%d or upgrade your product!",
                  kQbsMajor, kQbsMinor, kQbsBuild);
    VT::PXL::MessageBox box;
    box.Show(text, 0x15); // an OK button and the information icon
}

template <typename Entry>
bool Bind(void* module, const char* name, Entry& entry)
{
    entry = reinterpret_cast<Entry>(dlsym(module, name));
    return entry != nullptr;
}

} // namespace

const char* FindQbsFileVersion(const char* record)
{
    static constexpr char kKey[] = "\\StringFileInfo\\040704b0\\FileVersion=";
    const size_t keyLength = sizeof kKey - 1;
    const char* value = nullptr;
    size_t at = 0;
    while (at < kVersionRecordLimit) {
        const char* text = record + at;
        const size_t length = strnlen(text, kVersionRecordLimit - at);
        if (at + length >= kVersionRecordLimit)
            return nullptr; // runs past the limit
        if (length == 0)
            return value;
        if (value == nullptr && length >= keyLength && std::memcmp(text, kKey, keyLength) == 0)
            value = text + keyLength;
        at += length + 1;
    }
    return nullptr;
}

bool IsAcceptedQbsFileVersion(const char* fileVersion)
{
    if (fileVersion == nullptr || fileVersion[0] == '\0')
        return false;
    char text[256] = {};
    std::strncpy(text, fileVersion, sizeof text - 1);
    int separators = 0;
    for (char* c = text; *c != '\0'; ++c) {
        if ((*c == '.' || *c == ',') && ++separators == 3) {
            *c = '\0';
            break;
        }
    }
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d, %d, %d", kQbsMajor, kQbsMinor, kQbsBuild);
    return std::strcmp(text, expected) == 0;
}

void SetQbsExtensionFolder(const char* folder)
{
    folderOverride = folder != nullptr ? folder : "";
}

bool LoadQbsExtension()
{
    if (qbsExtension.module != nullptr)
        return false;
    const std::string folder = ExtensionFolder();
    // Only an absolute path: a bare name would run whatever the library search offers first.
    if (folder.empty() || folder[0] != '/')
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "%s_%d_%d_%d.%s", "VT_QBS", kQbsMajor, kQbsMinor, kQbsBuild, "so");
    const std::string path = folder + "/" + name;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        VT::PXL::DebugPrintf("no streaming extension: %s\n", error != nullptr ? error : path.c_str());
        return false;
    }

    const auto* record = static_cast<const char*>(dlsym(module, "VT_QBS_VersionInfo"));
    if (!IsAcceptedQbsFileVersion(record != nullptr ? FindQbsFileVersion(record) : nullptr)) {
        dlclose(module);
        ShowVersionMismatch();
        return false;
    }

    QbsExtension bound;
    bound.module = module;
    if (!Bind(module, "Initialize", bound.Initialize) || !Bind(module, "Terminate", bound.Terminate) ||
        !Bind(module, "SetBufferSize", bound.SetBufferSize) ||
        !Bind(module, "LoadSegment", bound.LoadSegment) || !Bind(module, "GetSegment", bound.GetSegment) ||
        !Bind(module, "GetNumClients", bound.GetNumClients)) {
        // A half-bound library is no use to any engine: let it go with nothing left pointing into it.
        dlclose(module);
        return false;
    }
    qbsExtension = bound;
    // Does nothing while streaming is switched off; switching it on later starts the thread.
    qbsStreamThread.Start();
    return true;
}

void UnloadQbsExtension()
{
    if (qbsExtension.module == nullptr)
        return;
    // A stream thread that did not stop may still be inside the extension.
    if (!qbsStreamThread.Stop()) {
        qbsExtension.module = nullptr;
        return;
    }
    if (qbsExtension.GetNumClients() == 0) {
        dlclose(qbsExtension.module);
        qbsExtension = QbsExtension{};
        return;
    }
    // Clients still hold buffers of the extension: it stays loaded and reachable.
    qbsExtension.module = nullptr;
}

bool GetQbsExtensionVersion(int* major, int* minor, int* build)
{
    if (qbsExtension.module == nullptr)
        return false;
    if (major != nullptr)
        *major = kQbsMajor;
    if (minor != nullptr)
        *minor = kQbsMinor;
    if (build != nullptr)
        *build = kQbsBuild;
    return true;
}
