#pragma once

// Resources the widget tests build in memory: a resource table of their own, TGA pictures
// (colour-coded frame strips, glyph strips of a test font), picture and font maps, font records
// and FRM forms; and a listener that records what controls report.
#include "afw/Application.h"
#include "os/Resource.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace wdgtest {

using Bytes = std::vector<uint8_t>;

// An application whose module is a resource table the test chooses (SetModuleInstance).
class TableApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

// Little-endian record writer.
class ByteWriter
{
public:
    ByteWriter& Int32(int32_t value);
    ByteWriter& Byte(uint8_t value);
    // An int32 count, then the bytes.
    ByteWriter& String(const std::string& text);
    ByteWriter& Append(const Bytes& bytes);
    const Bytes& Get() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// A table of resources that owns their bytes; Table() is what the application's module points to.
class ResourceSet
{
public:
    void Add(const char* typeName, int32_t id, Bytes bytes);
    const os::ResourceTable* Table();

private:
    std::deque<Bytes> m_bytes;
    std::deque<std::string> m_types;
    std::vector<os::ResourceEntry> m_entries;
    os::ResourceTable m_table{};
};

// A 32-bit TGA (type 2, bottom row first) of ARGB pixels given top row first.
Bytes TgaBytes(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

// The colour that marks frame k of a colour-coded strip: one pixel tells which frame was drawn.
constexpr uint32_t FrameColour(int32_t k)
{
    return 0xFF000000u | uint32_t(0x10 + k) << 16 | uint32_t(0x40 + k) << 8 | uint32_t(0x80 + k);
}
// Frames of frameWidth x frameHeight, stacked vertically (orientation 1) or side by side (2),
// frame k filled with FrameColour(k).
Bytes ColourStripTga(int32_t frames, int32_t frameWidth, int32_t frameHeight, int32_t orientation);

// The test font's glyph of code c: a solid block of TestGlyphWidth(c) columns, glyphHeight rows.
constexpr int32_t TestGlyphWidth(uint8_t c)
{
    return 1 + c % 4;
}
constexpr uint32_t kTestGlyphColour = 0xFF204060;
// The test font's strip: a marker row with one marker per character, then the glyph rows.
Bytes TestFontTga(int32_t glyphHeight);

// A picture map entry: id and the attribute record.
struct MapEntry
{
    int32_t id;
    bool transparent = false;
    int32_t orientation = 1;
    int32_t frames = 0;
    int32_t options = 0;
    int32_t top = 0, bottom = 0, left = 0, right = 0;
};
Bytes PictureMapBytes(const std::vector<MapEntry>& entries, int32_t version = 3);
Bytes FontMapBytes(const std::vector<int32_t>& ids);
// A FNT record.
Bytes FontRecordBytes(int32_t glyphPicture, int32_t selectionPicture = 0, int32_t caretPicture = 0,
                      uint32_t selectionColour = 0xFFFFFFFF, uint32_t caretColour = 0xFF000000, int32_t detached = 0);
// The area element record.
Bytes AreaRecordBytes(int32_t mode, uint32_t colour, int32_t pictureId);
// A control base record of version 6.
Bytes ControlBaseRecordBytes(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t layer,
                             bool transparent = true);

// One recorded notice of a control.
struct Notice
{
    int32_t controlId;
    int32_t code;
    std::vector<int32_t> record; // the first three int32 of the data, when any
};

} // namespace wdgtest
