// Linked into the targets that use the project's process services: the set-up before the first
// input.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    notara::fuzz::StartProcess();
    return 0;
}
