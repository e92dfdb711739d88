#include "model/LoopRecord.h"

#include <cmath>
#include <cstdlib>

namespace {

int32_t ScalePosition(int32_t value, double factor, bool multiply)
{
    const double scaled = (multiply ? double(value) * factor : double(value) / factor) + 0.5;
    const double truncated = std::trunc(scaled);
    if (truncated >= double(INT32_MAX))
        return INT32_MAX;
    if (truncated <= double(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(truncated);
}

} // namespace

void ScaleLoopPositions(LoopRecord* loops, double factor, bool multiply)
{
    if (loops == nullptr || !std::isfinite(factor) || (!multiply && factor == 0.0))
        return;
    for (int i = 0; i < kLoopSlots; ++i) {
        loops[i].start = ScalePosition(loops[i].start, factor, multiply);
        loops[i].length = ScalePosition(loops[i].length, factor, multiply);
    }
}

void LoopPositionsOnFileGrid(const LoopRecord* onData, const LoopFilePosition* asRead,
                             double factor, LoopRecord* out)
{
    if (onData == nullptr || out == nullptr)
        return;
    const bool scale = std::isfinite(factor);
    auto onFile = [&](int32_t data, int32_t read) {
        if (!scale)
            return data;
        if (asRead != nullptr && factor != 0.0 && ScalePosition(read, factor, false) == data)
            return read;
        return ScalePosition(data, factor, true);
    };
    for (int i = 0; i < kLoopSlots; ++i) {
        LoopRecord loop = onData[i];
        loop.start = onFile(loop.start, asRead != nullptr ? asRead[i].start : 0);
        loop.length = onFile(loop.length, asRead != nullptr ? asRead[i].length : 0);
        out[i] = loop;
    }
    if (out != onData)
        out[kLoopSlots] = onData[kLoopSlots];
}

bool LoopTablesEqual(const LoopRecord* a, const LoopRecord* b)
{
    for (int i = 0; i < kLoopSlots; ++i) {
        const LoopRecord& x = a[i];
        const LoopRecord& y = b[i];
        if (!x.IsActive() && !y.IsActive())
            continue;
        if (x.mode != y.mode || x.start != y.start || x.length != y.length || x.count != y.count
            || x.crossfade != y.crossfade || x.alternating != y.alternating)
            return false;
        if (!(std::fabs(double(x.tuning) - double(y.tuning)) < 1e-6))
            return false;
    }
    return true;
}
