// The stored favourites as places of the missing-sample search.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/MissingSampleSearch.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "os/Registry.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/PathList.h"
#include "player/Preferences.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/TempRegistry.h"
#include "tests/player/PreferenceGlobalsGuard.h"

using namespace notara::test;
using VT::PXL::kScopeUser;
using VT::PXL::kScopeUserThenMachine;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

std::string Coded(const ContentPath& path)
{
    HeapString text = path.ToCodedText();
    return text.IsNull() ? "" : text.GetText();
}

std::vector<std::string> Texts(const PathList& list)
{
    std::vector<std::string> texts;
    for (const PathList* node = &list; node->Element() != nullptr; node = node->Next())
        texts.push_back(Coded(*node->Element()));
    return texts;
}

class Favourites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registry = std::make_unique<TempRegistry>();
        ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    }
    void TearDown() override
    {
        VT::PXL::DestroyRegistryStore();
        registry.reset();
    }

    static void WriteFavourites(const Values& values)
    {
        VT::PXL::OpenRegistryStore("NotaraLib\\favourites");
        for (const auto& [name, text] : values)
            VT::PXL::GetRegistryStore()->WriteString(name.c_str(), text.c_str(), kScopeUser);
        VT::PXL::OpenRegistryStore("NotaraLib");
    }
    static bool FavouritesKeyExists()
    {
        os::RegistryHandle key = nullptr;
        if (os::OpenRegistryKey(os::RegistryHive::User, "Software\\Veltrane\\NotaraLib\\favourites",
                                os::RegistryAccess::Read, &key) != os::RegistryStatus::Ok)
            return false;
        os::CloseRegistryKey(key);
        return true;
    }

    PreferenceGlobalsGuard globals;
    std::unique_ptr<TempRegistry> registry;
};

ContentPath Folder(const char* windowsText)
{
    ContentPath path;
    path.ParseNative(HeapString(windowsText), kWindowsSyntax);
    path.FileToFolder();
    return path;
}

