#pragma once

#include <cstdint>
#include <vector>

// A picture that notara-resgen draws: ARGB pixels, rows top to bottom; frames stacked vertically
// or side by side as the picture map says.
struct GeneratedPicture
{
    int32_t id = 0;
    const char* label = "";
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// An empty (fully transparent) picture of `frames` frames of width x frameHeight, stacked
// vertically, or side by side when `sideBySide`.
GeneratedPicture MakePicture(int32_t id, const char* label, int32_t width, int32_t frameHeight, int32_t frames,
                             bool sideBySide = false);

// Drawing into a picture; every call clips to the picture.
struct Canvas
{
    GeneratedPicture& picture;

    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour);
    // A frame of `size` pixels: light top and left edges, dark bottom and right ones.
    void Bevel(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t size, uint32_t light, uint32_t dark);
    // Makes the four corner pixels of a frame transparent, so a face drawn by blending looks
    // rounded.
    void ClearCorners(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Rows from `top` to `bottom` shade from one opaque colour to the other.
    void VerticalGradient(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t from, uint32_t to);
    // Blends an opaque colour over one pixel with coverage 0..1; a fully transparent pixel takes
    // the colour with that coverage as its alpha.
    void Blend(int32_t x, int32_t y, uint32_t colour, double coverage);
    // A filled disc with a soft (anti-aliased) edge.
    void Disc(double centreX, double centreY, double radius, uint32_t colour);
    // A line of the given width with soft ends and edges.
    void Line(double x0, double y0, double x1, double y1, double width, uint32_t colour);
};

// Mixes two opaque colours: t 0 gives a, 1 gives b.
uint32_t MixColour(uint32_t a, uint32_t b, double t);

// An uncompressed true-colour TGA, bottom row first: 24 bits when every pixel is opaque, else 32
// bits with 8 alpha bits.
std::vector<uint8_t> TgaBytes(const GeneratedPicture& picture);
