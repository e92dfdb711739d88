// notara-resgen: writes the library's own resources into <folder>/<TYPE>/<id>[-label].<ext>:
// the picture maps (PM 1, PM 1000), the font maps (FM 1, FM 1000), the FNT records of the bitmap
// fonts and their glyph strips (32-bit TGA), and the forms of the player window and its Info and
// Settings dialogs (FRM 100, 1, 2, 3, 11, 5, 6, 9, 7, 10; PlayerForms.cpp), and the Audio Setup
// dialog's forms and pictures (FRM 1001, 1002, 1006, 1007, 1008; PICTURE 1001-1007, 1010, 1011;
// SetupForms.cpp). Every input is in this file or that one: the glyph shapes are drawn here.
// The output is committed under resources/ and a test checks that it is current.
//
//   notara-resgen <folder>
#include "afw/Picture.h"
#include "host/GeneratedPicture.h"
#include "host/PlayerForms.h"
#include "host/PlayerPictures.h"
#include "host/ProgramHelp.h"
#include "host/ResourceBytes.h"
#include "host/SetupForms.h"
#include "os/Cp1252.h"
#include "os/ReplacementFile.h"
#include "platform/pxl/DataStream.h"
#include "wdg/Font.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// ---- glyph shapes ----------------------------------------------------------------------------
// A shape: rows top to bottom, '#' a glyph pixel; all rows of a shape are equally wide. Shapes of
// the 9-pixel set have 7 rows (cap height) and, for descenders, 9.
struct Shape
{
    unsigned char code;
    const char* rows; // rows separated by '|'
};

