#include "afw/Application.h"
#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "tests/common/WdgFixtures.h"
#include "wdg/AreaElement.h"
#include "wdg/Font.h"
#include "wdg/ResourceCache.h"

#include <gtest/gtest.h>

using namespace VT::WDG;
using namespace wdgtest;

namespace {

constexpr uint32_t kPaper = 0xFF000000;
constexpr uint32_t kFill = 0xFF3366CC;

class AreaElementTest : public testing::Test
{
protected:
    AreaElementTest()
    {
        resources.Add("PM", 1, PictureMapBytes({{50, true}, {60, false, 1, 3}, {61, false, 1, 0, 3, 1, 1, 1, 1}}));
        resources.Add("FM", 1, FontMapBytes({7}));
        resources.Add("PICTURE", 50, TestFontTga(4));
        resources.Add("PICTURE", 60, ColourStripTga(3, 6, 4, 1));
        resources.Add("PICTURE", 61, ColourStripTga(1, 4, 4, 1));
        resources.Add("FNT", 7, FontRecordBytes(50));
        app.SetModuleInstance(resources.Table());
        pictures.Init(1);
        fonts.Init(1);
        target.SetSize(20, 10, true);
        target.FillArea(0, 0, 20, 10, kPaper);
    }
    int32_t CountColour(uint32_t colour) const
    {
        int32_t count = 0;
        for (int32_t y = 0; y < target.Height(); ++y)
            for (int32_t x = 0; x < target.Width(); ++x)
                count += target.PixelAt(x, y) == colour ? 1 : 0;
        return count;
    }
    // The first column of row y holding a glyph pixel, or -1.
    int32_t FirstGlyphColumn(int32_t y) const
    {
        for (int32_t x = 0; x < target.Width(); ++x)
            if (target.PixelAt(x, y) == kTestGlyphColour)
                return x;
        return -1;
    }

    TableApplication app;
    ResourceSet resources;
    PictureCache pictures;
    FontCache fonts{&pictures};
    VT::AFW::Picture target;
};

bool ReadFrom(TextElement& element, const Bytes& bytes, int64_t& consumed)
{
    VT::PXL::MemoryStorage storage;
    storage.OpenOver(VT::PXL::IStorage::kModeRead, bytes.data(), int32_t(bytes.size()));
    VT::PXL::DataStream in(&storage);
    const bool good = element.Read(in);
    consumed = storage.Tell();
    return good;
}

} // namespace

TEST_F(AreaElementTest, TextElementRecordsOfEachVersion)
{
    const Bytes area = AreaRecordBytes(1, 0xFF112233, 0);
    const Bytes text = ByteWriter().Int32(1).Int32(1).Int32(7).Int32(1).Int32(2).String("Gain").Get();
    const Bytes margins = ByteWriter().Int32(2).Int32(3).Int32(4).Int32(5).Get();
    struct Case
    {
        int32_t version;
        Bytes after;
        int64_t consumed;
        int32_t leftMargin;
        const char* text;
    };
    const Case cases[] = {
        {1, ByteWriter().Append(area).Append(text).Get(), 4 + 20 + 28, 1, "Gain"},
        {2, ByteWriter().Append(area).Append(text).Append(margins).Get(), 4 + 20 + 28 + 16, 2, "Gain"},
        {3, ByteWriter().Append(area).Append(text).Get(), 4, 1, ""},
    };
    for (const Case& c : cases) {
        TextElement element;
        int64_t consumed = 0;
        EXPECT_TRUE(ReadFrom(element, ByteWriter().Int32(c.version).Append(c.after).Get(), consumed))
            << c.version;
        EXPECT_EQ(consumed, c.consumed) << c.version;
        EXPECT_EQ(element.GetLeftMargin(), c.leftMargin) << c.version;
        EXPECT_EQ(element.Text().GetText(), c.text) << c.version;
    }
    // Written in version 2, read back the same.
    TextElement element;
    int64_t consumed = 0;
    ASSERT_TRUE(ReadFrom(element, ByteWriter().Int32(2).Append(area).Append(text).Append(margins).Get(), consumed));
    VT::PXL::MemoryStorage storage;
    storage.OpenAlloc(VT::PXL::IStorage::kModeReadWrite, 0, 64);
    VT::PXL::DataStream out(&storage);
    ASSERT_TRUE(element.Write(out));
    const Bytes expected = ByteWriter().Int32(2).Append(area).Append(text).Append(margins).Get();
    ASSERT_EQ(storage.Tell(), int64_t(expected.size()));
    EXPECT_EQ(Bytes(storage.GetData(), storage.GetData() + expected.size()), expected);
}

