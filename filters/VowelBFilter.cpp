// Coefficient updates run on the audio thread.
#include <new>

#include "filters/SectionMath.h"

namespace {
constexpr VowelConstants kVowelB = {0.0101, 0.01837, 0.083, 0.052, 0.22, 0.4};
} // namespace

FilterProcessor* VowelBFilter::CloneInto(void* place) const { return new (place) VowelBFilter(*this); }

void VowelBFilter::UpdateCoefficients(double c, double r)
{
    working = UpdateVowelCoefficients(prototype, kVowelB, c, r, &displayFrequency);
}
