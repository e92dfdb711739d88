#include "tests/common/BoundQbsExtension.h"

#include "extension/VT_QBS.h"
#include "settings/Preferences.h"

namespace notara::test {
namespace {

BoundQbsExtension* current = nullptr;

int32_t CountedInitialize()
{
    ++current->initializeCalls;
    return current->noFreeClient ? -1 : ::Initialize();
}

void CountedSetBufferSize(int32_t client, int32_t size, int32_t lock)
{
    ++current->clientsInUse;
    ::SetBufferSize(client, size, lock);
}

const uint8_t* RecordedLoadSegment(int32_t client, int fd, int64_t offset, int32_t length, int32_t alignment)
{
    current->lastOffset = offset;
    current->lastLength = length;
    return ::LoadSegment(client, fd, offset, length, alignment);
}

void CountedTerminate(int32_t client)
{
    ++current->terminateCalls;
    --current->clientsInUse;
    ::Terminate(client);
}

} // namespace

BoundQbsExtension::BoundQbsExtension(int32_t voiceBufferBytes)
    : m_saved(qbsExtension), m_savedVoiceBuffer(bufferSizeVoiceQBS), m_savedEnable(enableQBS)
{
    current = this;
    qbsExtension.module = this;
    qbsExtension.GetNumClients = ::GetNumClients;
    qbsExtension.GetSegment = ::GetSegment;
    qbsExtension.LoadSegment = RecordedLoadSegment;
    qbsExtension.SetBufferSize = CountedSetBufferSize;
    qbsExtension.Terminate = CountedTerminate;
    qbsExtension.Initialize = CountedInitialize;
    enableQBS = true;
    bufferSizeVoiceQBS = voiceBufferBytes;
}

BoundQbsExtension::~BoundQbsExtension()
{
    qbsExtension = m_saved;
    bufferSizeVoiceQBS = m_savedVoiceBuffer;
    enableQBS = m_savedEnable;
    current = nullptr;
}

} // namespace notara::test
