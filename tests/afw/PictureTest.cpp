#include "AfwTestSupport.h"

#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/ResourceDataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern const os::ResourceTable afw_test_resources;

using namespace VT::AFW;

namespace {

// A picture filled with one colour.
void Fill(Picture& picture, int32_t width, int32_t height, uint32_t colour)
{
    ASSERT_TRUE(picture.SetSize(width, height, true));
    picture.fillAreaUC(0, 0, width, height, 0xFF000000u | colour);
    if ((colour >> 24) != 0xFF)
        for (int32_t i = 0; i < width * height; ++i)
            picture.Pixels()[i] = colour;
}

// Pixel (x, y) holds a value unique to its position.
void Number(Picture& picture, int32_t width, int32_t height)
{
    ASSERT_TRUE(picture.SetSize(width, height, true));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.Pixels()[y * width + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
}

} // namespace

TEST(PictureTest, BlendsFillsAndTransparentCopiesWithTheirWeights)
{
    Picture target;
    Fill(target, 2, 1, 0xFFFFFFFF);
    target.FillArea(0, 0, 1, 1, 0x80FF0000);
    EXPECT_EQ(target.PixelAt(0, 0), 0x00FF7F7Fu);
    target.FillArea(1, 0, 1, 1, 0x00123456); // alpha 0 draws nothing
    EXPECT_EQ(target.PixelAt(1, 0), 0xFFFFFFFFu);

    Picture source;
    Fill(source, 1, 1, 0x80FF0000);
    source.SetTransparent(true);
    target.Pixels()[0] = 0xFFFFFFFF;
    target.CopyArea(0, 0, 1, 1, source, 0, 0);
    EXPECT_EQ(target.PixelAt(0, 0), 0x00FE7E7Eu);
    // An opaque source copies as is, alpha included.
    source.SetTransparent(false);
    target.CopyArea(1, 0, 1, 1, source, 0, 0);
    EXPECT_EQ(target.PixelAt(1, 0), 0x80FF0000u);
}

TEST(PictureTest, LinesTruncateTowardZero)
{
    struct Case
    {
        int32_t x1, y1;
        std::vector<std::pair<int32_t, int32_t>> points;
    };
    const Case cases[] = {
        {4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
        {1, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}},
    };
    for (const Case& c : cases) {
        Picture picture;
        Fill(picture, 11, 11, 0xFF000000);
        picture.SetOrigin({5, 5});
        picture.SetClip({-5, -5, 6, 6});
        picture.Line(0, 0, c.x1, c.y1, 0xFFFFFFFF);
        std::vector<std::pair<int32_t, int32_t>> drawn;
        for (int32_t y = 0; y < 11; ++y)
            for (int32_t x = 0; x < 11; ++x)
                if (picture.PixelAt(x, y) == 0xFFFFFFFFu)
                    drawn.emplace_back(x - 5, y - 5);
        auto expected = c.points;
        std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        EXPECT_EQ(drawn, expected) << c.x1 << "," << c.y1;
    }
}

TEST(PictureTest, SizeClipAndFrames)
{
    Picture picture;
    ASSERT_TRUE(picture.SetSize(100, 100, false));
    EXPECT_EQ(picture.Capacity(), 40040);
    ASSERT_TRUE(picture.SetSize(10, 10, false));
    EXPECT_EQ(picture.Capacity(), 40040);
    ASSERT_TRUE(picture.SetSize(10, 10, true));
    EXPECT_EQ(picture.Capacity(), 440);

    ASSERT_TRUE(picture.SetSize(100, 100, true));
    picture.SetOrigin({10, 10});
    picture.SetClip({-50, -50, 500, 500});
    const PictureRect clip = picture.Clip();
    EXPECT_EQ((std::vector<int32_t>{clip.left, clip.top, clip.right, clip.bottom}),
              (std::vector<int32_t>{0, 0, 90, 90}));

    // Frame 7 of four stacked frames draws frame 3.
    Picture frames;
    Number(frames, 2, 8);
    frames.SetFrameCount(4);
    Picture target;
    Fill(target, 2, 2, 0);
    target.DrawFrame(0, 0, frames, 7, nullptr);
    EXPECT_EQ(target.PixelAt(0, 0), frames.PixelAt(0, 6));
    EXPECT_EQ(target.PixelAt(1, 1), frames.PixelAt(1, 7));
}

TEST(PictureTest, DrawFrameInRectCopiesCornersOnceAndTilesTheMiddles)
{
    Picture source;
    Number(source, 30, 30);
    source.SetTopBottomBorders(true);
    source.SetLeftRightBorders(true);
    for (auto set : {&PictureAttributes::SetTopBorder, &PictureAttributes::SetBottomBorder,
                     &PictureAttributes::SetLeftBorder, &PictureAttributes::SetRightBorder})
        (source.*set)(10);
    Picture target;
    Fill(target, 100, 50, 0);
    target.DrawFrameInRect({0, 0, 100, 50}, source, 0, nullptr);
    // Source column of a target column: left border, then 10-pixel tiles, then the right border.
    auto sourceCoordinate = [](int32_t t, int32_t size) {
        if (t < 10)
            return t;
        if (t >= size - 10)
            return 20 + t - (size - 10);
        return 10 + (t - 10) % 10;
    };
    int32_t wrong = 0;
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x)
            wrong += target.PixelAt(x, y) != source.PixelAt(sourceCoordinate(x, 100), sourceCoordinate(y, 50));
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(target.IsClipActive()); // the scope put the clip back
}

