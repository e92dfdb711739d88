#include "model/NoteValueSync.h"

#include <cmath>

namespace {

// Length of the note value in seconds at the tempo.
double NoteSeconds(const NoteValueSync& sync, float tempo)
{
    const double bpm = tempo < 0.1f ? 120.0 : double(tempo);
    return 60.0 * double(sync.noteValue) / bpm;
}

double RoundedAtLeastOne(double r)
{
    const double rounded = std::trunc(r + 0.5);
    return rounded < 1.0 ? 1.0 : rounded;
}

// Raised to the minimum first, then lowered to the maximum, so an inverted pair gives the maximum.
double Limit(double r, float minimum, float maximum)
{
    if (r < double(minimum))
        r = minimum;
    if (r > double(maximum))
        r = maximum;
    return r;
}

} // namespace

float NoteValueSync::ToRateHz(float value, float tempo) const
{
    if (enabled == 0)
        return value;
    double r = 1.0 / (double(value) * NoteSeconds(*this, tempo));
    if (rounding != 0)
        r = RoundedAtLeastOne(r);
    return float(r);
}

float NoteValueSync::ToTimeMs(float value, float tempo) const
{
    if (enabled == 0)
        return value;
    double r = double(value) / (NoteSeconds(*this, tempo) * 1000.0);
    if (rounding != 0)
        r = RoundedAtLeastOne(r);
    return float(r);
}

float NoteValueSync::ToRateHzClamped(float value, float tempo, float minimum, float maximum) const
{
    if (enabled == 0)
        return value;
    double count = value;
    if (rounding != 0 && count < 1.0)
        count = 1.0;
    return float(Limit(1.0 / (count * NoteSeconds(*this, tempo)), minimum, maximum));
}

float NoteValueSync::ToTimeMsClamped(float value, float tempo, float minimum, float maximum) const
{
    if (enabled == 0)
        return value;
    double count = value;
    if (rounding != 0 && count < 1.0)
        count = 1.0;
    return float(Limit(count * NoteSeconds(*this, tempo) * 1000.0, minimum, maximum));
}

float NoteValueSync::ToTimeMsScaled(float value, float tempo, float minimum, float maximum) const
{
    if (enabled == 0 || !(factor >= 1e-9f))
        return value;
    double count = value;
    if (rounding != 0 && count < 1.0)
        count = 1.0;
    return float(Limit(double(factor) / (count * NoteSeconds(*this, tempo) * 1000.0), minimum, maximum));
}

int32_t NoteValueSync::GetNoteValueIndex() const
{
    if (enabled == 0)
        return 0;
    for (int32_t index = 1; index < kNoteValueIndexCount; ++index) {
        if (std::fabs(noteValue - kNoteValueOfIndex[index]) < 1e-6f)
            return index;
    }
    return 5;
}

void NoteValueSync::SetNoteValueIndex(int32_t index)
{
    if (index < 1 || index >= kNoteValueIndexCount) {
        enabled = 0;
        return;
    }
    enabled = 1;
    noteValue = kNoteValueOfIndex[index];
    if (index == kNoteValueIndexCount - 1)
        noRounding = 1;
}
