#pragma once

#include <cstdint>

class ContentPath;
class DiskFile;
class TMonolithDirectory;

// Finds the patch member `memberPath` in the open monolith container and checks its 27-byte
// member header; true with *offset at the stored patch (member position + 27). `directory` may
// be null.
bool FindMonolithPatch(TMonolithDirectory* directory, DiskFile& container,
                       const ContentPath& memberPath, int64_t* offset);