const Shape kShapes9[] = {
    {'A', ".###.|#...#|#...#|#####|#...#|#...#|#...#"}, {'B', "####.|#...#|#...#|####.|#...#|#...#|####."},
    {'C', ".###.|#...#|#....|#....|#....|#...#|.###."}, {'D', "####.|#...#|#...#|#...#|#...#|#...#|####."},
    {'E', "#####|#....|#....|####.|#....|#....|#####"}, {'F', "#####|#....|#....|####.|#....|#....|#...."},
    {'G', ".###.|#...#|#....|#.###|#...#|#...#|.####"}, {'H', "#...#|#...#|#...#|#####|#...#|#...#|#...#"},
    {'I', "###|.#.|.#.|.#.|.#.|.#.|###"},               {'J', "..###|...#.|...#.|...#.|...#.|#..#.|.##.."},
    {'K', "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#"}, {'L', "#....|#....|#....|#....|#....|#....|#####"},
    {'M', "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#"}, {'N', "#...#|##..#|#.#.#|#..##|#...#|#...#|#...#"},
    {'O', ".###.|#...#|#...#|#...#|#...#|#...#|.###."}, {'P', "####.|#...#|#...#|####.|#....|#....|#...."},
    {'Q', ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#"}, {'R', "####.|#...#|#...#|####.|#.#..|#..#.|#...#"},
    {'S', ".####|#....|#....|.###.|....#|....#|####."}, {'T', "#####|..#..|..#..|..#..|..#..|..#..|..#.."},
    {'U', "#...#|#...#|#...#|#...#|#...#|#...#|.###."}, {'V', "#...#|#...#|#...#|#...#|#...#|.#.#.|..#.."},
    {'W', "#...#|#...#|#...#|#.#.#|#.#.#|##.##|#...#"}, {'X', "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#"},
    {'Y', "#...#|#...#|.#.#.|..#..|..#..|..#..|..#.."}, {'Z', "#####|....#|...#.|..#..|.#...|#....|#####"},
    {'0', ".###.|#...#|#..##|#.#.#|##..#|#...#|.###."}, {'1', "..#..|.##..|..#..|..#..|..#..|..#..|.###."},
    {'2', ".###.|#...#|....#|...#.|..#..|.#...|#####"}, {'3', "####.|....#|....#|.###.|....#|....#|####."},
    {'4', "...#.|..##.|.#.#.|#..#.|#####|...#.|...#."}, {'5', "#####|#....|####.|....#|....#|#...#|.###."},
    {'6', ".###.|#....|#....|####.|#...#|#...#|.###."}, {'7', "#####|....#|...#.|..#..|.#...|.#...|.#..."},
    {'8', ".###.|#...#|#...#|.###.|#...#|#...#|.###."}, {'9', ".###.|#...#|#...#|.####|....#|....#|.###."},
    {'a', ".....|.....|.###.|....#|.####|#...#|.####"}, {'b', "#....|#....|####.|#...#|#...#|#...#|####."},
    {'c', "....|....|.###|#...|#...|#...|.###"},         {'d', "....#|....#|.####|#...#|#...#|#...#|.####"},
    {'e', ".....|.....|.###.|#...#|#####|#....|.###."}, {'f', ".##|#..|###|#..|#..|#..|#.."},
    {'g', ".....|.....|.####|#...#|#...#|.####|....#|....#|.###."},
    {'h', "#....|#....|####.|#...#|#...#|#...#|#...#"}, {'i', "#|.|#|#|#|#|#"},
    {'j', "..#|...|..#|..#|..#|..#|..#|..#|##."},       {'k', "#...|#...|#..#|#.#.|##..|#.#.|#..#"},
    {'l', "#|#|#|#|#|#|#"},                             {'m', ".....|.....|##.#.|#.#.#|#.#.#|#.#.#|#.#.#"},
    {'n', ".....|.....|####.|#...#|#...#|#...#|#...#"}, {'o', ".....|.....|.###.|#...#|#...#|#...#|.###."},
    {'p', ".....|.....|####.|#...#|#...#|#...#|####.|#....|#...."},
    {'q', ".....|.....|.####|#...#|#...#|#...#|.####|....#|....#"},
    {'r', "....|....|#.##|##..|#...|#...|#..."},         {'s', ".....|.....|.####|#....|.###.|....#|####."},
    {'t', ".#..|.#..|###.|.#..|.#..|.#..|..##"},         {'u', ".....|.....|#...#|#...#|#...#|#...#|.####"},
    {'v', ".....|.....|#...#|#...#|#...#|.#.#.|..#.."}, {'w', ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#."},
    {'x', ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#"},
    {'y', ".....|.....|#...#|#...#|#...#|.####|....#|....#|.###."},
    {'z', ".....|.....|#####|...#.|..#..|.#...|#####"},
    {' ', "...|...|...|...|...|...|..."},               {'!', "#|#|#|#|#|.|#"},
    {'"', "#.#|#.#|...|...|...|...|..."},               {'#', ".#.#.|#####|.#.#.|.#.#.|.#.#.|#####|.#.#."},
    {'%', "##..#|##.#.|...#.|..#..|.#...|.#.##|#..##"}, {'&', ".##..|#..#.|#.#..|.#...|#.#.#|#..#.|.##.#"},
    {'\'', "#|#|.|.|.|.|."},                            {'(', ".#|#.|#.|#.|#.|#.|.#"},
    {')', "#.|.#|.#|.#|.#|.#|#."},                      {'*', ".....|#.#.#|.###.|#####|.###.|#.#.#|....."},
    {'+', ".....|..#..|..#..|#####|..#..|..#..|....."}, {',', "..|..|..|..|..|.#|.#|#."},
    {'-', "....|....|....|####|....|....|...."},         {'.', ".|.|.|.|.|.|#"},
    {'/', "....#|....#|...#.|..#..|.#...|#....|#...."}, {':', ".|.|#|.|.|.|#"},
    {';', "..|..|.#|..|..|.#|.#|#."},                   {'<', "...#|..#.|.#..|#...|.#..|..#.|...#"},
    {'=', "....|....|####|....|####|....|...."},         {'>', "#...|.#..|..#.|...#|..#.|.#..|#..."},
    {'?', ".###.|#...#|....#|...#.|..#..|.....|..#.."}, {'@', ".###.|#...#|#.###|#.#.#|#.##.|#....|.####"},
    {'[', "##|#.|#.|#.|#.|#.|##"},                      {'\\', "#....|#....|.#...|..#..|...#.|....#|....#"},
    {']', "##|.#|.#|.#|.#|.#|##"},                      {'^', "..#..|.#.#.|#...#|.....|.....|.....|....."},
    {'_', ".....|.....|.....|.....|.....|.....|#####"}, {'`', "#.|.#|..|..|..|..|.."},
    {'{', "..#|.#.|.#.|#..|.#.|.#.|..#"},               {'|', "#|#|#|#|#|#|#|#|#"},
    {'}', "#..|.#.|.#.|..#|.#.|.#.|#.."},               {'~', ".....|.....|.#...|#.#.#|...#.|.....|....."},
    {0xB0, ".##.|#..#|.##.|....|....|....|...."},
    // The letters of Windows-1252 that are no letter with an accent.
    {0xC6, "..####|.#.#..|#..#..|#..###|####..|#..#..|#..###"}, // Æ
    {0xE6, "......|......|.##.#.|...#.#|.#####|#..#..|.##.##"}, // æ
    {0xD8, "....#|.###.|#..##|#.#.#|##..#|.###.|#...."},        // Ø
    {0xF8, ".....|.....|.###.|#..##|#.#.#|##..#|.###."},        // ø
    {0xD0, ".####.|.#...#|.#...#|####.#|.#...#|.#...#|.####."}, // Ð
    {0xF0, "..#.#|...#.|..#.#|.####|#...#|#...#|.###."},        // ð
    {0xDE, "#....|####.|#...#|#...#|####.|#....|#...."},        // Þ
    {0xFE, "#....|#....|####.|#...#|#...#|#...#|####.|#....|#...."}, // þ
    {0xDF, ".##..|#..#.|#..#.|#.#..|#..#.|#...#|#.##."},        // ß
    {0x8C, ".#####|#..#..|#..#..|#..###|#..#..|#..#..|.#####"}, // Œ
    {0x9C, "......|......|.##.#.|#..#.#|#..###|#..#..|.##.##"}, // œ
    {0x83, "..##|.#..|###.|.#..|.#..|.#..|.#..|.#..|#..."},      // ƒ
    {0xB5, ".....|.....|#...#|#...#|#...#|#..##|###.#|#....|#...."}, // µ
    {0xAA, "##.|..#|###|#.#|###|...|###"},                      // ª
    {0xBA, ".#.|#.#|#.#|.#.|...|###|..."},                      // º
    // Signs often found in names.
    {0xD7, ".....|#...#|.#.#.|..#..|.#.#.|#...#|....."},        // ×
    {0xF7, ".....|..#..|.....|#####|.....|..#..|....."},        // ÷
    {0xA1, ".|.|#|.|#|#|#|#|#"},                                // ¡
    {0xBF, "..#..|.....|..#..|.#...|#....|#...#|.###."},        // ¿
    {0xAB, "......|......|..#..#|.#..#.|#..#..|.#..#.|..#..#"}, // «
    {0xBB, "......|......|#..#..|.#..#.|..#..#|.#..#.|#..#.."}, // »
    {0x8B, "...|...|..#|.#.|#..|.#.|..#"},                      // ‹
    {0x9B, "...|...|#..|.#.|..#|.#.|#.."},                      // ›
    {0x91, ".#|#.|##|..|..|..|.."},                             // ‘
    {0x92, "##|.#|#.|..|..|..|.."},                             // ’
    {0x82, "..|..|..|..|..|##|.#|#."},                          // ‚
    {0x93, ".#.#|#.#.|####|....|....|....|...."},               // “
    {0x94, "####|.#.#|#.#.|....|....|....|...."},               // ”
    {0x84, "....|....|....|....|....|####|.#.#|#.#."},          // „
    {0x85, ".....|.....|.....|.....|.....|.....|#.#.#"},        // …
    {0x96, ".....|.....|.....|#####|.....|.....|....."},        // –
    {0x97, "......|......|......|######|......|......|......"}, // —
    {0xAD, "...|...|...|###|...|...|..."},                      // soft hyphen
    {0xB7, ".|.|.|#|.|.|."},                                    // ·
    {0x95, "...|...|.#.|###|.#.|...|..."},                      // •
    {0x80, "..###|.#...|####.|.#...|####.|.#...|..###"},        // €
    {0xA3, "..##.|.#..#|.#...|####.|.#...|.#...|#####"},        // £
    {0xA5, "#...#|.#.#.|#####|..#..|#####|..#..|..#.."},        // ¥
    {0xA2, "..#..|.###.|#.#..|#.#..|#.#..|.###.|..#.."},        // ¢
    {0xA9, ".####.|#....#|#.##.#|#.#..#|#.##.#|#....#|.####."}, // ©
    {0xAE, ".####.|#....#|#.##.#|#.#.##|#.#..#|#....#|.####."}, // ®
    {0x99, "###.#...#|.#..##.##|.#..#.#.#|.#..#...#|.........|.........|........."}, // ™
    {0xA7, ".###|#...|.##.|#..#|.##.|...#|###."},               // §
    {0xB6, ".####|###.#|###.#|.##.#|..#.#|..#.#|..#.#"},        // ¶
    {0x86, ".#.|###|.#.|.#.|.#.|.#.|.#."},                      // †
    {0x87, ".#.|###|.#.|.#.|.#.|###|.#."},                      // ‡
    {0xB1, "..#..|..#..|#####|..#..|..#..|.....|#####"},        // ±
    {0xB9, ".#.|##.|.#.|###|...|...|..."},                      // ¹
    {0xB2, "##.|..#|.#.|###|...|...|..."},                      // ²
    {0xB3, "##.|.##|..#|##.|...|...|..."},                      // ³
    {'$', "..#..|.####|#.#..|.###.|..#.#|####.|..#.."},
    {0x89, "##...#..|##..#...|...#....|..#.....|.#......|#..##.##|...##.##"}, // ‰
    {0x88, ".#.|#.#|...|...|...|...|..."},                      // ˆ
    {0x98, ".#.#|#.#.|....|....|....|....|...."},               // ˜
    {0xA4, ".....|#...#|.###.|.#.#.|.###.|#...#|....."},        // ¤
    {0xA6, "#|#|#|.|#|#|#"},                                    // ¦
    {0xA8, "#.#|...|...|...|...|...|..."},                      // ¨
    {0xAC, ".....|.....|.....|#####|....#|.....|....."},        // ¬
    {0xAF, "####|....|....|....|....|....|...."},               // ¯
    {0xB4, "..#|.#.|...|...|...|...|..."},                      // ´
    {0xB8, "..|..|..|..|..|..|..|.#|##"},                       // ¸
    {0xBC, "#....#.|#...#..|#..#...|..#..#.|.#..##.|#..####|.....#."}, // ¼
    {0xBD, "#....#.|#...#..|#..#...|..#.##.|.#...#.|#...#..|....###"}, // ½
    {0xBE, "##...#.|.#..#..|##.#...|..#..#.|.#..##.|#..####|.....#."}, // ¾
};

// Capitals five rows high, for a capital with an accent above it in the two rows over them; O, S
// and Z unlike o, s and z.
const Shape kShortCapitals[] = {
    {'A', ".###.|#...#|#####|#...#|#...#"}, {'C', ".####|#....|#....|#....|.####"},
    {'E', "#####|#....|####.|#....|#####"}, {'I', "###|.#.|.#.|.#.|###"},
    {'N', "#...#|##..#|#.#.#|#..##|#...#"}, {'O', ".####.|#....#|#....#|#....#|.####."},
    {'U', "#...#|#...#|#...#|#...#|.###."}, {'Y', "#...#|.#.#.|..#..|..#..|..#.."},
    {'S', "#####|#....|#####|....#|#####"}, {'Z', "#####|...#.|.###.|.#...|#####"},
};

// The accents of the 9-pixel set: two rows above the letter (a cedilla's below it), five pixels
// wide over a letter of five or more, three over a letter of three.
enum Accent : uint8_t { kGrave, kAcute, kCircumflex, kTilde, kDiaeresis, kRing, kCaron, kCedilla };
struct AccentShape
{
    const char* wide;
    const char* narrow;
};
const AccentShape kAccents[] = {
    {".#...|..#..", "#..|.#."}, {"...#.|..#..", "..#|.#."}, {"..#..|.#.#.", ".#.|#.#"},
    {".##.#|#..#.", ".##|##."}, {".#.#.|.....", "#.#|..."}, {".###.|.#.#.", "###|#.#"},
    {".#.#.|..#..", "#.#|.#."}, {"..#..|.##..", ".#.|##."},
};

// The letters of Windows-1252 that are a letter of ASCII with an accent.
struct Composed
{
    unsigned char code;
    char base;
    Accent accent;
};
const Composed kComposed[] = {
    {0xC0, 'A', kGrave}, {0xC1, 'A', kAcute}, {0xC2, 'A', kCircumflex}, {0xC3, 'A', kTilde},
    {0xC4, 'A', kDiaeresis}, {0xC5, 'A', kRing}, {0xC7, 'C', kCedilla}, {0xC8, 'E', kGrave},
    {0xC9, 'E', kAcute}, {0xCA, 'E', kCircumflex}, {0xCB, 'E', kDiaeresis}, {0xCC, 'I', kGrave},
    {0xCD, 'I', kAcute}, {0xCE, 'I', kCircumflex}, {0xCF, 'I', kDiaeresis}, {0xD1, 'N', kTilde},
    {0xD2, 'O', kGrave}, {0xD3, 'O', kAcute}, {0xD4, 'O', kCircumflex}, {0xD5, 'O', kTilde},
    {0xD6, 'O', kDiaeresis}, {0xD9, 'U', kGrave}, {0xDA, 'U', kAcute}, {0xDB, 'U', kCircumflex},
    {0xDC, 'U', kDiaeresis}, {0xDD, 'Y', kAcute}, {0x8A, 'S', kCaron}, {0x8E, 'Z', kCaron},
    {0x9F, 'Y', kDiaeresis}, {0xE0, 'a', kGrave}, {0xE1, 'a', kAcute}, {0xE2, 'a', kCircumflex},
    {0xE3, 'a', kTilde}, {0xE4, 'a', kDiaeresis}, {0xE5, 'a', kRing}, {0xE7, 'c', kCedilla},
    {0xE8, 'e', kGrave}, {0xE9, 'e', kAcute}, {0xEA, 'e', kCircumflex}, {0xEB, 'e', kDiaeresis},
    {0xEC, 'i', kGrave}, {0xED, 'i', kAcute}, {0xEE, 'i', kCircumflex}, {0xEF, 'i', kDiaeresis},
    {0xF1, 'n', kTilde}, {0xF2, 'o', kGrave}, {0xF3, 'o', kAcute}, {0xF4, 'o', kCircumflex},
    {0xF5, 'o', kTilde}, {0xF6, 'o', kDiaeresis}, {0xF9, 'u', kGrave}, {0xFA, 'u', kAcute},
    {0xFB, 'u', kCircumflex}, {0xFC, 'u', kDiaeresis}, {0xFD, 'y', kAcute}, {0xFF, 'y', kDiaeresis},
    {0x9A, 's', kCaron}, {0x9E, 'z', kCaron},
};

// The 5-pixel set: 3 pixels wide; lower case letters take the upper case shapes.
const Shape kShapes5[] = {
    {'0', "###|#.#|#.#|#.#|###"}, {'1', ".#.|##.|.#.|.#.|###"}, {'2', "###|..#|###|#..|###"},
    {'3', "###|..#|.##|..#|###"}, {'4', "#.#|#.#|###|..#|..#"}, {'5', "###|#..|###|..#|###"},
    {'6', "###|#..|###|#.#|###"}, {'7', "###|..#|.#.|.#.|.#."}, {'8', "###|#.#|###|#.#|###"},
    {'9', "###|#.#|###|..#|###"}, {'A', ".#.|#.#|###|#.#|#.#"}, {'B', "##.|#.#|##.|#.#|##."},
    {'C', ".##|#..|#..|#..|.##"}, {'D', "##.|#.#|#.#|#.#|##."}, {'E', "###|#..|##.|#..|###"},
    {'F', "###|#..|##.|#..|#.."}, {'G', ".##|#..|#.#|#.#|.##"}, {'H', "#.#|#.#|###|#.#|#.#"},
    {'I', "###|.#.|.#.|.#.|###"}, {'J', "..#|..#|..#|#.#|.#."}, {'K', "#.#|#.#|##.|#.#|#.#"},
    {'L', "#..|#..|#..|#..|###"}, {'M', "#.#|###|###|#.#|#.#"}, {'N', "##.|#.#|#.#|#.#|#.#"},
    {'O', ".#.|#.#|#.#|#.#|.#."}, {'P', "##.|#.#|##.|#..|#.."}, {'Q', ".#.|#.#|#.#|##.|.##"},
    {'R', "##.|#.#|##.|#.#|#.#"}, {'S', ".##|#..|.#.|..#|##."}, {'T', "###|.#.|.#.|.#.|.#."},
    {'U', "#.#|#.#|#.#|#.#|###"}, {'V', "#.#|#.#|#.#|#.#|.#."}, {'W', "#.#|#.#|###|###|#.#"},
    {'X', "#.#|#.#|.#.|#.#|#.#"}, {'Y', "#.#|#.#|.#.|.#.|.#."}, {'Z', "###|..#|.#.|#..|###"},
    {'.', "...|...|...|...|.#."}, {'-', "...|...|###|...|..."}, {'+', "...|.#.|###|.#.|..."},
    {':', "...|.#.|...|.#.|..."}, {'/', "..#|..#|.#.|#..|#.."}, {'%', "#.#|..#|.#.|#..|#.#"},
    {' ', "...|...|...|...|..."}, {'?', "###|..#|.##|...|.#."},
};

// A glyph bitmap: width x height, row-major, true for a glyph pixel.
struct Glyph
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<bool> pixels;
    bool At(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height && pixels[size_t(y * width + x)]; }
};

Glyph ParseShape(const char* rows, int32_t height)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char* p = rows;; ++p) {
        if (*p == '|' || *p == 0) {
            lines.push_back(line);
            line.clear();
            if (*p == 0)
                break;
        } else {
            line += *p;
        }
    }
    Glyph glyph;
    glyph.width = int32_t(lines[0].size());
    glyph.height = height;
    glyph.pixels.assign(size_t(glyph.width * height), false);
    for (int32_t y = 0; y < height && y < int32_t(lines.size()); ++y) {
        for (int32_t x = 0; x < glyph.width && x < int32_t(lines[size_t(y)].size()); ++x)
            glyph.pixels[size_t(y * glyph.width + x)] = lines[size_t(y)][size_t(x)] == '#';
    }
    return glyph;
}

