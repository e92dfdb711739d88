#include "os/Resource.h"

namespace os {

namespace {

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

} // namespace

const ResourceEntry* FindResource(const ResourceTable* module, int32_t id, const char* typeName)
{
    if (module == nullptr || typeName == nullptr)
        return nullptr;
    for (size_t i = 0; i < module->count; ++i)
    {
        const ResourceEntry& entry = module->entries[i];
        if (entry.id == id && EqualsIgnoringAsciiCase(entry.typeName, typeName))
            return &entry;
    }
    return nullptr;
}

} // namespace os