TEST_F(AreaElementTest, CentringAndMargins)
{
    // "ACD" is 2 + 4 + 1 = 7 pixels wide.
    struct Case
    {
        int32_t boxWidth;
        int32_t column;
    };
    for (const Case& c : {Case{10, 1}, Case{4, -1}}) {
        target.FillArea(0, 0, 20, 10, kPaper);
        TextElement element;
        element.SetMode(0);
        element.Text().SetFontId(7);
        element.Text().SetAlignment(1, 1);
        element.Text().SetText("ACD");
        element.SetLeftMargin(0);
        element.SetRightMargin(0);
        element.SetTopMargin(0);
        element.SetBottomMargin(0);
        element.AcquireResources(&pictures, &fonts, false);
        // Placed at x 5 so that a negative offset shows: 5 + offset.
        element.Draw(target, {5, 2, 5 + c.boxWidth, 8}, 0, {0, 0, 20, 10}, nullptr, false);
        EXPECT_EQ(FirstGlyphColumn(3), 5 + c.column) << c.boxWidth; // rows 3-6: (6 - 4) / 2 = 1
        EXPECT_EQ(FirstGlyphColumn(2), -1);
        element.ReleaseResources(&pictures, &fonts);
    }
    // Margins larger than the rectangle: the background only.
    target.FillArea(0, 0, 20, 10, kPaper);
    TextElement element;
    element.SetMode(1);
    element.SetColour(kFill);
    element.Text().SetFontId(7);
    element.Text().SetText("A");
    element.SetLeftMargin(6);
    element.SetRightMargin(6);
    element.AcquireResources(&pictures, &fonts, false);
    element.Draw(target, {0, 0, 10, 10}, 0, {0, 0, 10, 10}, nullptr, false);
    EXPECT_EQ(CountColour(kFill), 100);
    EXPECT_EQ(CountColour(kTestGlyphColour), 0);
    EXPECT_EQ(element.PreferredHeight(), 1 + 1 + 4);
    element.ReleaseResources(&pictures, &fonts);
    EXPECT_EQ(pictures.UseCount(50), 0u);
}

TEST_F(AreaElementTest, AreaModesIntoASmallerTarget)
{
    AreaElement element;
    // Mode 1 fills only the target.
    element.SetMode(1);
    element.SetColour(kFill);
    element.Draw(target, {0, 0, 12, 8}, 0, {2, 2, 5, 4});
    EXPECT_EQ(CountColour(kFill), 6);
    // Mode 2: only the part of frame 1 under the target, at the target's place.
    target.FillArea(0, 0, 20, 10, kPaper);
    element.SetMode(2);
    EXPECT_TRUE(element.SetPicture(60, &pictures, false));
    element.Draw(target, {3, 1, 9, 5}, 1, {4, 2, 6, 9});
    EXPECT_EQ(CountColour(FrameColour(1)), 2 * 3); // rows 2-4 of the frame's 1-4, columns 4-5
    EXPECT_EQ(target.PixelAt(4, 2), FrameColour(1));
    EXPECT_EQ(target.PixelAt(5, 4), FrameColour(1));
    EXPECT_EQ(target.PixelAt(5, 5), kPaper);
    // A negative frame draws frame 0.
    target.FillArea(0, 0, 20, 10, kPaper);
    element.Draw(target, {3, 1, 9, 5}, -4, {3, 1, 9, 5});
    EXPECT_EQ(CountColour(FrameColour(0)), 24);
    // Mode 3 stretches into the element, cut to the target.
    target.FillArea(0, 0, 20, 10, kPaper);
    element.SetMode(3);
    element.SetPicture(61, &pictures, false);
    element.Draw(target, {0, 0, 16, 8}, 0, {0, 0, 10, 4});
    EXPECT_EQ(CountColour(FrameColour(0)), 40);
    VT::PXL::RegionRect size{0, 0, 16, 8};
    element.AdjustSize(size); // stretchable both ways: unchanged
    EXPECT_EQ(size.right, 16);
    element.SetMode(2);
    element.AdjustSize(size);
    EXPECT_EQ(size.right, 4);
    EXPECT_EQ(size.bottom, 4);
    element.ReleasePicture(&pictures);
    // Transparency: mode 2 without a picture counts as transparent.
    EXPECT_TRUE(element.IsTransparent());
    element.SetMode(1);
    EXPECT_FALSE(element.IsTransparent());
    element.SetColour(0x80FFFFFF);
    EXPECT_TRUE(element.IsTransparent());
}

TEST(TextElementTest, PreferredHeightOfDamagedMarginsStaysInRange)
{
    // Without a font the text is 8 pixels high (UBSan for the sums).
    const struct
    {
        int32_t top, bottom, height;
    } cases[] = {{2, 3, 13}, {-20, 0, 0}, {INT32_MAX, INT32_MAX, 1 << 24}, {INT32_MIN, INT32_MIN, 0}};
    for (const auto& c : cases) {
        TextElement element;
        element.SetTopMargin(c.top);
        element.SetBottomMargin(c.bottom);
        EXPECT_EQ(element.PreferredHeight(), c.height) << c.top << " " << c.bottom;
    }
}
