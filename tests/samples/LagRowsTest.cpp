// The pitch analysis's difference rows: each wide form gives the plain form's rows to the bit on
// rows whose lags leave a tail past the form's whole blocks.
#include "samples/LagRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(LagRows, EveryFormGivesThePlainRowsWhateverTailItsBlocksLeave)
{
    using lag_rows::Width;
    const Width widest = lag_rows::WidestAvailable();
    // Strides of 16 to 336 leave every tail a block of 64 or 32 lags can leave (the analysis's
    // rows are 272 lags at 32 kHz, 288 at 44.1 kHz, 240 at 48 kHz).
    for (int32_t stride = lag_rows::kLagBlock; stride <= 336; stride += lag_rows::kLagBlock) {
        for (const int64_t frames : {int64_t(1), int64_t(7), int64_t(64), int64_t(301)}) {
            std::vector<float> y(std::size_t(frames + stride));
            uint32_t seed = uint32_t(stride * 977 + frames);
            for (float& v : y) {
                seed = seed * 1664525u + 1013904223u;
                v = float(seed >> 8) / float(1 << 24) - 0.5f;
            }
            std::vector<float> plain(std::size_t(stride), std::numeric_limits<float>::quiet_NaN());
            lag_rows::SumSquaredDistances(y.data(), frames, stride, plain.data(), Width::kPlain);
            for (int w = int(Width::kSse); w <= int(widest); ++w) {
                std::vector<float> row(std::size_t(stride), std::numeric_limits<float>::quiet_NaN());
                lag_rows::SumSquaredDistances(y.data(), frames, stride, row.data(), Width(w));
                int32_t differ = 0, first = -1;
                for (int32_t t = 0; t < stride; ++t) {
                    if (std::memcmp(&row[std::size_t(t)], &plain[std::size_t(t)], sizeof(float)) != 0) {
                        ++differ;
                        if (first < 0)
                            first = t;
                    }
                }
                EXPECT_EQ(differ, 0) << "form " << w << ", stride " << stride << ", frames " << frames
                                     << ": from lag " << first;
            }
        }
    }
}

} // namespace
