#pragma once
// The difference rows of the pitch analysis's first search: row[t] = sum over j < frames of
// (y[j] - y[j + 1 + t])^2 for t < stride, a multiple of kLagBlock (y is readable up to frames +
// stride). Each sum has no negative term, so float keeps its precision; the lags go in blocks
// held in registers while j runs: 64 at a time in AVX-512, 32 in AVX as far as whole blocks
// reach, the rest 16 at a time in SSE, or one by one. Every lag's sum takes the same terms in
// the same order in each form, so the rows are the same to the bit whichever runs.
#include <cstdint>

namespace lag_rows {

constexpr int32_t kLagBlock = 16;

// The forms, narrowest first; a form also runs the narrower ones for the lags it leaves.
enum class Width : int { kPlain = 0, kSse = 1, kAvx = 2, kAvx512 = 3 };

// The widest form this processor (and this build) runs.
Width WidestAvailable();

// The rows with forms up to `widest` (at most WidestAvailable()).
void SumSquaredDistances(const float* y, int64_t frames, int32_t stride, float* row, Width widest);

inline void SumSquaredDistances(const float* y, int64_t frames, int32_t stride, float* row)
{
    SumSquaredDistances(y, frames, stride, row, WidestAvailable());
}

} // namespace lag_rows