// The 256 glyphs of a set (width 0: no shape drawn).
using GlyphSet = std::vector<Glyph>;

// Whether Windows-1252 gives the cell a character to show: not a control character, not one of
// the five bytes it leaves undefined.
bool IsPrintable(size_t c)
{
    return c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0 || os::Cp1252ToUnicode(uint8_t(c)) != c);
}

// A character without a shape of its own is the '?', never a blank cell; the no-break space is
// the space.
void FillLacking(GlyphSet& set)
{
    set[0xA0] = set[' '];
    for (size_t c = 0; c < 256; ++c)
        if (set[c].width == 0 && IsPrintable(c))
            set[c] = set['?'];
}

// The accent's rows into the glyph: rows 0 and 1, or 7 and 8 for the cedilla; centred over a
// glyph of five or more pixels, its left five over one of four.
void PutAccent(Glyph& glyph, Accent accent)
{
    const Glyph mark = ParseShape(glyph.width == 3 ? kAccents[accent].narrow : kAccents[accent].wide, 2);
    const int32_t top = accent == kCedilla ? 7 : 0;
    const int32_t left = std::max(0, (glyph.width - mark.width) / 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < mark.width && left + x < glyph.width; ++x)
            if (mark.At(x, y))
                glyph.pixels[size_t((top + y) * glyph.width + left + x)] = true;
}

