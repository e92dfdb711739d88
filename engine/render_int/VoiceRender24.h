#pragma once

// Entry points of the voice renderer for packed 24-bit sample data.

#include "engine/render_int/VoiceRenderInt.h"

using VoiceRender24 = VoiceRenderInt<SampleBuffer24>;
