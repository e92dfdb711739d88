#pragma once

#include <cstdint>
#include <vector>

#include "samples/QbsExtension.h"

namespace notara::test {

// An in-process stand-in for the disk-streaming extension: one client slot whose buffer reads
// through pread, and the segment copy of the real extension (de-interleave, width kept, byte
// swap, key, pad). Installs itself in the process-wide table and switches streaming on with a
// per-voice buffer of voiceBufferBytes; restores both when it goes.
class FakeQbsExtension
{
public:
    explicit FakeQbsExtension(int32_t voiceBufferBytes = 73728);
    ~FakeQbsExtension();
    FakeQbsExtension(const FakeQbsExtension&) = delete;
    FakeQbsExtension& operator=(const FakeQbsExtension&) = delete;

    // Initialize answers -1 while set.
    bool noFreeClient = false;
    int initializeCalls = 0;
    int terminateCalls = 0;
    bool clientInUse = false;
    int64_t lastOffset = -1;
    int32_t lastLength = -1;

private:
    QbsExtension m_saved;
    int32_t m_savedVoiceBuffer;
    bool m_savedEnable;
};

} // namespace notara::test
