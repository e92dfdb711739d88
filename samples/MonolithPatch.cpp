#include "samples/MonolithPatch.h"

// Monolith containers are not read yet: no member is ever found.
bool FindMonolithPatch(TMonolithDirectory*, DiskFile&, const ContentPath&, int64_t*)
{
    return false;
}
