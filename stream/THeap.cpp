#include "stream/THeap.h"

#include "stream/Basement.h"

#include <cstdlib>

void* THeap::Alloc(size_t bytes)
{
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) {
        ReportAssertion(TStr(), TStr("THeap::Alloc Error: HeapAlloc returned NULL!"), TStr(__FILE__), __LINE__);
        RaiseError(TStr("THeap: Out of Memory"));
    }
    return memory;
}

void THeap::Free(void* pointer)
{
    std::free(pointer);
}
