#include "os/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The characters of a text as the library reads it: code point and length of each.
std::vector<std::pair<uint32_t, size_t>> Characters(const std::string& text)
{
    std::vector<std::pair<uint32_t, size_t>> out;
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        const size_t length = os::DecodeCharacter(text.data() + at, text.size() - at, code);
        out.emplace_back(code, length);
        at += length;
    }
    return out;
}

using Chars = std::vector<std::pair<uint32_t, size_t>>;

// UTF-8 reads as itself; every byte that does not begin a well-formed sequence is the
// Windows-1252 character of that byte (text that older versions stored), one byte long.
TEST(Utf8Test, WellFormedSequencesAndWindows1252Bytes)
{
    const struct
    {
        const char* what;
        std::string text;
        Chars expected;
    } cases[] = {
        {"ASCII", "a/", {{'a', 1}, {'/', 1}}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", {{0xE9, 2}, {0x20AC, 3}, {0x1D11E, 4}}},
        {"a Windows-1252 é and euro", "\xE9\x80", {{0xE9, 1}, {0x20AC, 1}}},
        {"an é cut at the end", "a\xC3", {{'a', 1}, {0xC3, 1}}},
        {"a three-byte sequence cut short", "\xE2\x82x", {{0xE2, 1}, {0x201A, 1}, {'x', 1}}},
        {"an overlong slash", "\xC0\xAF", {{0xC0, 1}, {0xAF, 1}}},
        {"an overlong three-byte form", "\xE0\x80\xAF", {{0xE0, 1}, {0x20AC, 1}, {0xAF, 1}}},
        {"a surrogate", "\xED\xA0\x80", {{0xED, 1}, {0xA0, 1}, {0x20AC, 1}}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {{0xF4, 1}, {0x90, 1}, {0x20AC, 1}, {0x20AC, 1}}}, // 0x90: none of its own
        {"a lone continuation byte", "\xA9z", {{0xA9, 1}, {'z', 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Characters(c.text), c.expected) << c.what;
}

// Stepping forward and back over a mixed text stops at the same boundaries, and counting and
// offsets agree with them.
TEST(Utf8Test, StepsCountsAndOffsetsAgree)
{
    const std::string text = "a\xC3\xA9\xE9\xE2\x82\xAC\xF0\x9D\x84\x9E\xC3z";
    const std::vector<size_t> boundaries = {0, 1, 3, 4, 7, 11, 12, 13};
    std::vector<size_t> forward{0};
    for (size_t at = 0; at < text.size();)
        forward.push_back(at = os::NextCharacter(text, at));
    EXPECT_EQ(forward, boundaries);
    std::vector<size_t> backward{text.size()};
    for (size_t at = text.size(); at > 0;)
        backward.insert(backward.begin(), at = os::PreviousCharacter(text, at));
    EXPECT_EQ(backward, boundaries);
    EXPECT_EQ(os::CountCharacters(text.data(), text.size()), boundaries.size() - 1);
    for (size_t i = 0; i < boundaries.size(); ++i)
        EXPECT_EQ(os::CharacterOffset(text, i), boundaries[i]) << i;
    EXPECT_EQ(os::CharacterOffset(text, 99), text.size());
}

TEST(Utf8Test, ConversionsForTheWindowSystem)
{
    // Well-formed UTF-8 keeps its bytes; an older Windows-1252 byte becomes its character.
    EXPECT_EQ(os::ToWellFormedUtf8("caf\xC3\xA9 \xE9\x80"), "caf\xC3\xA9 \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(os::ToWellFormedUtf8(std::string("ab\0cd", 5)), "ab");
    // Latin-1 holds é but no euro sign.
    EXPECT_EQ(os::ToLatin1("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 ?");
    std::string all;
    for (uint32_t code : {0x41u, 0xE9u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu})
        os::AppendUtf8(all, code);
    EXPECT_EQ(Characters(all), (Chars{{0x41, 1}, {0xE9, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4},
                                      {0x10FFFF, 4}}));
}

} // namespace
