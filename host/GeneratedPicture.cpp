#include "host/GeneratedPicture.h"

#include <algorithm>
#include <cmath>

GeneratedPicture MakePicture(int32_t id, const char* label, int32_t width, int32_t frameHeight, int32_t frames,
                             bool sideBySide)
{
    GeneratedPicture picture;
    picture.id = id;
    picture.label = label;
    picture.width = sideBySide ? width * frames : width;
    picture.height = sideBySide ? frameHeight : frameHeight * frames;
    picture.pixels.assign(size_t(picture.width) * size_t(picture.height), 0);
    return picture;
}

void Canvas::Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour)
{
    for (int32_t y = std::max(top, 0); y < std::min(bottom, picture.height); ++y)
        for (int32_t x = std::max(left, 0); x < std::min(right, picture.width); ++x)
            picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] = colour;
}

void Canvas::Bevel(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t size, uint32_t light,
                   uint32_t dark)
{
    Fill(left, top, right, top + size, light);
    Fill(left, top, left + size, bottom, light);
    Fill(left, bottom - size, right, bottom, dark);
    Fill(right - size, top, right, bottom, dark);
}

void Canvas::ClearCorners(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    for (int32_t x : {left, right - 1})
        for (int32_t y : {top, bottom - 1})
            Fill(x, y, x + 1, y + 1, 0x00000000);
}

uint32_t MixColour(uint32_t a, uint32_t b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = double(a >> shift & 0xFF);
        const double cb = double(b >> shift & 0xFF);
        out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

void Canvas::VerticalGradient(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t from, uint32_t to)
{
    const int32_t rows = std::max(bottom - top - 1, 1);
    for (int32_t y = top; y < bottom; ++y)
        Fill(left, y, right, y + 1, MixColour(from, to, double(y - top) / double(rows)));
}

void Canvas::Blend(int32_t x, int32_t y, uint32_t colour, double coverage)
{
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height || coverage <= 0.0)
        return;
    coverage = std::min(coverage, 1.0);
    uint32_t& pixel = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
    if ((pixel >> 24) == 0) {
        pixel = (colour & 0xFFFFFF) | uint32_t(std::lround(coverage * 255.0)) << 24;
        return;
    }
    const uint32_t alpha = pixel & 0xFF000000;
    pixel = (MixColour(pixel | 0xFF000000, colour | 0xFF000000, coverage) & 0xFFFFFF) | alpha;
}

void Canvas::Disc(double centreX, double centreY, double radius, uint32_t colour)
{
    const int32_t left = int32_t(std::floor(centreX - radius - 1));
    const int32_t right = int32_t(std::ceil(centreX + radius + 1));
    const int32_t top = int32_t(std::floor(centreY - radius - 1));
    const int32_t bottom = int32_t(std::ceil(centreY + radius + 1));
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) {
            const double distance = std::hypot(double(x) + 0.5 - centreX, double(y) + 0.5 - centreY);
            Blend(x, y, colour, radius + 0.5 - distance);
        }
}

void Canvas::Line(double x0, double y0, double x1, double y1, double width, uint32_t colour)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length2 = std::max(dx * dx + dy * dy, 1e-9);
    const int32_t left = int32_t(std::floor(std::min(x0, x1) - width));
    const int32_t right = int32_t(std::ceil(std::max(x0, x1) + width));
    const int32_t top = int32_t(std::floor(std::min(y0, y1) - width));
    const int32_t bottom = int32_t(std::ceil(std::max(y0, y1) + width));
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) {
            const double px = double(x) + 0.5;
            const double py = double(y) + 0.5;
            const double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / length2, 0.0, 1.0);
            const double distance = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
            Blend(x, y, colour, width / 2.0 + 0.5 - distance);
        }
}

std::vector<uint8_t> TgaBytes(const GeneratedPicture& picture)
{
    const bool opaque = std::all_of(picture.pixels.begin(), picture.pixels.end(),
                                    [](uint32_t argb) { return (argb >> 24) == 0xFF; });
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = uint8_t(picture.width);
    bytes[13] = uint8_t(picture.width >> 8);
    bytes[14] = uint8_t(picture.height);
    bytes[15] = uint8_t(picture.height >> 8);
    bytes[16] = opaque ? 24 : 32;
    bytes[17] = opaque ? 0 : 8;
    bytes.reserve(bytes.size() + picture.pixels.size() * (opaque ? 3 : 4));
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t argb = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            bytes.push_back(uint8_t(argb));
            bytes.push_back(uint8_t(argb >> 8));
            bytes.push_back(uint8_t(argb >> 16));
            if (!opaque)
                bytes.push_back(uint8_t(argb >> 24));
        }
    }
    return bytes;
}
