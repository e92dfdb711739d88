#include "tests/common/WdgFixtures.h"

namespace wdgtest {

ByteWriter& ByteWriter::Int32(int32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::Byte(uint8_t value)
{
    m_bytes.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::String(const std::string& text)
{
    Int32(int32_t(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

ByteWriter& ByteWriter::Append(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

void ResourceSet::Add(const char* typeName, int32_t id, Bytes bytes)
{
    m_types.push_back(typeName);
    m_bytes.push_back(std::move(bytes));
    if (m_bytes.back().empty())
        m_bytes.back().reserve(1); // an entry's data is never null
    m_entries.push_back({m_types.back().c_str(), id, m_bytes.back().data(), m_bytes.back().size()});
}

const os::ResourceTable* ResourceSet::Table()
{
    m_table = {m_entries.data(), m_entries.size()};
    return &m_table;
}

Bytes TgaBytes(int32_t width, int32_t height, const std::vector<uint32_t>& pixels)
{
    Bytes bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(width);
    bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height);
    bytes[15] = uint8_t(height >> 8);
    bytes[16] = 32;
    bytes[17] = 8;
    for (int32_t y = height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t argb = pixels[size_t(y) * size_t(width) + size_t(x)];
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(argb >> (8 * i)));
        }
    }
    return bytes;
}

Bytes ColourStripTga(int32_t frames, int32_t frameWidth, int32_t frameHeight, int32_t orientation)
{
    const int32_t width = orientation == 2 ? frameWidth * frames : frameWidth;
    const int32_t height = orientation == 2 ? frameHeight : frameHeight * frames;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                FrameColour(orientation == 2 ? x / frameWidth : y / frameHeight);
    return TgaBytes(width, height, pixels);
}

Bytes TestFontTga(int32_t glyphHeight)
{
    int32_t width = 0;
    for (int c = 0; c < 256; ++c)
        width += TestGlyphWidth(uint8_t(c));
    const int32_t height = glyphHeight + 1;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    int32_t start = 0;
    for (int c = 0; c < 256; ++c) {
        pixels[size_t(start)] = 0xFFFF00FF;
        for (int32_t y = 1; y < height; ++y)
            for (int32_t x = 0; x < TestGlyphWidth(uint8_t(c)); ++x)
                pixels[size_t(y) * size_t(width) + size_t(start + x)] = kTestGlyphColour;
        start += TestGlyphWidth(uint8_t(c));
    }
    return TgaBytes(width, height, pixels);
}

Bytes PictureMapBytes(const std::vector<MapEntry>& entries, int32_t version)
{
    ByteWriter out;
    out.Int32(version).Int32(int32_t(entries.size()));
    for (const MapEntry& e : entries) {
        out.Int32(e.id).Int32(1).Byte(e.transparent ? 1 : 0).Int32(e.orientation).Int32(e.frames).Int32(e.options);
        out.Int32(e.top).Int32(e.bottom).Int32(e.left).Int32(e.right);
    }
    return out.Get();
}

Bytes FontMapBytes(const std::vector<int32_t>& ids)
{
    ByteWriter out;
    out.Int32(3).Int32(int32_t(ids.size()));
    for (int32_t id : ids)
        out.Int32(id).Int32(0);
    return out.Get();
}

Bytes FontRecordBytes(int32_t glyphPicture, int32_t selectionPicture, int32_t caretPicture,
                      uint32_t selectionColour, uint32_t caretColour, int32_t detached)
{
    ByteWriter out;
    out.Int32(1).Int32(detached).Int32(1).Int32(glyphPicture).Int32(1).Int32(selectionPicture).Int32(1);
    out.Int32(caretPicture).Int32(int32_t(selectionColour)).Int32(int32_t(caretColour));
    return out.Get();
}

Bytes AreaRecordBytes(int32_t mode, uint32_t colour, int32_t pictureId)
{
    ByteWriter out;
    out.Int32(1).Int32(mode).Int32(int32_t(colour)).Int32(1).Int32(pictureId);
    return out.Get();
}

Bytes ControlBaseRecordBytes(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t layer,
                             bool transparent)
{
    ByteWriter out;
    out.Int32(6).Int32(left).Int32(top).Int32(right).Int32(bottom).Byte(transparent ? 1 : 0).Int32(0).Int32(layer);
    return out.Get();
}

} // namespace wdgtest
