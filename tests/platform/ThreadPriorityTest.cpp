#include "platform/pxl/Thread.h"

#include <gtest/gtest.h>

namespace {

using VT::PXL::ThreadPriority;

TEST(ThreadPriorityTest, LevelsGiveWindowsPriorityValues) {
    const int expected[][2] = {{0, 0},  {1, 2},  {2, -2}, {3, 15}, {4, 15},   {5, -15},
                               {6, -1}, {7, -1}, {8, 0},  {9, 0},  {-1, 0}, {1000, 0}};
    for (const auto& [level, value] : expected) {
        EXPECT_EQ(ThreadPriority(level).value, value) << "level " << level;
    }
    EXPECT_EQ(ThreadPriority().value, 0);
}

}  // namespace