GlyphSet MakeSet9()
{
    GlyphSet set(256);
    for (const Shape& shape : kShapes9)
        set[shape.code] = ParseShape(shape.rows, 9);
    // A capital with an accent above is its five-row shape below the accent; with a cedilla it
    // keeps its height. A small i with an accent loses its dot.
    for (const Composed& letter : kComposed) {
        Glyph glyph = set[size_t(uint8_t(letter.base))];
        const bool capital = letter.base >= 'A' && letter.base <= 'Z';
        if (capital && letter.accent != kCedilla) {
            for (const Shape& shape : kShortCapitals) {
                if (shape.code != letter.base)
                    continue;
                const Glyph short5 = ParseShape(shape.rows, 5);
                glyph.width = short5.width;
                glyph.pixels.assign(size_t(glyph.width * 9), false);
                for (int32_t y = 0; y < 5; ++y)
                    for (int32_t x = 0; x < glyph.width; ++x)
                        glyph.pixels[size_t((y + 2) * glyph.width + x)] = short5.At(x, y);
            }
        } else if (letter.base == 'i') {
            glyph = ParseShape("...|...|.#.|.#.|.#.|.#.|.#.", 9);
        }
        PutAccent(glyph, letter.accent);
        set[letter.code] = glyph;
    }
    FillLacking(set);
    return set;
}

