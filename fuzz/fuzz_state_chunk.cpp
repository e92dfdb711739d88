// A state chunk from a host document through the engine's LoadStateChunk.
#include <cstdint>
#include <limits>

#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(std::numeric_limits<int32_t>::max()))
        return 0;
    notara::fuzz::Engine().LoadStateChunk(size == 0 ? nullptr : data, int32_t(size));
    notara::fuzz::PlayLoadedInstruments();
    notara::fuzz::ResetEngine();
    return 0;
}
