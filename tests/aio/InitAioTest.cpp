#include <gtest/gtest.h>

#include "aio/Init_AIO.h"

namespace {

TEST(InitAioTest, InitDeInitInitSucceeds)
{
    EXPECT_EQ(Init_AIO(0x00070002, 0x00060031), 1);
    EXPECT_TRUE(IsAioInitialised());
    DeInit_AIO();
    EXPECT_FALSE(IsAioInitialised());
    EXPECT_EQ(Init_AIO(0x00070002, 0x00060031), 1);
    DeInit_AIO();
    DeInit_AIO(); // harmless without a start
}

TEST(InitAioDeathTest, FatalLinesForEachFailure)
{
    EXPECT_DEATH(
        {
            Init_AIO(0x00070002, 0x00060031);
            Init_AIO(0x00070002, 0x00060031);
        },
        "aio/src/Init_AIO:53");
    EXPECT_DEATH(Init_AIO(0x00070003, 0x00060031), "aio/src/Init_AIO:95");
    EXPECT_DEATH(Init_AIO(0x00070002, 0x00070032), "aio/src/Init_AIO:98");
    EXPECT_DEATH(Init_AIO(0x00070002, 0x00050031), "aio/src/Init_AIO:101");
}

} // namespace
