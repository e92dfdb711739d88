#include "samples/MonolithPatch.h"

#include "platform/files/DiskFile.h"
#include "samples/MonolithDirectory.h"

bool FindMonolithPatch(TMonolithDirectory* directory, DiskFile& container, const ContentPath& memberPath,
                       int64_t* offset)
{
    TMonolithDirectory own;
    TMonolithDirectory& used = directory != nullptr ? *directory : own;
    // Patch members are stored plain.
    container.readKey = nullptr;
    return used.FindMonolithPatch(container, memberPath, offset);
}
