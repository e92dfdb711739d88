#pragma once

// Whether the calling thread is inside an engine's audio processing, where nothing may be
// allocated or released. The engine's audio scopes keep the mark; code below the engine reads
// it to choose its allocation-free path.
bool IsAudioSideThread();
void SetAudioSideThread(bool audioSide);