// A set derived from the 9-pixel glyphs: each scaled by `scale` both ways and moved down by
// `rowOffset` rows, in cells `height` rows high. The 11-pixel set has a free row above and below
// (scale 1, offset 1); the 17-pixel set doubles the glyphs and keeps the lowest descender row
// single (scale 2, offset 0).
GlyphSet DeriveSet(const GlyphSet& nine, int32_t height, int32_t scale, int32_t rowOffset)
{
    GlyphSet set(256);
    for (size_t c = 0; c < 256; ++c) {
        const Glyph& from = nine[c];
        if (from.width == 0)
            continue;
        Glyph& glyph = set[c];
        glyph.width = from.width * scale;
        glyph.height = height;
        glyph.pixels.assign(size_t(glyph.width * height), false);
        for (int32_t y = rowOffset; y < height; ++y)
            for (int32_t x = 0; x < glyph.width; ++x)
                glyph.pixels[size_t(y * glyph.width + x)] = from.At(x / scale, (y - rowOffset) / scale);
    }
    return set;
}

GlyphSet MakeSet5()
{
    GlyphSet set(256);
    for (const Shape& shape : kShapes5)
        set[shape.code] = ParseShape(shape.rows, 5);
    for (int c = 'a'; c <= 'z'; ++c)
        set[size_t(c)] = set[size_t(c - 'a' + 'A')];
    FillLacking(set);
    return set;
}

