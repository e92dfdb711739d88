#include "samples/analysis/RealFft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Plans are made and destroyed from four threads at once; each thread's transforms stay right.
TEST(RealFftThreads, PlansFromFourThreadsAtOnce)
{
    std::atomic<int> faults{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < 20; ++round) {
                const int n = 256 << ((t + round) % 6);
                RealFft fft(n);
                std::vector<float> x(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    x[size_t(i)] = float(std::sin(0.37 * i + t));
                std::vector<float> y = x;
                fft.Forward(y.data());
                fft.Inverse(y.data());
                for (int i = 0; i < n; ++i)
                    if (std::fabs(y[size_t(i)] - float(n) * x[size_t(i)]) > 1e-5f * float(n))
                        ++faults;
            }
        });
    }
    go.store(true);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
}

} // namespace
