// The smoothing of an automation assignment depends on the engine's rate, so it is set here.
#include <cmath>

#include "engine/core/SamplerEngine.h"
#include "model/AutObj.h"

void AutObj::SetDelayMs(float ms)
{
    delayMS = ms;
    const double blocks =
        double(ms) * 0.001 * double(engine != nullptr ? engine->sampleRate : 0.0f) / 512.0;
    if (!(blocks > 0.0) || !std::isfinite(blocks)) {
        smoothing = 1.0f;
        return;
    }
    smoothing = float(1.0 - std::exp(std::log(0.01) / blocks));
}