namespace {

struct TgaCase
{
    int32_t id;
    int32_t depth;
    bool complete;
};

uint32_t FixturePixel(int32_t x, int32_t y, int32_t depth)
{
    const uint32_t r = 40 * x + 10;
    const uint32_t g = 60 * y + 20;
    const uint32_t b = 16 * (x + y) + 1;
    if (depth == 16) {
        if (x == 0 && y == 0)
            return 0;
        if (x == 1 && y == 0)
            return 0xFFF8F8F8u;
        return 0xFF000000u | (r & 0xF8) << 16 | (g & 0xF8) << 8 | (b & 0xF8);
    }
    const uint32_t a = depth == 32 ? 255 - 50 * x : 255;
    return a << 24 | r << 16 | g << 8 | b;
}

} // namespace

TEST(PictureTest, ReadsTheFixtureImages)
{
    RecordingApplication application;
    application.SetModuleInstance(&afw_test_resources);
    const TgaCase cases[] = {{1, 24, true}, {2, 32, true}, {3, 16, true}, {4, 32, true}, {5, 24, false}};
    for (const TgaCase& c : cases) {
        std::unique_ptr<VT::PXL::ResourceDataStream> stream(application.OpenResource(c.id, "PICTURE", 1));
        ASSERT_TRUE(stream) << c.id;
        Picture picture;
        EXPECT_EQ(picture.ReadTga(*stream, 0, true), c.complete) << c.id;
        ASSERT_EQ(picture.Width(), 5);
        ASSERT_EQ(picture.Height(), 3);
        EXPECT_EQ(picture.IsTransparent(), c.depth != 24) << c.id;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                // The truncated image lost part of its last row: that row reads as zero.
                const uint32_t expected = (!c.complete && y == 2) ? 0 : FixturePixel(x, y, c.depth);
                EXPECT_EQ(picture.PixelAt(x, y), expected) << c.id << " at " << x << "," << y;
            }
    }
    // Run-length images are refused.
    std::unique_ptr<VT::PXL::ResourceDataStream> rle(application.OpenResource(6, "PICTURE", 1));
    ASSERT_TRUE(rle);
    Picture picture;
    EXPECT_FALSE(picture.ReadTga(*rle, 0, true));
}

TEST(PictureTest, HugeHeaderIsRefusedWithoutAllocating)
{
    // 65535 x 65535 at 32 bits: 16 GiB of pixels.
    std::vector<uint8_t> header(18, 0);
    header[2] = 2;
    header[12] = header[13] = header[14] = header[15] = 0xFF;
    header[16] = 32;
    header.resize(18 + 64, 0x55);
    VT::PXL::MemoryStorage storage;
    storage.OpenOver(VT::PXL::IStorage::kModeRead, header.data(), int32_t(header.size()));
    VT::PXL::DataStream stream(&storage);
    Picture picture;
    EXPECT_FALSE(picture.ReadTga(stream, 0, false));
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Capacity(), 0);
}
