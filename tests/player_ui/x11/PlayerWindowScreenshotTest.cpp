// The player window and its Settings dialog on a real X server: the window's own screenshot
// (xwd -id, turned into raw RGB by ImageMagick) equals the stack's back buffer, alpha aside.
#include "os/MessagePump.h"
#include "os/gui/X11Backend.h"
#include "player_ui/OptDialog.h"
#include "tests/player_ui/LoopPresenter.h"
#include "tests/player_ui/PlayerWindowFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The window's pixels on the screen as 0xRRGGBB, through xwd and ImageMagick; empty on failure.
// The xwd file and a PNG copy stay in the working folder (the build tree under CTest).
std::vector<uint32_t> ScreenPixels(uint32_t window, const std::string& name, int32_t& width, int32_t& height)
{
    const std::string xwd = name + ".xwd";
    const std::string raw = name + ".rgb";
    const std::string id = std::to_string(window);
    if (std::system(("xwd -silent -id " + id + " > '" + xwd + "'").c_str()) != 0 ||
        std::system(("convert 'xwd:" + xwd + "' -depth 8 'rgb:" + raw + "' && convert 'xwd:" + xwd + "' '" + name +
                     ".png'")
                        .c_str()) != 0)
        return {};
    FILE* identify = popen(("identify -format '%w %h' 'xwd:" + xwd + "'").c_str(), "r");
    if (identify == nullptr)
        return {};
    const int read = std::fscanf(identify, "%d %d", &width, &height);
    pclose(identify);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (read != 2 || width <= 0 || height <= 0 || bytes.size() != size_t(width) * size_t(height) * 3)
        return {};
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    return pixels;
}

// How many pixels of the screenshot differ from the back buffer; -1 when the screenshot failed
// or its size is not the buffer's.
int64_t DifferingPixels(uint32_t window, const VT::AFW::Picture& buffer, const std::string& name)
{
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint32_t> seen = ScreenPixels(window, name, width, height);
    if (seen.empty() || width != buffer.Width() || height != buffer.Height())
        return -1;
    int64_t differing = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            differing += seen[size_t(y) * size_t(width) + size_t(x)] != (buffer.PixelAt(x, y) & 0xFFFFFF) ? 1 : 0;
    return differing;
}

// Whether the window layer's pixels of the window are the back buffer's (what was painted).
bool Painted(os::Hwnd window, const VT::AFW::Picture& buffer)
{
    const os::WindowCapture drawn = os::CaptureWindow(window);
    if (drawn.width != buffer.Width() || drawn.height != buffer.Height())
        return false;
    for (int32_t y = 0; y < drawn.height; ++y)
        for (int32_t x = 0; x < drawn.width; ++x)
            if ((drawn.At(x, y) & 0xFFFFFF) != (buffer.PixelAt(x, y) & 0xFFFFFF))
                return false;
    return true;
}

// Pumps until the window is painted (at most five seconds), then lets the server catch up
// without pumping, so no tick changes the window before the screenshot.
bool PumpUntilPainted(os::Hwnd window, const VT::AFW::Picture& buffer)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int32_t painted = 0;
    while (painted < 3) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        OsPumpMessages(20);
        painted = Painted(window, buffer) ? painted + 1 : 0;
    }
    os::x11::Sync();
    return true;
}

class PlayerWindowScreenshotTest : public notara::test::PlayerWindowFixture
{
protected:
    PlayerWindowScreenshotTest() { backend = os::GuiBackend::kX11; }
};

TEST_F(PlayerWindowScreenshotTest, RackAndKeyboardWithTwoLoadedSlots)
{
    Load(0);
    Load(5);
    Open();
    window->GetRack().SelectSlot(5);
    const auto handle = os::Hwnd(window->GetNativeHandle());
    ASSERT_NE(handle, 0u);
    const VT::AFW::Picture& buffer = window->GetStack()->GetBackBuffer();
    ASSERT_EQ(buffer.Width(), 796);
    ASSERT_EQ(buffer.Height(), 351);
    ASSERT_TRUE(PumpUntilPainted(handle, buffer));
    EXPECT_EQ(DifferingPixels(uint32_t(handle), buffer, "player_ui_x11_player_window"), 0);
}

TEST_F(PlayerWindowScreenshotTest, SettingsDialog)
{
    Load(0);
    Load(1);
    Open();
    RackPanel& rack = window->GetRack();
    int64_t differing = -2;
    bool painted = false;
    notara::test::LoopPresenter loop([&](const os::DialogRequest& request) {
        OptDialog* dialog = rack.GetLastOptions();
        if (dialog == nullptr || request.window == 0)
            return os::kDialogCancel;
        const VT::AFW::Picture& buffer = dialog->GetStack()->GetBackBuffer();
        painted = PumpUntilPainted(os::Hwnd(request.window), buffer);
        if (painted)
            differing = DifferingPixels(request.window, buffer, "player_ui_x11_settings");
        return os::kDialogCancel;
    });
    rack.OnControlEvent(10, 100001, nullptr);
    EXPECT_TRUE(painted);
    EXPECT_EQ(differing, 0);
}

} // namespace
