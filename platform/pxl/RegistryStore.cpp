#include "platform/pxl/RegistryStore.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/text/HeapString.h"

namespace VT::PXL {
namespace {

constinit RegistryStore* processStore = nullptr;

constexpr unsigned kNumberBytes = 4;
constexpr unsigned kTextBytes = 256;

} // namespace

RegistryStore::~RegistryStore()
{
    Close();
}

RegistryStore* RegistryStore::Open(const char* product)
{
    Close();
    const std::string productText = product != nullptr ? product : "";

    userKey = new RegistryKey;
    const std::string userPath = "Software\\Veltrane\\" + productText;
    os::CreateRegistryKey(os::RegistryHive::User, userPath.c_str(), &userKey->handle);

    machineKey = new RegistryKey;
    const std::string machinePath = "SOFTWARE\\Veltrane\\" + productText;
    if (os::CreateRegistryKey(os::RegistryHive::Machine, machinePath.c_str(),
                              &machineKey->handle) != os::RegistryStatus::Ok)
        os::OpenRegistryKey(os::RegistryHive::Machine, machinePath.c_str(),
                            os::RegistryAccess::Read, &machineKey->handle);
    opened = true;
    return this;
}

void RegistryStore::Close()
{
    delete userKey;
    userKey = nullptr;
    delete machineKey;
    machineKey = nullptr;
    opened = false;
}

bool RegistryStore::ReadRaw(const char* name, void* buffer, unsigned capacity, unsigned* size,
                            int scope)
{
    RegistryKey* keys[2] = {scope == kScopeUser || scope == kScopeUserThenMachine ? userKey
                                                                                   : nullptr,
                            scope == kScopeMachine || scope == kScopeUserThenMachine ? machineKey
                                                                                      : nullptr};
    for (RegistryKey* key : keys) {
        if (key == nullptr || key->handle == nullptr)
            continue;
        std::uint32_t bytes = capacity;
        if (os::QueryRegistryValue(key->handle, name, nullptr, buffer, &bytes) ==
            os::RegistryStatus::Ok) {
            *size = bytes;
            return true;
        }
    }
    return false;
}

bool RegistryStore::WriteRaw(const char* name, os::RegistryValueType type, const void* data,
                             unsigned size, int scope)
{
    RegistryKey* key = scope == kScopeUser ? userKey : machineKey;
    if (key == nullptr || key->handle == nullptr)
        return false;
    return os::SetRegistryValue(key->handle, name, type, data, size) == os::RegistryStatus::Ok;
}

bool RegistryStore::ReadNumber(const char* name, unsigned defaultBits, unsigned* out, int scope)
{
    // Values are little-endian; a shorter one is zero-extended.
    unsigned char bytes[kNumberBytes] = {};
    unsigned size = 0;
    if (!ReadRaw(name, bytes, kNumberBytes, &size, scope)) {
        *out = defaultBits;
        return false;
    }
    *out = static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8 |
           static_cast<unsigned>(bytes[2]) << 16 | static_cast<unsigned>(bytes[3]) << 24;
    return true;
}

bool RegistryStore::ReadFloat(const char* name, float defaultValue, float* out, int scope)
{
    unsigned defaultBits;
    std::memcpy(&defaultBits, &defaultValue, sizeof defaultBits);
    unsigned bits;
    const bool found = ReadNumber(name, defaultBits, &bits, scope);
    std::memcpy(out, &bits, sizeof *out);
    return found;
}

bool RegistryStore::ReadBool(const char* name, int defaultValue, int* out, int scope)
{
    return ReadInt(name, defaultValue, out, scope);
}

bool RegistryStore::ReadInt(const char* name, int defaultValue, int* out, int scope)
{
    unsigned bits;
    const bool found = ReadNumber(name, static_cast<unsigned>(defaultValue), &bits, scope);
    *out = static_cast<int>(bits);
    return found;
}

bool RegistryStore::ReadString(const char* name, const char* defaultValue, HeapString* out,
                               int scope)
{
    char buffer[kTextBytes];
    unsigned size = 0;
    if (!ReadRaw(name, buffer, kTextBytes, &size, scope)) {
        *out = HeapString(defaultValue);
        return false;
    }
    // A damaged value may lack its terminator: never read past its size.
    const void* zero = std::memchr(buffer, 0, size);
    const std::size_t length = zero != nullptr ? static_cast<const char*>(zero) - buffer : size;
    char* text = new char[length + 1];
    std::memcpy(text, buffer, length);
    text[length] = '\0';
    out->Attach(text);
    return true;
}

bool RegistryStore::WriteFloat(const char* name, float value, int scope)
{
    unsigned bits;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteInt(name, static_cast<int>(bits), scope);
}

bool RegistryStore::WriteBool(const char* name, int value, int scope)
{
    return WriteInt(name, value, scope);
}

bool RegistryStore::WriteInt(const char* name, int value, int scope)
{
    const auto bits = static_cast<unsigned>(value);
    const unsigned char bytes[kNumberBytes] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    return WriteRaw(name, os::RegistryValueType::Dword, bytes, kNumberBytes, scope);
}

bool RegistryStore::WriteString(const char* name, const char* value, int scope)
{
    const char* text = value != nullptr ? value : "";
    return WriteRaw(name, os::RegistryValueType::Sz, text,
                    static_cast<unsigned>(std::strlen(text) + 1), scope);
}

bool RegistryStore::DeleteValue(const char* name, int scope)
{
    RegistryKey* key = scope == kScopeUser ? userKey : machineKey;
    if (key == nullptr || key->handle == nullptr)
        return false;
    return os::DeleteRegistryValue(key->handle, name) == os::RegistryStatus::Ok;
}

bool RegistryStore::DeleteKey(const char* subKey, int scope)
{
    RegistryKey* root = scope == kScopeUser ? userKey : machineKey;
    if (root == nullptr || root->handle == nullptr || subKey == nullptr)
        return false;
    RegistryKey opened;
    if (os::OpenRegistryKey(root->handle, subKey, os::RegistryAccess::ReadWrite,
                            &opened.handle) != os::RegistryStatus::Ok)
        return false;
    std::string child;
    while (os::EnumRegistryKey(opened.handle, 0, &child) == os::RegistryStatus::Ok) {
        if (opened.DeleteSubKeyTree(child.c_str()) != 0)
            return false;
    }
    opened.Close();
    return os::DeleteRegistryKey(root->handle, subKey) == os::RegistryStatus::Ok;
}

bool RegistryStore::Flush()
{
    // Both keys are flushed, the user's first; a store that could not be written is reported
    // whichever it is, so that the user's preferences are never lost in silence.
    const auto flush = [](RegistryKey* key) {
        return key != nullptr && key->handle != nullptr &&
               os::FlushRegistryKey(key->handle) == os::RegistryStatus::Ok;
    };
    const bool user = flush(userKey);
    const int userError = errno;
    const bool machine = flush(machineKey);
    if (!user)
        errno = userError;
    return user && machine;
}

int CreateRegistryStore(const char* product, const char* /*fileTypeCode*/)
{
    delete processStore;
    processStore = new RegistryStore;
    processStore->Open(product);
    return 1;
}

RegistryStore* OpenRegistryStore(const char* product)
{
    return processStore != nullptr ? processStore->Open(product) : nullptr;
}

int DestroyRegistryStore()
{
    if (processStore != nullptr) {
        processStore->Flush();
        delete processStore;
        processStore = nullptr;
    }
    return 1;
}

RegistryStore* GetRegistryStore()
{
    return processStore;
}

} // namespace VT::PXL
