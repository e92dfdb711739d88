#pragma once

#include "os/Registry.h"

namespace VT::PXL {

// One open registry key of the preference store; a null handle when not open.
class RegistryKey
{
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Closes the handle when there is one.
    void Close();

    // Deletes the named sub key of this key with every key and value below it, depth first.
    // 0, or the code of the first registry call that failed (the deletion stops there and what
    // was deleted so far stays deleted).
    int DeleteSubKeyTree(const char* name);

    os::RegistryHandle handle = nullptr;
};

} // namespace VT::PXL
