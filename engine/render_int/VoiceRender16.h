#pragma once

// Entry points of the voice renderer for 16-bit sample data.

#include "engine/render_int/VoiceRenderInt.h"

using VoiceRender16 = VoiceRenderInt<SampleBuffer16>;
