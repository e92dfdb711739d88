#include "afw/Application.h"
#include "platform/pxl/ResourceDataStream.h"
#include "wdg/ResourceCache.h"
#include "wdg/ResourceProvider.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VT::WDG;

namespace {

class TableApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

const unsigned char kMapBytes[] = {3, 0, 0, 0, 0, 0, 0, 0}; // version 3, no entries
const unsigned char kFormBytes[] = {4, 0, 0, 0};
// Picture maps 1 and 5, font maps 1 and 6; 1000 is missing.
const os::ResourceEntry kEntries[] = {
    {"PM", 1, kMapBytes, sizeof kMapBytes}, {"FM", 1, kMapBytes, sizeof kMapBytes},
    {"PM", 5, kMapBytes, sizeof kMapBytes}, {"FM", 6, kMapBytes, sizeof kMapBytes},
    {"FRM", 20, kFormBytes, sizeof kFormBytes},
};
const os::ResourceTable kTable{kEntries, std::size(kEntries)};

class ResourceProviderTest : public testing::Test
{
protected:
    ResourceProviderTest() { app.SetModuleInstance(&kTable); }
    TableApplication app;
    ResourceProvider provider;
};

} // namespace

TEST_F(ResourceProviderTest, InitTwiceKeepsTheCaches)
{
    ASSERT_TRUE(provider.Init(1, 1));
    PictureCache* pictures = provider.GetPictureCache();
    FontCache* fonts = provider.GetFontCache();
    ASSERT_NE(pictures, nullptr);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->GetPictureCache(), pictures);
    EXPECT_TRUE(provider.Init(1000, 1000)); // initialised: true at once, nothing new
    EXPECT_EQ(provider.GetPictureCache(), pictures);
    EXPECT_EQ(provider.GetFontCache(), fonts);
    provider.Release();
    EXPECT_FALSE(provider.IsInitialised());
    EXPECT_EQ(provider.GetPictureCache(), nullptr);
    EXPECT_TRUE(provider.Init(1, 1)); // usable again after a release
    provider.Release();
}

TEST_F(ResourceProviderTest, MissingMapLeavesTheProviderReleased)
{
    for (auto ids : {std::pair{1000, 1}, std::pair{1, 1000}}) {
        EXPECT_FALSE(provider.Init(ids.first, ids.second));
        EXPECT_FALSE(provider.IsInitialised());
        EXPECT_EQ(provider.GetPictureCache(), nullptr);
        EXPECT_EQ(provider.GetFontCache(), nullptr);
    }
    app.SetModuleInstance(nullptr); // the player's case: no maps linked
    EXPECT_FALSE(provider.Init(1, 1));
}

TEST_F(ResourceProviderTest, ReleaseUninitialisedDoesNothing)
{
    provider.Release();
    provider.Release();
    EXPECT_FALSE(provider.IsInitialised());
}

TEST_F(ResourceProviderTest, LoadResourceMapsNeedsEveryNonZeroId)
{
    EXPECT_FALSE(provider.LoadResourceMaps(5, 6)); // not initialised
    ASSERT_TRUE(provider.Init(1, 1));
    struct Case
    {
        int32_t pictures;
        int32_t fonts;
        bool expected;
    };
    const Case cases[] = {
        {0, 0, false}, {5, 0, true}, {1000, 0, false}, {0, 6, true}, {0, 5, false}, {5, 6, true}, {5, 1000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(provider.LoadResourceMaps(c.pictures, c.fonts), c.expected) << c.pictures << " " << c.fonts;
    EXPECT_EQ(provider.GetPictureCache()->MapId(1), 5);
    provider.Release();
}

TEST_F(ResourceProviderTest, OpenResourceGoesThroughTheApplication)
{
    std::unique_ptr<VT::PXL::ResourceDataStream> form(provider.OpenResource(20, "FRM"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetByteOrder(), 1);
    EXPECT_EQ(form->ReadInt32(), 4);
    EXPECT_EQ(provider.OpenResource(21, "FRM"), nullptr);
}
