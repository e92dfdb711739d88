#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/DeviceProbe.h"

namespace {

using namespace std::chrono_literals;

// While a start lasts, every question shares the start's deadline (a probe that answered late
// leaves the stored device's open only what is left of it); outside a start each question has the
// whole limit from when it is put.
TEST(DeviceProbeTest, TheQuestionsOfAStartShareOneDeadline)
{
    std::chrono::steady_clock::time_point first;
    {
        const auto begun = std::chrono::steady_clock::now();
        const os::DeviceStart start;
        first = os::DeviceAnswerDeadline();
        std::this_thread::sleep_for(50ms);
        const os::DeviceDeadline second = os::DeviceAnswerDeadline();
        // Near its end a question keeps a quarter of the limit: only a machine stalled for most of
        // the limit gets there.
        if (std::chrono::steady_clock::now() - begun > os::kDeviceAnswerLimit / 2)
            GTEST_SKIP() << "the machine stalled for a second";
        EXPECT_EQ(second, first);
        EXPECT_LE(first, begun + os::kDeviceAnswerLimit + 10ms);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_GE(os::DeviceAnswerDeadline(), first + 50ms);
}

} // namespace