// ---- glyph strips ----------------------------------------------------------------------------
// A strip: a marker row (one non-zero pixel where each of the 256 characters starts), then the
// glyph rows. Each drawn glyph is followed by `spacing` free columns; a character without a
// shape is a blank cell of 3 columns.
GeneratedPicture MakeStrip(const GlyphSet& set, int32_t glyphHeight, int32_t spacing, uint32_t colour)
{
    std::vector<int32_t> cells(256);
    int32_t width = 0;
    for (size_t c = 0; c < 256; ++c) {
        cells[c] = set[c].width > 0 ? set[c].width + spacing : 3;
        width += cells[c];
    }
    GeneratedPicture strip;
    strip.width = width;
    strip.height = glyphHeight + 1;
    strip.pixels.assign(size_t(width * strip.height), 0);
    int32_t start = 0;
    for (size_t c = 0; c < 256; ++c) {
        strip.pixels[size_t(start)] = colour;
        const Glyph& glyph = set[c];
        for (int32_t y = 0; y < glyph.height && y < glyphHeight; ++y)
            for (int32_t x = 0; x < glyph.width; ++x)
                if (glyph.At(x, y))
                    strip.pixels[size_t((y + 1) * width + start + x)] = colour;
        start += cells[c];
    }
    return strip;
}

// ---- maps and font records -------------------------------------------------------------------
struct PictureGroup
{
    std::vector<int32_t> ids;
    bool transparent;
    int32_t orientation;
    int32_t frames;
    int32_t options;
    int32_t top, bottom, left, right;
};

const PictureGroup kPlayerPictures[] = {
    {{1, 13, 16, 17, 18, 25, 9004, 9010, 9018, 9020, 10049}, true, 1, 0, 0, 0, 0, 0, 0},
    {{2, 6, 10, 23, 29, 30, 31, 32, 33, 44, 113, 10001, 10053, 10056, 10059, 10060, 10061}, false, 1, 0, 0, 0, 0, 0, 0},
    {{3, 4}, false, 2, 127, 0, 0, 0, 0, 0},
    {{11, 114, 9021, 10063}, false, 1, 2, 0, 0, 0, 0, 0},
    {{14, 36, 38, 39}, true, 1, 3, 0, 0, 0, 0, 0},
    {{15, 19, 22, 26, 116, 10006, 10064, 10070}, true, 1, 2, 0, 0, 0, 0, 0},
    {{24, 41, 42, 51, 53, 55, 59, 64, 86}, true, 1, 6, 0, 0, 0, 0, 0},
    {{28}, true, 1, 14, 0, 0, 0, 0, 0},
    {{35, 63, 84}, true, 1, 0, 3, 1, 1, 1, 1},
    {{107}, true, 1, 2, 2, 3, 3, 12, 3},
    {{112, 115}, true, 1, 4, 0, 0, 0, 0, 0},
    {{9002}, false, 1, 3, 0, 0, 0, 0, 0},
    {{9003}, false, 2, 90, 0, 0, 0, 0, 0},
    {{9006}, false, 1, 140, 0, 0, 0, 0, 0},
    {{9022}, false, 2, 35, 0, 0, 0, 0, 0},
};

