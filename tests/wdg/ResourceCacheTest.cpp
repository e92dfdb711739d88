#include "afw/Application.h"
#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "tests/common/WdgFixtures.h"
#include "wdg/ResourceCache.h"

#include <gtest/gtest.h>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

class ResourceCacheTest : public testing::Test
{
protected:
    void Use() { app.SetModuleInstance(resources.Table()); }
    const VT::AFW::PictureAttributes& AttributesOf(int32_t id)
    {
        return static_cast<PictureCacheEntry*>(cache.FindEntry(id))->Attributes();
    }

    TableApplication app;
    ResourceSet resources;
    PictureCache cache;
};

} // namespace

TEST_F(ResourceCacheTest, MapsOfEveryShape)
{
    struct Case
    {
        const char* name;
        Bytes map;
        bool initialised;
        size_t entries;
    };
    Bytes truncated = PictureMapBytes({{5, true, 1, 3}, {6, true, 1, 4}});
    truncated.resize(truncated.size() - 10);
    const Case cases[] = {
        {"version 2, anything after", {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, true, 0},
        {"count 0", PictureMapBytes({}), true, 0},
        {"same id twice", PictureMapBytes({{7, false, 1, 2}, {7, true, 2, 5}}), true, 1},
        {"truncated in the second entry", truncated, false, 2},
        {"no count", {3, 0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        ResourceSet set;
        set.Add("PM", 1, c.map);
        app.SetModuleInstance(set.Table());
        PictureCache pictures;
        EXPECT_EQ(pictures.Init(1), c.initialised) << c.name;
        EXPECT_EQ(pictures.EntryCount(), c.entries) << c.name;
        app.SetModuleInstance(nullptr);
    }
}

TEST_F(ResourceCacheTest, LaterRecordWinsAndEntriesReadBeforeAFaultStay)
{
    Bytes truncated = PictureMapBytes({{5, true, 1, 3}, {6, true, 1, 4}});
    truncated.resize(truncated.size() - 10);
    resources.Add("PM", 1, PictureMapBytes({{7, false, 1, 2}, {7, true, 2, 5}}));
    resources.Add("PM", 2, PictureMapBytes({{7, false, 1, 9}}));
    resources.Add("PM", 3, truncated);
    Use();
    ASSERT_TRUE(cache.Init(1));
    EXPECT_TRUE(AttributesOf(7).IsTransparent());
    EXPECT_EQ(AttributesOf(7).FrameCount(), 5);
    EXPECT_TRUE(cache.LoadMap(2));
    EXPECT_EQ(AttributesOf(7).FrameCount(), 9);
    EXPECT_EQ(cache.EntryCount(), 1u);
    EXPECT_FALSE(cache.LoadMap(3));
    EXPECT_EQ(AttributesOf(5).FrameCount(), 3); // read before the fault
    EXPECT_FALSE(cache.LoadMap(4));              // missing
    EXPECT_FALSE(cache.LoadMap(0));
    cache.Clear();
    EXPECT_FALSE(cache.LoadMap(2)); // not initialised
    EXPECT_TRUE(cache.Init(0));
}

TEST_F(ResourceCacheTest, AcquireAndReleaseCountUses)
{
    resources.Add("PM", 1, PictureMapBytes({{20, false, 1, 2, 3, 1, 2, 3, 4}}));
    resources.Add("PICTURE", 20, ColourStripTga(2, 4, 3, 1));
    Use();
    ASSERT_TRUE(cache.Init(1));

    // Id 0 and an id without resource: null, yet one use each.
    for (int32_t id : {0, 99}) {
        EXPECT_EQ(cache.AcquirePicture(id), nullptr);
        EXPECT_EQ(cache.UseCount(id), 1u);
        EXPECT_TRUE(cache.Release(id));
        EXPECT_EQ(cache.UseCount(id), 0u);
    }
    EXPECT_TRUE(cache.Release(12345)); // never acquired: nothing created
    EXPECT_EQ(cache.FindEntry(12345), nullptr);

    VT::AFW::Picture* first = cache.AcquirePicture(20);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.AcquirePicture(20), first);
    EXPECT_FALSE(cache.Release(20));
    EXPECT_EQ(cache.FindEntry(20)->GetObject(), first); // still loaded
    EXPECT_TRUE(cache.Release(20));
    EXPECT_EQ(cache.FindEntry(20)->GetObject(), nullptr);

    VT::AFW::Picture* again = cache.AcquirePicture(20);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->FrameCount(), 2);
    EXPECT_EQ(again->FrameHeight(), 3);
    EXPECT_EQ(again->BorderOptions(), 3);
    EXPECT_EQ(again->LeftBorder(), 3);
    EXPECT_EQ(again->RightBorder(), 4);
    EXPECT_FALSE(again->IsTransparent());
}

TEST_F(ResourceCacheTest, UnlistedPictureTakesItsTransparencyFromItsPixels)
{
    resources.Add("PM", 1, PictureMapBytes({{31, false}}));
    resources.Add("PICTURE", 30, TgaBytes(2, 1, {0x80FFFFFF, 0xFFFFFFFF})); // half transparent pixel
    resources.Add("PICTURE", 31, TgaBytes(2, 1, {0x80FFFFFF, 0xFFFFFFFF}));
    Use();
    ASSERT_TRUE(cache.Init(1));
    ASSERT_NE(cache.AcquirePicture(30), nullptr);
    EXPECT_TRUE(cache.AcquirePicture(30)->IsTransparent());
    EXPECT_FALSE(static_cast<PictureCacheEntry*>(cache.FindEntry(30))->AttributesPending());
    EXPECT_FALSE(cache.AcquirePicture(31)->IsTransparent()); // the map says opaque: no detection
}

TEST_F(ResourceCacheTest, MapReadWhilePictureInUseAppliesAtItsNextLoad)
{
    resources.Add("PM", 1, PictureMapBytes({{40, false, 1, 1}}));
    resources.Add("PM", 2, PictureMapBytes({{40, true, 1, 2}}));
    resources.Add("PICTURE", 40, ColourStripTga(2, 2, 2, 1));
    Use();
    ASSERT_TRUE(cache.Init(1));
    VT::AFW::Picture* picture = cache.AcquirePicture(40);
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(cache.LoadMap(2));
    EXPECT_EQ(picture->FrameCount(), 1);
    EXPECT_FALSE(picture->IsTransparent());
    cache.Release(40);
    picture = cache.AcquirePicture(40);
    EXPECT_EQ(picture->FrameCount(), 2);
    EXPECT_TRUE(picture->IsTransparent());
}

TEST_F(ResourceCacheTest, WriteMapGivesWhatReadMapRead)
{
    const Bytes map = PictureMapBytes({{-3, true, 2, 4, 1, 5, 6, 7, 8}, {2, false}, {9, true, 1, 0, 3, 1, 1, 1, 1}});
    resources.Add("PM", 1, map);
    Use();
    ASSERT_TRUE(cache.Init(1));
    VT::PXL::MemoryStorage storage;
    storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 256);
    VT::PXL::DataStream stream(&storage);
    ASSERT_TRUE(cache.WriteMap(stream));
    ASSERT_EQ(storage.Tell(), int64_t(map.size()));
    EXPECT_EQ(Bytes(storage.GetData(), storage.GetData() + map.size()), map); // ascending signed ids
}
