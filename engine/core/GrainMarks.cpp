// Runs on the audio thread.
#include "engine/core/GrainMarks.h"

#include <cmath>

#include "engine/core/GrainSource.h"

namespace grain {

template <class Buffer>
double StrongestStart(const Buffer& marks, double start, double length, double periodFrames, double readStep,
                      double ahead, bool& onSound)
{
    constexpr int kPoints = 16;
    onSound = false;
    if (!(std::fabs(start) < 1e15) || !(std::fabs(ahead) < 1e15) || !(length >= 1.0) || !(periodFrames > 0.0))
        return start;
    const float inverseEdge = float(2.0 / length);
    double best = start, most = 0.0;
    for (int j = 0; j < kPlaceOffsets; ++j) {
        const double from = start + periodFrames * j / kPlaceOffsets;
        double x[kPoints], w[kPoints], sum = 0.0, weights = 0.0;
        for (int i = 0; i < kPoints; ++i) {
            const double age = (double(i) + 0.5) * length / kPoints;
            const double frame = from + ahead + age * readStep;
            const int64_t whole = FloorToInt64(frame);
            x[i] = double(SourceAt(marks, whole, float(frame - double(whole)), false));
            w[i] = double(GrainWindow(float(age), float(length), 0.0f, inverseEdge));
            sum += w[i] * x[i];
            weights += w[i];
        }
        const double mean = weights > 0.0 ? sum / weights : 0.0;
        double energy = 0.0;
        for (int i = 0; i < kPoints; ++i)
            energy += w[i] * w[i] * (x[i] - mean) * (x[i] - mean);
        if (energy > most) {
            most = energy;
            best = from;
        }
    }
    onSound = most > 1e-12;
    return best;
}

template double StrongestStart(const SampleBufferFloat&, double, double, double, double, double, bool&);
template double StrongestStart(const SampleBuffer24&, double, double, double, double, double, bool&);
template double StrongestStart(const SampleBuffer16&, double, double, double, double, double, bool&);

} // namespace grain