const PictureGroup kSetupPictures[] = {
    {{1001, 1002, 1006}, false, 1, 0, 3, 4, 4, 4, 4},
    {{1003}, true, 1, 2, 3, 4, 4, 4, 4},
    {{1004}, true, 1, 0, 1, 2, 2, 0, 0},
    {{1005}, false, 1, 0, 3, 8, 4, 4, 4},
    {{1007}, false, 1, 2, 0, 0, 0, 0, 0},
    {{1008, 1009}, true, 1, 0, 0, 0, 0, 0, 0},
    {{1010}, false, 1, 0, 3, 2, 2, 2, 2},
    {{1011}, false, 1, 3, 3, 4, 4, 4, 4},
};

std::vector<uint8_t> PictureMap(const PictureGroup* groups, size_t count)
{
    std::vector<std::pair<int32_t, const PictureGroup*>> entries;
    for (size_t g = 0; g < count; ++g)
        for (int32_t id : groups[g].ids)
            entries.push_back({id, &groups[g]});
    std::sort(entries.begin(), entries.end());
    ResourceBytes out;
    out.Stream().WriteInt32(3);
    out.Stream().WriteInt32(int32_t(entries.size()));
    for (const auto& [id, group] : entries) {
        VT::AFW::PictureAttributes attributes;
        attributes.SetTransparent(group->transparent);
        attributes.SetOrientation(group->orientation);
        attributes.SetFrameCount(group->frames);
        attributes.SetTopBottomBorders((group->options & 1) != 0);
        attributes.SetLeftRightBorders((group->options & 2) != 0);
        attributes.SetTopBorder(group->top);
        attributes.SetBottomBorder(group->bottom);
        attributes.SetLeftBorder(group->left);
        attributes.SetRightBorder(group->right);
        out.Stream().WriteInt32(id);
        attributes.Write(out.Stream());
    }
    return out.Take();
}

std::vector<uint8_t> FontMap(const std::vector<int32_t>& ids)
{
    ResourceBytes out;
    out.Stream().WriteInt32(3);
    out.Stream().WriteInt32(int32_t(ids.size()));
    for (int32_t id : ids) {
        out.Stream().WriteInt32(id);
        out.Stream().WriteInt32(0);
    }
    return out.Take();
}

struct FontRecord
{
    int32_t id;
    int32_t glyphPicture;
    uint32_t selectionColour;
    uint32_t caretColour;
};

const FontRecord kFonts[] = {
    {1, 1, 0xFFFFFFFF, 0xFF000000},        {2, 17, 0xFFFFFFFF, 0xFF000000},       {3, 18, 0x979BFFFF, 0xFF000000},
    {4, 16, 0xFFFFFFFF, 0xFF000000},       {5, 13, 0xFFFFFFFF, 0xFF000000},       {6, 25, 0xFFFFFFFF, 0xFF000000},
    {101, 9004, 0xFFFFFFFF, 0xFF000000},   {102, 9010, 0xFFFFFFFF, 0xFF000000},   {103, 9018, 0x97BDFFFF, 0xFF000000},
    {104, 16, 0x00FFFFFF, 0xFFFF0000},     {105, 9020, 0xFFFFFFFF, 0xFF000000},   {1001, 1009, 0xFFFFFFFF, 0xFF000000},
    {1002, 1008, 0x7F1000FF, 0xFF000000},  {10002, 10049, 0xFF000000, 0xFF000000},
};

std::vector<uint8_t> FontBytes(const FontRecord& record)
{
    VT::WDG::Font font;
    font.SetGlyphPictureId(record.glyphPicture);
    font.SetSelectionColour(record.selectionColour);
    font.SetCaretColour(record.caretColour);
    ResourceBytes out;
    font.Write(out.Stream());
    return out.Take();
}

// The glyph strips: picture id, glyph height and text colour. The colours suit the backgrounds
// the fonts are drawn on (light text on the dark panels, dark text on the light ones).
struct StripRecord
{
    int32_t pictureId;
    int32_t glyphHeight;
    uint32_t colour;
    const char* label;
};

