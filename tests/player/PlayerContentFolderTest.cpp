#include "tests/player/PlayerFixture.h"

#include <string>

namespace notara::test {
namespace {

using PlayerContentFolderTest = PlayerFixture;

// A content folder stored with a closing separator (as an installer writes it) gives the same
// patch path as one without: no empty folder between it and "instruments".
TEST_F(PlayerContentFolderTest, AClosingSeparatorGivesNoEmptyFolder)
{
    WritePatch("Demo", 1);
    for (const std::string& stored : {std::string(kContentDir), std::string(kContentDir) + "\\",
                                     std::string(kContentDir) + "\\\\"}) {
        VT::PXL::GetRegistryStore()->WriteString("ContentDir", stored.c_str(), VT::PXL::kScopeUser);
        ASSERT_EQ(player->LoadSlot(0, 1), 1) << stored;
        ASSERT_NE(Engine().GetInstrument(0), nullptr) << stored;
        HeapString text;
        Engine().GetInstrument(0)->sourcePath.ToWindowsText(text);
        EXPECT_EQ(std::string(text.GetText() ? text.GetText() : ""),
                  std::string(kContentDir) + "\\instruments\\Demo\\1.vpi")
            << stored;
    }
}

} // namespace
} // namespace notara::test
