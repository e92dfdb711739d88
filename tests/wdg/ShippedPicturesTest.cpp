// The shipped pictures as ImageMagick reads them (identify for size and alpha channel, convert
// for every pixel, in display orientation) against what Picture::ReadTga makes of the library's
// resource: 32-bit files carry an alpha channel, 24-bit ones none. Skipped where ImageMagick is
// not installed.
#include "afw/Picture.h"
#include "platform/pxl/ResourceDataStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern const os::ResourceTable notara_library_resources;

namespace {

std::string RunCommand(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

} // namespace

TEST(ShippedPicturesTest, ImageMagickReadsWhatReadTgaReads)
{
    // The packaged tools, not a wrapper earlier on the path.
    const std::string identify = "/usr/bin/identify";
    const std::string convert = "/usr/bin/convert";
    if (!std::filesystem::exists(identify) || !std::filesystem::exists(convert))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::filesystem::path folder = std::filesystem::path(NOTARA_SOURCE_DIR) / "resources" / "PICTURE";
    int checked = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string path = file.path().string();
        const int32_t id = std::stoi(file.path().filename().string());
        VT::PXL::ResourceDataStream stream;
        ASSERT_TRUE(stream.Open(&notara_library_resources, id, "PICTURE")) << id;
        VT::AFW::Picture picture;
        ASSERT_TRUE(picture.ReadTga(stream, 0, false)) << id;

        int width = 0;
        int height = 0;
        char alpha[16] = {};
        ASSERT_EQ(std::sscanf(RunCommand(identify + " -format '%w %h %A' '" + path + "'").c_str(), "%d %d %15s", &width, &height,
                              alpha),
                  3)
            << path;
        EXPECT_EQ(width, picture.Width()) << path;
        EXPECT_EQ(height, picture.Height()) << path;
        char header[18] = {};
        std::ifstream(file.path(), std::ios::binary).read(header, sizeof header);
        const bool withAlpha = std::string(alpha) == "True" || std::string(alpha) == "Blend";
        EXPECT_EQ(withAlpha, header[16] == 32) << path << " " << alpha << " depth " << int(header[16]);

        // Lines "x,y: (r,g,b,a)  #RRGGBBAA ..." (without alpha "#RRGGBB") after one header line.
        const std::string pixels = RunCommand(convert + " '" + path + "' -auto-orient txt:-");
        size_t position = pixels.find('\n');
        int compared = 0;
        while (position != std::string::npos && position + 1 < pixels.size()) {
            int x = 0;
            int y = 0;
            unsigned rgba = 0;
            int digits = 0;
            const size_t end = pixels.find('\n', position + 1);
            const std::string line = pixels.substr(position + 1, end - position - 1);
            position = end;
            const size_t hash = line.find('#');
            if (hash == std::string::npos || std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2 ||
                std::sscanf(line.c_str() + hash + 1, "%8x%n", &rgba, &digits) != 1)
                continue;
            ASSERT_TRUE(x < picture.Width() && y < picture.Height()) << path;
            const uint32_t argb = digits == 6 ? (0xFF000000 | rgba) : ((rgba >> 8) | (rgba << 24));
            ASSERT_EQ(picture.PixelAt(x, y), argb) << path << " " << x << "," << y;
            ++compared;
        }
        EXPECT_EQ(compared, width * height) << path;
        ++checked;
    }
    EXPECT_EQ(checked, 42);
}
