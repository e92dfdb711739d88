#include "afw/Application.h"
#include "afw/Picture.h"
#include "os/Cp1252.h"
#include "os/Utf8.h"
#include "tests/common/WdgFixtures.h"
#include "wdg/Font.h"
#include "wdg/GlyphTable.h"
#include "wdg/ResourceCache.h"
#include "wdg/ResourceProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

extern const os::ResourceTable notara_library_resources;

using namespace VT::WDG;
using namespace wdgtest;

namespace {

constexpr uint32_t kPaper = 0xFF101010;
constexpr uint32_t kSelection = 0xFF00C000;

// A picture whose top row holds `markers` non-zero pixels from column 0, every `step` columns.
void MakeStrip(VT::AFW::Picture& picture, int32_t width, int32_t markers, int32_t step)
{
    ASSERT_TRUE(picture.SetSize(width, 3, true));
    std::fill(picture.Pixels(), picture.Pixels() + width * 3, 0xFF808080);
    std::fill(picture.Pixels(), picture.Pixels() + width, 0u);
    for (int32_t i = 0; i < markers; ++i)
        picture.Pixels()[i * step] = 0xFFFFFFFF;
}

class FontTest : public testing::Test
{
protected:
    FontTest()
    {
        resources.Add("PM", 1, PictureMapBytes({{50, true}}));
        resources.Add("FM", 1, FontMapBytes({7, 8}));
        resources.Add("PICTURE", 50, TestFontTga(6));
        resources.Add("FNT", 7, FontRecordBytes(50, 0, 0, kSelection, 0xFFFF0000));
        resources.Add("FNT", 8, FontRecordBytes(0));
        app.SetModuleInstance(resources.Table());
        pictures.Init(1);
        fonts.Init(1);
        font = fonts.AcquireFont(7);
        target.SetSize(40, 12, true);
        target.FillArea(0, 0, 40, 12, kPaper);
    }
    // The columns of row y that hold glyph pixels, as a text of '#' and '.'.
    std::string Row(int32_t y, int32_t width = 20) const
    {
        std::string row;
        for (int32_t x = 0; x < width; ++x)
            row += target.PixelAt(x, y) == kTestGlyphColour ? '#' : target.PixelAt(x, y) == kSelection ? 's' : '.';
        return row;
    }

    TableApplication app;
    ResourceSet resources;
    PictureCache pictures;
    FontCache fonts{&pictures};
    Font* font = nullptr;
    VT::AFW::Picture target;
};

} // namespace

TEST(GlyphTableTest, MarkerRowOnlyWithExactly256Markers)
{
    struct Case
    {
        int32_t width;
        int32_t markers;
        int32_t step;
        bool fixed;
        int32_t width65; // of character 'A'
        int32_t height;
    };
    const Case cases[] = {
        {1024, 255, 4, true, 4, 3}, {1024, 256, 4, false, 4, 2}, {1028, 257, 4, true, 4, 3},
        {1407, 256, 5, false, 5, 2}, {1408, 0, 1, true, 5, 3},
    };
    for (const Case& c : cases) {
        VT::AFW::Picture picture;
        MakeStrip(picture, c.width, c.markers, c.step);
        GlyphTable table;
        table.Build(&picture);
        EXPECT_EQ(table.IsFixedWidth(), c.fixed) << c.width << " " << c.markers;
        EXPECT_EQ(table.Width('A'), c.width65) << c.width << " " << c.markers;
        EXPECT_EQ(table.Height(), c.height) << c.width << " " << c.markers;
    }
    // 1407 with markers every 5 columns: the last character runs to the right edge.
    VT::AFW::Picture picture;
    MakeStrip(picture, 1407, 256, 5);
    GlyphTable table;
    table.Build(&picture);
    EXPECT_EQ(table.Start(255), 1275);
    EXPECT_EQ(table.Width(255), 1407 - 1275);
}

