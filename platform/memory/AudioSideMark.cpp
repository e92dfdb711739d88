#include "platform/memory/AudioSideMark.h"

namespace {
thread_local bool tl_audioSideMark = false;
} // namespace

bool IsAudioSideThread()
{
    return tl_audioSideMark;
}

void SetAudioSideThread(bool audioSide)
{
    tl_audioSideMark = audioSide;
}
