#include "afw/Application.h"
#include "os/Cursor.h"
#include "player_ui/CursorManager.h"

#include <gtest/gtest.h>

extern const os::ResourceTable notara_library_resources __attribute__((weak));

namespace {

class LibraryApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

class CursorManagerTest : public testing::Test
{
protected:
    CursorManagerTest()
    {
        app.SetModuleInstance(&notara_library_resources);
        CursorManager::LoadCursors();
        CursorManager arrow(CursorManager::kArrow, nullptr, 0); // a known start
    }
    LibraryApplication app;
};

} // namespace

TEST_F(CursorManagerTest, TableHoldsTheSystemAndLibraryCursors)
{
    ASSERT_NE(&notara_library_resources, nullptr);
    EXPECT_EQ(CursorManager::Handle(0), nullptr);
    EXPECT_EQ(CursorManager::Handle(1), os::LoadSystemCursor(os::SystemCursor::kArrow));
    EXPECT_EQ(CursorManager::Handle(11), os::LoadSystemCursor(os::SystemCursor::kWait));
    for (int32_t id = 1; id < CursorManager::kCursorCount; ++id)
        EXPECT_NE(CursorManager::Handle(id), nullptr) << id;
    // 8-10 are the library's 500-502; 12 is 502 again.
    EXPECT_NE(CursorManager::Handle(8), CursorManager::Handle(9));
    EXPECT_EQ(CursorManager::Handle(12), CursorManager::Handle(10));
    EXPECT_EQ(CursorManager::Handle(8), os::LoadCursorResource(&notara_library_resources, 500));
    EXPECT_EQ(CursorManager::Handle(13), nullptr);
    EXPECT_EQ(CursorManager::Handle(-1), nullptr);
}

TEST_F(CursorManagerTest, WaitTwiceSetsTheCursorOnce)
{
    const uint64_t before = os::SetCursorCallCount();
    {
        CursorManager wait(CursorManager::kWait, nullptr, 0);
        CursorManager again(CursorManager::kWait, nullptr, 0);
        EXPECT_EQ(os::SetCursorCallCount(), before + 1);
        EXPECT_EQ(os::GetCurrentCursor(), CursorManager::Handle(CursorManager::kWait));
        again.RestoreDefault();
        EXPECT_EQ(os::SetCursorCallCount(), before + 2);
        wait.RestoreDefault(); // the arrow is current: nothing
    }
    EXPECT_EQ(os::SetCursorCallCount(), before + 2);
    EXPECT_EQ(CursorManager::CurrentId(), CursorManager::kArrow);
    EXPECT_EQ(os::GetCurrentCursor(), CursorManager::Handle(CursorManager::kArrow));

    int owner = 0;
    CursorManager owned(CursorManager::kWait, &owner, 0); // an owner: nothing here
    owned.RestoreDefault();
    EXPECT_EQ(os::SetCursorCallCount(), before + 2);
}

TEST_F(CursorManagerTest, IdZeroHidesTheCursor)
{
    CursorManager none(0, nullptr, 0);
    EXPECT_EQ(CursorManager::CurrentId(), 0);
    EXPECT_EQ(os::GetCurrentCursor(), nullptr);
    none.RestoreDefault();
    EXPECT_NE(os::GetCurrentCursor(), nullptr);
}

TEST(CursorResourceTest, DamagedCursorFilesAreRefused)
{
    // A valid one-image file: directory, one entry pointing at 8 bytes at offset 22.
    std::string good = std::string("\0\0\2\0\1\0", 6) + std::string("\x20\x20\2\0\0\0\0\0", 8) +
                       std::string("\x08\0\0\0\x16\0\0\0", 8) + std::string(8, 'x');
    auto table = [](const std::string& bytes, os::ResourceEntry& entry) {
        entry = {"CURSOR", 1, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
        return os::ResourceTable{&entry, 1};
    };
    os::ResourceEntry entry;
    os::ResourceTable module = table(good, entry);
    EXPECT_NE(os::LoadCursorResource(&module, 1), nullptr);
    EXPECT_EQ(os::LoadCursorResource(&module, 2), nullptr);
    EXPECT_EQ(os::LoadCursorResource(nullptr, 1), nullptr);

    std::string icon = good;
    icon[2] = 1; // an icon, not a cursor
    std::string none = good;
    none[4] = 0; // no images
    std::string beyond = good;
    beyond[14] = 9; // data runs past the end
    std::string cut = good.substr(0, 20); // entry cut short
    for (const std::string* bad : {&icon, &none, &beyond, &cut}) {
        os::ResourceTable damaged = table(*bad, entry);
        EXPECT_EQ(os::LoadCursorResource(&damaged, 1), nullptr);
    }
}