const StripRecord kStrips[] = {
    {1, 9, 0xFFE6E6E6, "font-light"},       {13, 9, 0xFFFFD040, "font-amber"},
    {16, 9, 0xFFFFFFFF, "font-white"},      {17, 9, 0xFF000000, "font-black"},
    {18, 17, 0xFFFFFFFF, "font-large-white"}, {25, 9, 0xFF202020, "font-dark"},
    {1008, 11, 0xFFFFFFFF, "font-setup-white"}, {1009, 11, 0xFF000000, "font-setup-black"},
    {9004, 9, 0xFFC8E0FF, "font-pale-blue"}, {9010, 9, 0xFF101010, "font-near-black"},
    {9018, 17, 0xFF000000, "font-large-black"}, {9020, 9, 0xFF80FF80, "font-green"},
    {10049, 5, 0xFF000000, "font-small-black"},
};

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (!os::ReplaceFileContents(path.string(), bytes.data(), bytes.size())) {
        std::fprintf(stderr, "notara-resgen: cannot write %s (%s)\n", path.c_str(),
                     os::DescribeReplaceError(errno, path.string()).c_str());
        return false;
    }
    return true;
}

bool WritePicture(const fs::path& root, const GeneratedPicture& picture)
{
    return WriteFile(root / "PICTURE" / (std::to_string(picture.id) + "-" + picture.label + ".tga"), TgaBytes(picture));
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: notara-resgen <folder>\n"
                                 "  writes the library's generated resources (maps, fonts, forms, pictures) into <folder>\n";
    if (notara::host::AnswerHelp(argc, argv, kUsage))
        return 0;
    // "--" ends the options: a folder whose name starts with '-' follows it.
    const bool optionsEnded = argc == 3 && std::strcmp(argv[1], "--") == 0;
    if (!(argc == 2 && argv[1][0] != '-') && !optionsEnded) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const fs::path root = argv[argc - 1];
    bool ok = true;
    ok &= WriteFile(root / "PM" / "1-player.pm", PictureMap(kPlayerPictures, std::size(kPlayerPictures)));
    ok &= WriteFile(root / "PM" / "1000-audio-setup.pm", PictureMap(kSetupPictures, std::size(kSetupPictures)));
    ok &= WriteFile(root / "FRM" / "100-rack.frm", RackFormBytes());
    ok &= WriteFile(root / "FRM" / "1-keyboard.frm", KeyboardFormBytes());
    ok &= WriteFile(root / "FRM" / "2-settings-bar.frm", SettingsBarFormBytes());
    ok &= WriteFile(root / "FRM" / "3-streaming.frm", StreamingPanelFormBytes());
    ok &= WriteFile(root / "FRM" / "11-general-options.frm", GeneralOptionsFormBytes());
    const std::pair<int32_t, const char*> infoPages[] = {
        {5, "info-main"}, {6, "info-main-second"}, {9, "info-links-a"}, {7, "info-links-b"}, {10, "info-links-c"}};
    for (const auto& [id, label] : infoPages)
        ok &= WriteFile(root / "FRM" / (std::to_string(id) + "-" + label + ".frm"), InfoPageFormBytes(id));
    const std::pair<int32_t, const char*> setupForms[] = {
        {1001, "setup-sound-card"}, {1002, "setup-buttons"}, {1006, "setup-routing"}, {1007, "setup-tabs"},
        {1008, "setup-midi"}};
    for (const auto& [id, label] : setupForms)
        ok &= WriteFile(root / "FRM" / (std::to_string(id) + "-" + label + ".frm"), SetupFormBytes(id));
    for (const GeneratedPicture& picture : SetupPictures())
        ok &= WritePicture(root, picture);
    for (const GeneratedPicture& picture : PlayerPictures())
        ok &= WritePicture(root, picture);
    ok &= WriteFile(root / "FM" / "1-player.fm", FontMap({1, 2, 3, 4, 5, 6, 101, 102, 103, 104, 105, 10002}));
    ok &= WriteFile(root / "FM" / "1000-audio-setup.fm", FontMap({1001, 1002}));
    for (const FontRecord& record : kFonts)
        ok &= WriteFile(root / "FNT" / (std::to_string(record.id) + ".fnt"), FontBytes(record));
    const GlyphSet nine = MakeSet9();
    const GlyphSet eleven = DeriveSet(nine, 11, 1, 1);
    const GlyphSet seventeen = DeriveSet(nine, 17, 2, 0);
    const GlyphSet five = MakeSet5();
    for (const StripRecord& record : kStrips) {
        const GlyphSet& set = record.glyphHeight == 17 ? seventeen : record.glyphHeight == 11 ? eleven
                                                                 : record.glyphHeight == 5    ? five
                                                                                              : nine;
        GeneratedPicture strip = MakeStrip(set, record.glyphHeight, record.glyphHeight == 17 ? 2 : 1, record.colour);
        strip.id = record.pictureId;
        strip.label = record.label;
        ok &= WritePicture(root, strip);
    }
    return ok ? 0 : 1;
}
