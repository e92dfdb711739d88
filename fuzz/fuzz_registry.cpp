// The preference store's hive file reader: the input is the user hive file; opening the root
// key loads it, then every key and value is walked and read, and closing the key drops the hive
// again without writing it (nothing changed).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "os/Registry.h"

namespace {

void Walk(os::RegistryHandle key, int depth)
{
    std::string name;
    std::vector<uint8_t> buffer(64);
    for (uint32_t i = 0; os::EnumRegistryValue(key, i, &name, nullptr) == os::RegistryStatus::Ok; ++i) {
        os::RegistryValueType type;
        auto size = uint32_t(buffer.size());
        if (os::QueryRegistryValue(key, name.c_str(), &type, buffer.data(), &size) ==
            os::RegistryStatus::MoreData) {
            buffer.resize(size);
            os::QueryRegistryValue(key, name.c_str(), &type, buffer.data(), &size);
        }
    }
    for (uint32_t i = 0; os::EnumRegistryKey(key, i, &name) == os::RegistryStatus::Ok; ++i) {
        os::RegistryHandle child = nullptr;
        // A component name holds no separator, so it opens the child itself.
        if (os::OpenRegistryKey(key, name.c_str(), os::RegistryAccess::Read, &child) !=
            os::RegistryStatus::Ok)
            continue;
        if (depth < 64)
            Walk(child, depth + 1);
        os::CloseRegistryKey(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string userFile = notara::fuzz::WriteScratchFile("user.reg", data, size);
    os::SetRegistryFiles(userFile.c_str(), nullptr, true);
    os::RegistryHandle root = nullptr;
    if (os::OpenRegistryKey(os::RegistryHive::User, "", os::RegistryAccess::Read, &root) ==
        os::RegistryStatus::Ok) {
        Walk(root, 0);
        os::CloseRegistryKey(root);
    }
    return 0;
}
