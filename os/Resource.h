#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// Resources linked into a program: files kept as resources/<TYPE>/<id>[-label].<ext> in the
// source tree become byte arrays and one table per target (cmake/NotaraResources.cmake).
struct ResourceEntry
{
    const char* typeName;       // the folder name, as "FRM" or "PICTURE"
    int32_t id;                 // the number at the start of the file name
    const unsigned char* data;  // never null, also for an empty resource
    size_t size;
};

// A module instance is a pointer to its table: resources are looked up in the table of the module
// that links them, as a program's resources are found through its module handle.
struct ResourceTable
{
    const ResourceEntry* entries;
    size_t count;
};

// The entry with that id whose type name equals typeName without regard to ASCII letter case,
// or null when the module has none (or module or typeName is null).
const ResourceEntry* FindResource(const ResourceTable* module, int32_t id, const char* typeName);

} // namespace os
