// Test-only: a target that aborts on inputs starting with "PLANT". It shows that a replay of the
// regression inputs fails when one of them still crashes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 5 && std::memcmp(data, "PLANT", 5) == 0)
        std::abort();
    return 0;
}