// The text is UTF-8: a sequence is one character, drawn and measured as its Windows-1252 glyph
// (the same as the older single byte), '?' where the strip has none; hits fall between whole
// characters.
TEST(GlyphTableTest, Utf8SequencesAreOneGlyph)
{
    // Character c is 2 + c % 5 columns wide; every column of it holds the value c + 1.
    std::vector<int32_t> starts;
    int32_t width = 0;
    for (int32_t c = 0; c < 256; ++c) {
        starts.push_back(width);
        width += 2 + c % 5;
    }
    VT::AFW::Picture picture;
    ASSERT_TRUE(picture.SetSize(width, 3, true));
    for (int32_t c = 0; c < 256; ++c) {
        for (int32_t x = starts[size_t(c)]; x < starts[size_t(c)] + 2 + c % 5; ++x) {
            picture.Pixels()[x] = x == starts[size_t(c)] ? 0xFFFFFFFF : 0u;
            for (int32_t y = 1; y < 3; ++y)
                picture.Pixels()[y * width + x] = 0xFF000000u | uint32_t(c + 1);
        }
    }
    GlyphTable table;
    table.Build(&picture);
    ASSERT_FALSE(table.IsFixedWidth());
    const struct
    {
        const char* text;
        uint8_t glyph;
    } cases[] = {
        {"\xC3\xA9", 0xE9}, {"\xE9", 0xE9}, {"\xE2\x82\xAC", 0x80}, {"\x80", 0x80},
        {"\xC5\x91", '?'}, {"\xF0\x9D\x84\x9E", '?'}, {"\xC3", 0xC3}, {"A", 'A'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.TextWidth(c.text, -1), table.Width(c.glyph)) << c.text;
        VT::AFW::Picture target;
        ASSERT_TRUE(target.SetSize(20, 2, true));
        target.FillArea(0, 0, 20, 2, 0xFF000000u);
        table.Draw(target, 0, 0, 0, 0, 20, 2, c.text, false);
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(target.PixelAt(x, 0) & 0xFFFFFF, x < table.Width(c.glyph) ? uint32_t(c.glyph + 1) : 0u)
                << c.text << " column " << x;
    }
    // "aéb": a, then é (bytes 1 and 2), then b.
    const char* text = "a\xC3\xA9" "b";
    const int32_t a = table.Width('a');
    const int32_t e = table.Width(0xE9);
    EXPECT_EQ(table.TextWidth(text, 3), a + e);
    EXPECT_EQ(table.TextWidth(text, -1), a + e + table.Width('b'));
    for (int32_t x = 0; x <= a + e + table.Width('b'); ++x) {
        const int32_t index = table.IndexAtX(text, x);
        EXPECT_NE(index, 2) << "a hit inside the bytes of é at " << x;
    }
    EXPECT_EQ(table.IndexAtX(text, a + e - 1), 3);
    EXPECT_EQ(table.IndexAtX(text, a + 1), 1);
}

TEST_F(FontTest, DrawTextCutsClipsAndRepeats)
{
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->Height(), 6);
    // "AB": 2 + 3 columns; dx -1 cuts the first column of A.
    font->DrawText(target, 2, 1, -1, 0, 10, 6, "AB", false);
    EXPECT_EQ(Row(1), "..####..............");
    EXPECT_EQ(Row(0), std::string(20, '.'));
    EXPECT_EQ(Row(7), std::string(20, '.'));
    // Clipped at the box: 3 columns wide, 2 rows high, "C" is 4 wide.
    target.FillArea(0, 0, 40, 12, kPaper);
    font->DrawText(target, 5, 3, 0, 0, 3, 2, "C", false);
    EXPECT_EQ(Row(3), ".....###............");
    EXPECT_EQ(Row(4), ".....###............");
    EXPECT_EQ(Row(5), std::string(20, '.'));
    // Repeat: one character fills the box to its right edge.
    target.FillArea(0, 0, 40, 12, kPaper);
    font->DrawText(target, 1, 0, 0, 0, 11, 6, "B", true);
    EXPECT_EQ(Row(0), ".###########........");
    // A box left of the picture moves the text further left.
    target.FillArea(0, 0, 40, 12, kPaper);
    font->DrawText(target, -2, 0, 0, 0, 20, 6, "CB", false);
    EXPECT_EQ(Row(0), "###.................");
}

