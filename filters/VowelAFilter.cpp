// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

namespace {
constexpr VowelConstants kVowelA = {-0.01133, 0.03562, 0.068, 0.07124, 0.18, 0.5};
} // namespace

FilterProcessor* VowelAFilter::CloneInto(void* place) const { return new (place) VowelAFilter(*this); }

void VowelAFilter::UpdateCoefficients(double c, double r)
{
    working = UpdateVowelCoefficients(prototype, kVowelA, c, r, &displayFrequency);
}
