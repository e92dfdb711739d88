#pragma once

#include <cstdint>

#include "samples/QbsExtension.h"

namespace notara::test {

// Binds the disk-streaming extension's own code, linked into the test program, to the
// process-wide table and switches streaming on with a per-voice buffer of voiceBufferBytes;
// restores the table and both preferences when it goes. The entry points are wrapped so that
// tests can count calls and refuse clients.
class BoundQbsExtension
{
public:
    explicit BoundQbsExtension(int32_t voiceBufferBytes = 73728);
    ~BoundQbsExtension();
    BoundQbsExtension(const BoundQbsExtension&) = delete;
    BoundQbsExtension& operator=(const BoundQbsExtension&) = delete;

    // Initialize answers -1 while set.
    bool noFreeClient = false;
    int initializeCalls = 0;
    int terminateCalls = 0;
    // Clients claimed through the table and not yet terminated.
    int clientsInUse = 0;
    // The last LoadSegment's request.
    int64_t lastOffset = -1;
    int32_t lastLength = -1;

private:
    QbsExtension m_saved;
    int32_t m_savedVoiceBuffer;
    bool m_savedEnable;
};

} // namespace notara::test