TEST_F(FontTest, SelectionFillAndCaretLine)
{
    font->DrawSelectedText(target, 0, 2, 0, 0, 8, 6, "D", false);
    EXPECT_EQ(Row(2), "#sssssss............");
    EXPECT_EQ(Row(1), std::string(20, '.'));
    font->DrawCaret(target, 15, 2);
    for (int32_t y = 0; y < 12; ++y)
        EXPECT_EQ(target.PixelAt(15, y), y >= 2 && y < 8 ? 0xFFFF0000 : kPaper) << y;
}

TEST_F(FontTest, MeasuringAndHitting)
{
    // "ABC": A 0-2, B 2-5, C 5-9.
    EXPECT_EQ(font->TextWidth("ABC", -1), 9);
    EXPECT_EQ(font->TextWidth("ABC", 0), 0);
    EXPECT_EQ(font->TextWidth("ABC", 2), 5);
    EXPECT_EQ(font->TextWidth("ABC", 100), 9);
    const std::pair<int32_t, int32_t> hits[] = {
        {0, 0}, {-3, 0}, {1, 0}, {2, 1}, {5, 2}, {7, 2}, {8, 3}, {9, 3}, {50, 3},
    };
    for (auto [x, index] : hits)
        EXPECT_EQ(font->IndexAtX("ABC", x), index) << x;
    EXPECT_EQ(font->IndexAtX("", 4), 0);
}

TEST_F(FontTest, FontsWithoutTheirPictures)
{
    Font* bare = fonts.AcquireFont(8);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Height(), 0);
    EXPECT_EQ(bare->TextWidth("ABC", -1), 0);
    bare->DrawText(target, 0, 0, 0, 0, 20, 10, "ABC", true);
    EXPECT_EQ(Row(0), std::string(20, '.'));
    EXPECT_EQ(fonts.AcquireFont(9), nullptr); // no FNT record
    // The fonts give their pictures back when they go.
    EXPECT_EQ(pictures.UseCount(50), 1u);
    fonts.Release(7);
    EXPECT_EQ(pictures.UseCount(50), 0u);
}

TEST(ShippedFontsTest, EveryFontHasItsMarkerRowAndHeight)
{
    TableApplication app;
    app.SetModuleInstance(&notara_library_resources);
    const std::pair<int32_t, int32_t> fonts1[] = {{1, 9}, {2, 9}, {3, 17}, {4, 9}, {5, 9}, {6, 9},
                                                  {101, 9}, {102, 9}, {103, 17}, {104, 9}, {105, 9}, {10002, 5}};
    const std::pair<int32_t, int32_t> fonts1000[] = {{1001, 11}, {1002, 11}};
    for (int32_t mapId : {1, 1000}) {
        PictureCache pictures;
        FontCache fonts(&pictures);
        ASSERT_TRUE(pictures.Init(mapId));
        ASSERT_TRUE(fonts.Init(mapId));
        for (auto [id, height] : mapId == 1 ? std::vector(std::begin(fonts1), std::end(fonts1))
                                            : std::vector(std::begin(fonts1000), std::end(fonts1000))) {
            Font* font = fonts.AcquireFont(id);
            ASSERT_NE(font, nullptr) << id;
            EXPECT_EQ(font->Height(), height) << id;
            ASSERT_NE(font->GetGlyphTable(), nullptr) << id;
            EXPECT_FALSE(font->GetGlyphTable()->IsFixedWidth()) << id;
            EXPECT_GT(font->TextWidth("Audio 0123", -1), 0) << id;
            // A full stop sits on the baseline: nothing of it in the upper half of the line (a
            // dot at the top made "6.1" read "6:1").
            constexpr uint32_t kGrey = 0xFF7F7F7F; // no shipped font's colour
            VT::AFW::Picture line;
            line.SetSize(8, height, true);
            line.FillArea(0, 0, 8, height, kGrey);
            font->DrawText(line, 0, 0, 0, 0, 8, height, ".", false);
            int32_t ink = 0;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    if (line.PixelAt(x, y) != kGrey) {
                        ++ink;
                        EXPECT_GE(y, height / 2) << id;
                    }
            EXPECT_GT(ink, 0) << id;
        }
    }
}

