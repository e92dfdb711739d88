#include "platform/pxl/RegistryKey.h"

#include <string>

namespace VT::PXL {

void RegistryKey::Close()
{
    if (handle != nullptr) {
        os::CloseRegistryKey(handle);
        handle = nullptr;
    }
}

int RegistryKey::DeleteSubKeyTree(const char* name)
{
    if (handle == nullptr)
        return static_cast<int>(os::RegistryStatus::InvalidArgument);
    RegistryKey sub;
    os::RegistryStatus status =
        os::OpenRegistryKey(handle, name, os::RegistryAccess::ReadWrite, &sub.handle);
    if (status != os::RegistryStatus::Ok)
        return static_cast<int>(status);
    // Always index 0: each child found is deleted before the next is asked for.
    std::string child;
    while (os::EnumRegistryKey(sub.handle, 0, &child) == os::RegistryStatus::Ok) {
        const int result = sub.DeleteSubKeyTree(child.c_str());
        if (result != 0)
            return result;
    }
    sub.Close();
    return static_cast<int>(os::DeleteRegistryKey(handle, name));
}

} // namespace VT::PXL
