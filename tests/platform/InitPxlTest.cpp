#include "platform/pxl/Init_PXL.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <new>
#include <unistd.h>

#include "platform/pxl/FileType.h"
#include "platform/pxl/MainThread.h"
#include "platform/pxl/RegistryStore.h"
#include "tests/common/TempRegistry.h"

namespace {

using VT::PXL::DeInit_PXL;
using VT::PXL::Init_PXL;
using VT::PXL::kPxlBuildId;
using VT::PXL::kPxlVersion;
using testing::HasSubstr;

TEST(InitPxlTest, StartsStopsAndStartsAgain)
{
    notara::test::TempRegistry registry;
    EXPECT_EQ(Init_PXL(kPxlVersion, kPxlBuildId), 1);
    EXPECT_NE(VT::PXL::GetMainThread(), nullptr);
    EXPECT_GT(VT::PXL::GetFileTypeCount(), 0);
    EXPECT_NE(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav), nullptr);
    VT::PXL::CreateRegistryStore("NotaraLib", "????");
    ASSERT_TRUE(VT::PXL::GetRegistryStore()->WriteInt("v", 1, 0));
    EXPECT_EQ(DeInit_PXL(), 1);
    EXPECT_EQ(VT::PXL::GetRegistryStore(), nullptr); // flushed and deleted
    EXPECT_EQ(VT::PXL::GetMainThread(), nullptr);
    EXPECT_EQ(VT::PXL::GetFileTypeCount(), 0);
    EXPECT_EQ(VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav), nullptr);
    EXPECT_EQ(Init_PXL(kPxlVersion, kPxlBuildId), 1);
    EXPECT_EQ(DeInit_PXL(), 1);
    EXPECT_EQ(DeInit_PXL(), 1); // harmless when not started
}

TEST(InitPxlTest, FailedStepUndoesTheStart)
{
    notara::test::TempRegistry registry;
    VT::PXL::CreateRegistryStore("NotaraLib", "????");
    // A main-thread object made outside the start-up makes its step fail.
    ASSERT_EQ(VT::PXL::CreateMainThread(), 1);
    EXPECT_EQ(Init_PXL(kPxlVersion, kPxlBuildId), 0);
    EXPECT_EQ(VT::PXL::GetRegistryStore(), nullptr);
    EXPECT_EQ(VT::PXL::GetMainThread(), nullptr);
    // Not started, so starting again is no fatal error.
    EXPECT_EQ(Init_PXL(kPxlVersion, kPxlBuildId), 1);
    EXPECT_EQ(DeInit_PXL(), 1);
}

// Each case ends the process through FatalError; the headless box writes ": <text>\n".
TEST(InitPxlTest, WrongStartsEndTheProcessAtTheirLine)
{
    struct Case {
        const char* what;
        void (*run)();
        const char* expected;
    };
    const Case cases[] = {
        {"second start", [] { Init_PXL(kPxlVersion, kPxlBuildId); Init_PXL(kPxlVersion, kPxlBuildId); },
         ": Error pxl/src/Common/Init_PXL:51\n"},
        {"wrong version and build id", [] { Init_PXL(0x01030003, 0x00070032); },
         ": Error pxl/src/Common/Init_PXL:121\n"},
        {"wrong low half", [] { Init_PXL(kPxlVersion, 0x00060032); },
         ": Error pxl/src/Common/Init_PXL:124\n"},
        {"wrong high half", [] { Init_PXL(kPxlVersion, 0x00070031); },
         ": Error pxl/src/Common/Init_PXL:127\n"},
        {"client check", [] { VT::PXL::CheckPxlVersion(0x01020000, kPxlBuildId); },
         ": Error pxl/src/Common/Init_PXL:121\n"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), HasSubstr(c.expected)) << c.what;
    VT::PXL::CheckPxlVersion(kPxlVersion, kPxlBuildId); // the right pair passes
}

TEST(InitPxlTest, NewHandlerReleasesTheReserveOnce)
{
    VT::PXL::ReserveEmergencyMemory(0);
    EXPECT_EQ(VT::PXL::NewHandler(100), 0);
    VT::PXL::ReserveEmergencyMemory(64);
    VT::PXL::ReserveEmergencyMemory(16); // replaces, never adds
    EXPECT_EQ(VT::PXL::NewHandler(100), 1);
    EXPECT_EQ(VT::PXL::NewHandler(100), 0);
}

// Run in a child process: the saved handler outlives DeInit_PXL by design, which would leak into
// the other tests.
TEST(InitPxlTest, InstalledHandlerRetriesWithReserveAndThrowsWithout)
{
    EXPECT_EXIT(
        {
            static bool previousCalled = false;
            const std::new_handler previous = [] { previousCalled = true; };
            std::set_new_handler(previous);
            bool ok = Init_PXL(kPxlVersion, kPxlBuildId) == 1;
            const std::new_handler installed = std::get_new_handler();
            ok = ok && installed != previous && installed != nullptr;
            VT::PXL::ReserveEmergencyMemory(8);
            installed(); // releases the reserve: the allocation is retried
            bool threw = false;
            try {
                installed();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            ok = ok && threw;
            DeInit_PXL();
            ok = ok && std::get_new_handler() == previous && !previousCalled;
            // The saved handler stays saved: a new start installs nothing over it.
            ok = ok && Init_PXL(kPxlVersion, kPxlBuildId) == 1 && std::get_new_handler() == previous;
            DeInit_PXL();
            _exit(ok ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