// The shipped fonts draw every character of Windows-1252 that is no control character: each has
// ink (the spaces aside), and in the fonts of names and labels (all but the 5-pixel one of digits
// and capitals) each differs from '?' and from every other character, so no letter is a blank and
// no accent is lost. A character the 8-bit set lacks is the '?'.
TEST(ShippedFontsTest, EveryWindows1252CharacterIsDrawnAndOthersAreTheQuestionMark)
{
    TableApplication app;
    app.SetModuleInstance(&notara_library_resources);
    PictureCache pictures;
    FontCache fonts(&pictures);
    ASSERT_TRUE(pictures.Init(1));
    ASSERT_TRUE(fonts.Init(1));
    constexpr uint32_t kGrey = 0xFF7F7F7F; // no shipped font's colour
    auto utf8 = [](uint32_t code) {
        std::string text;
        os::AppendUtf8(text, code);
        return text;
    };
    for (int32_t id : {1, 2, 3, 4, 5, 6, 101, 102, 103, 104, 105, 10002}) {
        SCOPED_TRACE("font " + std::to_string(id));
        Font* font = fonts.AcquireFont(id);
        ASSERT_NE(font, nullptr);
        // The text drawn: its width and its pixels, with the ink counted.
        struct Drawn
        {
            int32_t width;
            std::vector<uint32_t> pixels;
            int32_t ink;
            bool operator==(const Drawn& other) const { return width == other.width && pixels == other.pixels; }
        };
        auto draw = [&](const std::string& text) {
            const int32_t width = font->TextWidth(text.c_str(), -1);
            VT::AFW::Picture line;
            line.SetSize(std::max(width, 1), font->Height(), true);
            line.FillArea(0, 0, std::max(width, 1), font->Height(), kGrey);
            font->DrawText(line, 0, 0, 0, 0, width, font->Height(), text.c_str(), false);
            Drawn drawn{width, std::vector<uint32_t>(line.Pixels(), line.Pixels() + std::max(width, 1) * font->Height()), 0};
            for (uint32_t pixel : drawn.pixels)
                drawn.ink += pixel != kGrey ? 1 : 0;
            return drawn;
        };
        const Drawn question = draw("?");
        ASSERT_GT(question.ink, 0);
        std::vector<std::pair<uint32_t, Drawn>> shapes;
        for (uint32_t byte = 0x21; byte <= 0xFF; ++byte) {
            const uint32_t code = os::Cp1252ToUnicode(uint8_t(byte));
            if (byte == 0x7F || (byte >= 0x80 && byte < 0xA0 && code == byte))
                continue; // a control character, or a byte the code page leaves undefined
            const Drawn drawn = draw(utf8(code));
            if (byte == 0xA0) {
                EXPECT_EQ(drawn, draw(" ")) << "the no-break space is a space";
                continue;
            }
            EXPECT_GT(drawn.ink, 0) << "U+" << std::hex << code << " is drawn as a blank";
            if (id == 10002 || byte == '?')
                continue;
            EXPECT_FALSE(drawn == question) << "U+" << std::hex << code << " is drawn as '?'";
            for (const auto& [other, shape] : shapes)
                EXPECT_FALSE(drawn == shape) << "U+" << std::hex << code << " looks like U+" << other;
            shapes.push_back({code, drawn});
        }
        // Beyond the code page: Greek, Latin Extended-A, CJK and an emoji.
        for (const char* lacking : {"\u03A9", "\u0151", "\u65E5", "\U0001F3B9"})
            EXPECT_EQ(draw(lacking), question) << lacking;
        EXPECT_EQ(draw("Caf\u03A9\u65E5"), draw("Caf??"));
    }
}

TEST(ShippedFontsTest, TheLibraryProvidesItsMaps)
{
    TableApplication app;
    app.SetModuleInstance(&notara_library_resources);
    ResourceProvider provider;
    EXPECT_TRUE(provider.Init(1, 1));
    EXPECT_TRUE(provider.LoadResourceMaps(1000, 1000));
    EXPECT_EQ(provider.GetPictureCache()->EntryCount(), 66u + 11u);
    EXPECT_EQ(provider.GetFontCache()->EntryCount(), 14u);
    provider.Release();
}