TEST_F(Favourites, CollectsLocationsInOrderAndFiltersByKind)
{
    const ContentPath bank = ContentPathFromText("C:\\Banks\\piano.sf2");
    const ContentPath plain = Folder("C:\\Samples\\Drums");
    ContentPath soundFont, giga, akai, monolith;
    ASSERT_TRUE(soundFont.MakeSoundFontLocation(bank, HeapString("Piano C4"), HeapString(), HeapString()));
    ASSERT_TRUE(giga.MakeGigaLocation(ContentPathFromText("C:\\Banks\\organ.gig"), HeapString("Pipe"),
                                      HeapString(), 0, -1));
    akai.AppendElement(ContentPathElement(kAkaiSourceElement, HeapString("CD")));
    akai.AppendElement(ContentPathElement(kFolderElement, HeapString("A")));
    ASSERT_TRUE(monolith.MakeMonolithLocation(ContentPathFromText("C:\\Lib\\kit.vps"), Folder("Kit")));
    ASSERT_EQ(soundFont.GetLocationKind(), kSoundFontLocation);
    ASSERT_EQ(giga.GetLocationKind(), kGigaLocation);
    ASSERT_EQ(akai.GetLocationKind(), kAkaiLocation);
    ASSERT_EQ(monolith.GetLocationKind(), kMonolithLocation);
    const std::string native = Coded(Folder("D:\\Loops"));

    struct Case
    {
        const char* what;
        Values stored;
        bool filter;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", {}, true, {}},
        {"a gap in the favourites ends them",
         {{"0000fav", "a"}, {"0000pat.0000", Coded(plain)}, {"0002fav", "c"}, {"0002pat.0000", native}},
         false, {Coded(plain)}},
        {"a favourite without location 0 adds nothing, the next one is read",
         {{"0000fav", "a"}, {"0000pat.0001", Coded(plain)}, {"0001fav", "b"}, {"0001pat.0000", "D:\\Loops\\"}},
         false, {native}},
        {"the filter keeps folders and monolith places",
         {{"0000fav", "a"}, {"0000pat.0000", Coded(soundFont)}, {"0000pat.0001", Coded(plain)},
          {"0000pat.0002", Coded(giga)}, {"0000pat.0003", ""}, {"0001fav", ""}, {"0001pat.0000", Coded(akai)},
          {"0001pat.0001", Coded(monolith)}},
         true, {Coded(plain), Coded(monolith)}},
        {"without the filter every location is kept",
         {{"0000fav", "a"}, {"0000pat.0000", Coded(soundFont)}, {"0000pat.0001", Coded(akai)}},
         false, {Coded(soundFont), Coded(akai)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WriteFavourites(c.stored);
        PathList list;
        list.Append(plain); // emptied first
        Preferences::CollectFavouritePaths(list, c.filter);
        EXPECT_EQ(Texts(list), c.expected);
        EXPECT_EQ(list.Count(), int32_t(c.expected.size()));
        EXPECT_TRUE(FavouritesKeyExists());
    }
}

// After the collection, and also when it throws, preferences are read from and written to the
// product key again, never to the favourites key.
TEST_F(Favourites, TheStoreIsBackOnTheProductKeyAfterwards)
{
    VT::PXL::GetRegistryStore()->WriteString("ContentDir", "C:\\Content\\", kScopeUser);
    WriteFavourites({{"0000fav", "a"}, {"0000pat.0000", "C:\\A\\"}, {"0000pat.0001", "C:\\B\\"}});

    struct Hook
    {
        static void Throw(const HeapString& text)
        {
            if (std::strcmp(text.GetText(), "C:\\B\\") == 0)
                throw std::runtime_error("parser failed");
        }
    };
    for (bool throwing : {false, true}) {
        SCOPED_TRACE(throwing);
        Preferences::favouriteParseHook = throwing ? &Hook::Throw : nullptr;
        PathList list;
        if (throwing)
            EXPECT_THROW(Preferences::CollectFavouritePaths(list, false), std::runtime_error);
        else
            Preferences::CollectFavouritePaths(list, false);
        Preferences::favouriteParseHook = nullptr;
        HeapString text;
        EXPECT_TRUE(VT::PXL::GetRegistryStore()->ReadString("ContentDir", "", &text, kScopeUserThenMachine));
        EXPECT_STREQ(text.GetText(), "C:\\Content\\");
        EXPECT_FALSE(VT::PXL::GetRegistryStore()->ReadString("0000fav", "", &text, kScopeUserThenMachine));
    }
}

TEST(PathListTest, AppendCountAndClearOfALongList)
{
    PathList list;
    EXPECT_EQ(list.Count(), 0);
    const ContentPath folder = Folder("C:\\A");
    for (int i = 0; i < 200000; ++i)
        list.Append(folder);
    EXPECT_EQ(list.Count(), 200000);
    list.Clear(); // a recursive clear overflows the stack here
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Next(), nullptr);
    list.Append(folder);
    EXPECT_EQ(list.Count(), 1);
    auto* node = new PathList;
    node->Append(folder);
    node->Append(folder);
    PathList::FreeNode(node);
}

// Auto-Find walks the search list, the content folder and then the favourites; the folder where
// it found the sample goes first in the search list.
TEST_F(Favourites, AutoFindLooksInTheFavouritesLast)
{
    PrivateHeapScope heap;
    MappedTempDir dir;
    ASSERT_TRUE(HaveTool("sox"));
    dir.Put("fav/readme.txt", "x");
    int status = -1;
    RunShell("sox -D -r 44100 -n -c 1 -b 16 -t wavpcm '" + dir.File("fav/a.wav") + "' synth 0.01 sine 440", &status);
    ASSERT_EQ(status, 0);
    dir.Put("listed/other.wav", "x");
    dir.Put("patch/readme.txt", "x");
    Preferences::AddSearchPath(dir.ContentPathOf("listed/"));
    std::strcpy(ContentDir, dir.Text("content\\").c_str());
    WriteFavourites({{"0000fav", "mine"}, {"0000pat.0000", dir.Text("nothing\\")},
                     {"0001fav", "samples"}, {"0001pat.0000", Coded(dir.ContentPathOf("fav/"))}});

    MissingSampleSearch::Reset();
    MissingSampleSearch::recentFolders.clear();
    SamplePool pool;
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        Preferences::InstallSearchPlaces(installed);
        MissingSampleSearch::Reset();
        Zone zone;
        const int result = LoadZoneSample(zone, dir.ContentPathOf("gone/a.wav"), dir.ContentPathOf("patch/"),
                                          &pool, false, 0, nullptr, false, true, 0, true);
        Preferences::InstallSearchPlaces(false);
        if (!installed) {
            EXPECT_EQ(zone.sample, nullptr);
            continue;
        }
        ASSERT_EQ(result, 0);
        ASSERT_NE(zone.sample, nullptr);
        EXPECT_TRUE(zone.sample->location.Equals(dir.ContentPathOf("fav/a.wav"), false));
        ContentPath first;
        Preferences::GetSearchPath(0, first);
        EXPECT_EQ(Coded(first), Coded(dir.ContentPathOf("fav/")));
        Preferences::GetSearchPath(1, first);
        EXPECT_EQ(Coded(first), Coded(dir.ContentPathOf("listed/")));
    }
    MissingSampleSearch::Reset();
}

} // namespace
