#include "tests/samples/FakeQbsExtension.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "settings/Preferences.h"

namespace notara::test {
namespace {

FakeQbsExtension* current = nullptr;
std::vector<uint8_t> buffer;   // the client's buffer, empty = none
const uint8_t* segment = nullptr;

int32_t Initialize()
{
    ++current->initializeCalls;
    return current->noFreeClient || current->clientInUse ? -1 : 0;
}

void SetBufferSize(int32_t client, int32_t size, int32_t)
{
    if (client != 0)
        return;
    current->clientInUse = true;
    buffer.clear();
    segment = nullptr;
    if (size != 0)
        buffer.assign(size_t(size) + 4096, 0);
}

const uint8_t* LoadSegment(int32_t client, int fd, int64_t offset, int32_t length, int32_t alignment)
{
    current->lastOffset = offset;
    current->lastLength = length;
    segment = nullptr;
    struct stat st {};
    if (client != 0 || buffer.empty() || length < 0 || size_t(length) > buffer.size() - 4096 ||
        fstat(fd, &st) != 0 || offset >= st.st_size)
        return nullptr;
    const int64_t a = alignment > 0 ? alignment : 1;
    const int64_t from = offset / a * a;
    int64_t to = (offset + length + a - 1) / a * a;
    if (to > st.st_size)
        to = st.st_size;
    if (size_t(to - from) > buffer.size())
        return nullptr;
    const ssize_t got = pread(fd, buffer.data(), size_t(to - from), from);
    if (got < 0)
        return nullptr;
    segment = buffer.data() + (offset - from);
    return segment;
}

void GetSegment(int32_t client, int32_t byteSwap, int32_t bits, uint8_t* outLeft, uint8_t* outRight,
                int32_t outputOffset, int32_t frames, const uint8_t* key, int64_t keyPhase,
                int32_t pad, int64_t sourceOffset, const uint8_t* source)
{
    const int32_t bytes = bits / 8;
    if (client != 0 || (bits != 16 && bits != 24 && bits != 32))
        return;
    const uint8_t* from = source != nullptr ? source + sourceOffset : segment;
    if (from == nullptr)
        return;
    const int32_t channels = outRight != nullptr ? 2 : 1;
    const int64_t phase = std::llabs(keyPhase) % 16;
    uint8_t* outs[2] = {outLeft, outRight};
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c) {
            uint8_t sample[4];
            const int64_t at = (int64_t(f) * channels + c) * bytes;
            for (int32_t k = 0; k < bytes; ++k) {
                uint8_t b = from[at + k];
                if (key != nullptr)
                    b ^= key[(phase + at + k) & 15];
                sample[byteSwap ? bytes - 1 - k : k] = b;
            }
            std::memcpy(outs[c] + (int64_t(outputOffset) + f) * bytes, sample, size_t(bytes));
        }
    for (int32_t c = 0; c < channels; ++c) {
        uint8_t* first = outs[c] + int64_t(outputOffset) * bytes;
        if (pad == -1)
            for (int32_t k = 1; k <= 8; ++k)
                std::memcpy(first - k * bytes, first, size_t(bytes));
        else if (pad > 0)
            for (int32_t k = 0; k < 8; ++k)
                std::memcpy(first + int64_t(pad + k) * bytes, first + int64_t(pad - 1) * bytes,
                            size_t(bytes));
    }
}

void Terminate(int32_t client)
{
    if (client != 0)
        return;
    ++current->terminateCalls;
    current->clientInUse = false;
    buffer.clear();
    buffer.shrink_to_fit();
    segment = nullptr;
}

int32_t GetNumClients()
{
    return current->clientInUse ? 1 : 0;
}

} // namespace

FakeQbsExtension::FakeQbsExtension(int32_t voiceBufferBytes)
    : m_saved(qbsExtension), m_savedVoiceBuffer(bufferSizeVoiceQBS), m_savedEnable(enableQBS)
{
    current = this;
    qbsExtension.module = this;
    qbsExtension.GetNumClients = GetNumClients;
    qbsExtension.GetSegment = GetSegment;
    qbsExtension.LoadSegment = LoadSegment;
    qbsExtension.SetBufferSize = SetBufferSize;
    qbsExtension.Terminate = Terminate;
    qbsExtension.Initialize = Initialize;
    enableQBS = true;
    bufferSizeVoiceQBS = voiceBufferBytes;
}

FakeQbsExtension::~FakeQbsExtension()
{
    qbsExtension = m_saved;
    bufferSizeVoiceQBS = m_savedVoiceBuffer;
    enableQBS = m_savedEnable;
    buffer.clear();
    buffer.shrink_to_fit();
    current = nullptr;
}

} // namespace notara::test
