// The compressed stream reader over memory, as the patch reader uses it: the raw header bytes,
// the line count of the text, then the text inflated in pieces. The first input byte chooses the
// header length (0..63) and whether the stream is scrambled; the rest is the stream.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/files/CompressedMemoryStream.h"

namespace {

// Enough for every text a small input inflates to in practice; bounds a zlib bomb's cost.
constexpr uint32_t kMaxInflated = 1 << 22;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    const uint32_t headerBytes = data[0] & 63;
    const bool scrambled = (data[0] & 64) != 0;
    CompressedMemoryStream stream;
    stream.scramblingOn = scrambled;
    if (stream.OpenMemory(data + 1, uint32_t(size - 1), false) != 0)
        return 0;
    std::vector<uint8_t> buffer(4096);
    stream.ReadRaw(buffer.data(), headerBytes);
    stream.CountLines(headerBytes, 0);
    uint32_t total = 0;
    for (uint32_t got = 1; got != 0 && total < kMaxInflated; total += got)
        got = stream.Read(buffer.data(), uint32_t(buffer.size()), 0);
    stream.Close();
    return 0;
}
