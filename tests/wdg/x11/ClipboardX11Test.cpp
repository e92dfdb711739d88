// The clipboard on an X server (Xvfb, started by tests/common/with_xvfb.sh), read and written by
// xclip as another program.
#include "os/Clipboard.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "os/gui/X11Backend.h"
#include "wdg/Clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

class ClipboardX11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        os::SetGuiThread();
        ASSERT_TRUE(os::SelectGuiBackend(os::GuiBackend::kX11)) << "no X display";
        ASSERT_TRUE(os::x11::IsOpen());
        os::Clipboard::SetReadTimeout(5000);
    }
    void TearDown() override { os::Clipboard::SetReadTimeout(500); }
};

// Runs the command in the background and pumps our messages (so that we answer its requests)
// until it ends; its output. The command is given five seconds at most: a guard against hanging.
std::string RunWhilePumping(const char* command)
{
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return "";
    const int fd = fileno(pipe);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string output;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        os::PumpWindowMessages();
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0)
            break;
        else
            usleep(10000);
    }
    pclose(pipe);
    return output;
}

} // namespace

TEST_F(ClipboardX11Test, AnotherProgramReadsWhatWasCopied)
{
    ASSERT_TRUE(VT::WDG::PutClipboardText("Caf\xE9 \x80 one"));
    EXPECT_TRUE(VT::WDG::ClipboardHasText());
    // UTF-8, without the zero byte; the euro sign is not Latin-1.
    EXPECT_EQ(RunWhilePumping("timeout 5 xclip -o -selection clipboard 2>/dev/null"), "Caf\xC3\xA9 \xE2\x82\xAC one");
    EXPECT_EQ(RunWhilePumping("timeout 5 xclip -o -selection clipboard -t STRING 2>/dev/null"), "Caf\xE9 ? one");
    EXPECT_EQ(RunWhilePumping("timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null"),
              "TARGETS\nUTF8_STRING\nSTRING\n");
    std::string text;
    ASSERT_TRUE(VT::WDG::GetClipboardText(text));
    EXPECT_EQ(text, "Caf\xE9 \x80 one");
    // The library's text is UTF-8: it goes out as it is, and as Latin-1 for STRING.
    ASSERT_TRUE(VT::WDG::PutClipboardText("caf\xC3\xA9/\xE2\x82\xAC"));
    EXPECT_EQ(RunWhilePumping("timeout 5 xclip -o -selection clipboard 2>/dev/null"), "caf\xC3\xA9/\xE2\x82\xAC");
    EXPECT_EQ(RunWhilePumping("timeout 5 xclip -o -selection clipboard -t STRING 2>/dev/null"), "caf\xE9/?");
}

// Another program's UTF-8 text comes in as it is, the bytes the file system uses (a path pasted
// names the folder on disk), carriage returns left out.
TEST_F(ClipboardX11Test, TextCopiedByAnotherProgramComesBackInUtf8)
{
    ASSERT_EQ(std::system("printf 'one\\r\\ntwo \\303\\251 \\342\\202\\254 \\342\\210\\221' | "
                          "xclip -i -selection clipboard >/dev/null 2>&1"),
              0);
    // xclip's server takes the selection over once it runs.
    const std::string copied = "one\r\ntwo \xC3\xA9 \xE2\x82\xAC \xE2\x88\x91";
    for (int i = 0; i < 50 && RunWhilePumping("timeout 5 xclip -o -selection clipboard 2>/dev/null") != copied; ++i)
        usleep(20000);
    std::string text;
    ASSERT_TRUE(VT::WDG::GetClipboardText(text));
    EXPECT_EQ(text, "one\ntwo \xC3\xA9 \xE2\x82\xAC \xE2\x88\x91");
    // Taking the selection back ends xclip.
    EXPECT_TRUE(VT::WDG::PutClipboardText("mine"));
    os::Clipboard::Empty();
    EXPECT_FALSE(VT::WDG::ClipboardHasText());
}
