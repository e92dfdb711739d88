// Message boxes on X11: a modal transient window with the text in the server's core font "fixed"
// and one button per answer. Our declarations come before the X headers (their None macro).
#include "os/DialogPresenter.h"
#include "os/MessagePresenter.h"
#include "os/MessagePump.h"
#include "os/Utf8.h"
#include "os/gui/GuiEvents.h"
#include "os/gui/MessageLines.h"
#include "os/gui/X11Backend.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace os::x11 {
namespace {

constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kMaxPresenterContinues = 10000;
constexpr unsigned long kFace = 0xD4D0C8; // the box's grey (RGB)
constexpr unsigned long kText = 0x000000;

const char* ButtonName(MessageAnswer answer)
{
    switch (answer) {
    case MessageAnswer::Ok: return "OK";
    case MessageAnswer::Cancel: return "Cancel";
    case MessageAnswer::Yes: return "Yes";
    case MessageAnswer::No: return "No";
    case MessageAnswer::Abort: return "Abort";
    case MessageAnswer::Retry: return "Retry";
    case MessageAnswer::Ignore: return "Ignore";
    case MessageAnswer::Failed: break;
    }
    return "";
}

// The window manager's close requests for our other windows while a box is open: the box is
// modal, so they are dropped, not held until it closes and then carried out by themselves.
struct CloseRequestMatch
{
    Window box;
    Atom protocols;
    Atom deleteWindow;
};

Bool IsOtherCloseRequest(Display*, XEvent* event, XPointer argument)
{
    const auto* match = reinterpret_cast<const CloseRequestMatch*>(argument);
    return event->type == ClientMessage && event->xclient.window != match->box &&
           event->xclient.message_type == match->protocols && Atom(event->xclient.data.l[0]) == match->deleteWindow;
}

void DropOtherCloseRequests(Display* display, CloseRequestMatch& match)
{
    XEvent event;
    while (XCheckIfEvent(display, &event, IsOtherCloseRequest, reinterpret_cast<XPointer>(&match)))
        continue;
}

// The characters the core font draws and the glyph each takes: Unicode in an ISO 10646 font,
// Latin-1 in an ISO 8859-1 one (or one that does not say), ASCII in any other. A character the
// font lacks draws as '?', as in the library's other fonts.
class FontGlyphs
{
public:
    FontGlyphs(Display* display, const XFontStruct* font) : m_font(font)
    {
        const std::string registry = FontProperty(display, "CHARSET_REGISTRY");
        const std::string encoding = FontProperty(display, "CHARSET_ENCODING");
        if (registry == "ISO10646")
            m_last = 0xFFFF;
        else if (registry.empty() || (registry == "ISO8859" && encoding == "1"))
            m_last = 0xFF;
        else
            m_last = 0x7F;
    }

    XChar2b Glyph(uint32_t code) const
    {
        if (code > m_last || !Metrics(code))
            code = '?';
        return XChar2b{uint8_t(code >> 8), uint8_t(code & 0xFF)};
    }

    int32_t Width(uint32_t code) const
    {
        const XChar2b glyph = Glyph(code);
        const XCharStruct* metrics = Metrics(uint32_t(glyph.byte1) << 8 | glyph.byte2);
        return metrics ? metrics->width : m_font->max_bounds.width;
    }

    // The glyphs of a UTF-8 text, one a character.
    std::vector<XChar2b> Glyphs(const std::string& text) const
    {
        std::vector<XChar2b> glyphs;
        for (size_t at = 0; at < text.size();) {
            uint32_t code = 0;
            at += DecodeCharacter(text.data() + at, text.size() - at, code);
            glyphs.push_back(Glyph(code));
        }
        return glyphs;
    }

    int32_t TextWidth(const std::string& text) const
    {
        int32_t width = 0;
        for (size_t at = 0; at < text.size();) {
            uint32_t code = 0;
            at += DecodeCharacter(text.data() + at, text.size() - at, code);
            width += Width(code);
        }
        return width;
    }

private:
    std::string FontProperty(Display* display, const char* name) const
    {
        unsigned long value = 0;
        if (!XGetFontProperty(const_cast<XFontStruct*>(m_font), XInternAtom(display, name, False), &value) || !value)
            return {};
        char* text = XGetAtomName(display, Atom(value));
        std::string result = text ? text : "";
        if (text)
            XFree(text);
        for (char& c : result)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return result;
    }

    // The glyph's metrics where the font has it (a glyph of all zero metrics is missing); the
    // font's own bounds where it gives none per glyph.
    const XCharStruct* Metrics(uint32_t code) const
    {
        const unsigned byte1 = code >> 8;
        const unsigned byte2 = code & 0xFF;
        if (byte1 < m_font->min_byte1 || byte1 > m_font->max_byte1 || byte2 < m_font->min_char_or_byte2 ||
            byte2 > m_font->max_char_or_byte2)
            return nullptr;
        if (!m_font->per_char)
            return &m_font->max_bounds;
        const unsigned columns = m_font->max_char_or_byte2 - m_font->min_char_or_byte2 + 1;
        const XCharStruct& c =
            m_font->per_char[(byte1 - m_font->min_byte1) * columns + (byte2 - m_font->min_char_or_byte2)];
        if (c.width == 0 && c.ascent == 0 && c.descent == 0 && c.lbearing == 0 && c.rbearing == 0)
            return nullptr;
        return &c;
    }

    const XFontStruct* m_font;
    uint32_t m_last = 0xFF;
};

class Box
{
public:
    Box(Display* display, const MessageRequest& request) : m_display(display), m_request(request)
    {
        for (int i = 0; ButtonAt(request.buttons, i) != MessageAnswer::Failed; ++i)
            m_buttons.push_back(ButtonAt(request.buttons, i));
        m_default = std::clamp(request.defaultButton, 0, int(m_buttons.size()) - 1);
        // The text stays UTF-8 until it is drawn: lines break between its characters.
        m_lines = MessageLines(request.text);
    }
    ~Box()
    {
        // Through the backend: a focus it still holds back for the box is forgotten.
        if (m_window)
            DestroyNative(Hwnd(m_window));
        if (m_font)
            XFreeFont(m_display, m_font);
        // The box's focus would revert to its parent, the root window: the window that had the
        // keyboard before the box opened gets it back, so that its keys still work.
        XWindowAttributes attributes;
        if (m_window && m_previousFocus > PointerRoot &&
            XGetWindowAttributes(m_display, m_previousFocus, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(m_display, m_previousFocus, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    bool Open()
    {
        m_font = XLoadQueryFont(m_display, "fixed");
        if (!m_font)
            return false;
        m_glyphs.emplace(m_display, m_font);
        const int lineHeight = m_font->ascent + m_font->descent;
        // Lines wider than the work area are wrapped to it.
        const Rect work = GetWorkArea();
        const int widest = std::max(1, int(work.right - work.left) - 2 * kMargin);
        const FontGlyphs& glyphs = *m_glyphs;
        const auto widthOf = [&glyphs](uint32_t code) { return glyphs.Width(code); };
        // Lines taller than the work area are cut to it inside the longest line, an ellipsis
        // where lines went, so that the lines after it (the reason under a long path) show.
        const int tallest = int(work.bottom - work.top) - 3 * kMargin - kButtonHeight;
        const size_t fitting = size_t(std::max(1, tallest / std::max(1, lineHeight)));
        const XChar2b ellipsisGlyph = glyphs.Glyph(0x2026);
        const std::string ellipsis = ellipsisGlyph.byte1 == 0 && ellipsisGlyph.byte2 == '?' ? "..." : "\u2026";
        m_lines = FitMessageLines(m_lines, fitting, widest, widthOf, ellipsis);
        int textWidth = 0;
        for (const std::string& line : m_lines)
            textWidth = std::max(textWidth, glyphs.TextWidth(line));
        const int buttonsWidth = int(m_buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
        m_width = std::max(textWidth, buttonsWidth) + 2 * kMargin;
        m_height = int(m_lines.size()) * lineHeight + 3 * kMargin + kButtonHeight;
        // Centred on the window that was active (its owner), else on the work area; wholly on it.
        const Hwnd owner = GetActiveWindow();
        Rect around = GetWorkArea();
        if (owner)
            GetWindowRect(owner, &around);
        const Point at = FitOnWorkArea({around.left + (around.right - around.left - m_width) / 2,
                                        around.top + (around.bottom - around.top - m_height) / 2},
                                       m_width, m_height);
        const Window root = DefaultRootWindow(m_display);
        m_window = XCreateSimpleWindow(m_display, root, at.x, at.y, unsigned(m_width), unsigned(m_height), 0, kText,
                                       kFace);
        if (!m_window)
            return false;
        XSelectInput(m_display, m_window, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
        NativeWindowDesc desc;
        desc.owner = owner;
        desc.rect = {at.x, at.y, at.x + m_width, at.y + m_height};
        desc.resizable = false;
        // A box without a caption of its own bears its owner's title, or without an owner the
        // program's name, as its line on stderr does.
        m_title = m_request.caption ? m_request.caption : "";
        if (m_title.empty() && owner)
            m_title = GetWindowText(owner);
        if (m_title.empty())
            m_title = program_invocation_short_name;
        desc.title = m_title;
        DescribeTopLevel(Hwnd(m_window), desc);
        MarkDialog(Hwnd(m_window), true);
        m_gc = DefaultGC(m_display, DefaultScreen(m_display));
        int revert = 0;
        XGetInputFocus(m_display, &m_previousFocus, &revert);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        // Without a window manager the box is viewable now and takes the keyboard at once; a
        // window manager maps it (and its frame) later: the focus waits until it is viewable.
        m_focusPending = true;
        TakeFocus();
        return true;
    }

    Window Id() const { return m_window; }
    const std::string& Title() const { return m_title; }

    // Handles the box's queued events; true once it has an answer.
    bool HandleEvents(MessageAnswer& answer)
    {
        XEvent event;
        while (XCheckWindowEvent(m_display, m_window, ExposureMask | KeyPressMask | ButtonPressMask |
                                                          StructureNotifyMask,
                                 &event) ||
               XCheckTypedWindowEvent(m_display, m_window, ClientMessage, &event)) {
            switch (event.type) {
            case MapNotify:
                TakeFocus();
                break;
            case Expose:
                // The first exposure comes once the box is viewable (its frame mapped too).
                TakeFocus();
                if (event.xexpose.count == 0)
                    Draw();
                break;
            case KeyPress: {
                char text[8];
                KeySym sym = 0;
                XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
                if (sym == XK_Return || sym == XK_KP_Enter) {
                    answer = m_buttons[size_t(m_default)];
                    return true;
                }
                if (sym == XK_Escape) {
                    answer = CancelAnswer();
                    return true;
                }
                if (sym == XK_Tab || sym == XK_Right || sym == XK_Left) {
                    const int n = int(m_buttons.size());
                    m_default = (m_default + (sym == XK_Left ? n - 1 : 1)) % n;
                    Draw();
                }
                break;
            }
            case ButtonPress:
                if (event.xbutton.button == 1) {
                    for (size_t i = 0; i < m_buttons.size(); ++i) {
                        const XRectangle r = ButtonRect(i);
                        if (event.xbutton.x >= r.x && event.xbutton.x < r.x + r.width && event.xbutton.y >= r.y &&
                            event.xbutton.y < r.y + r.height) {
                            answer = m_buttons[i];
                            return true;
                        }
                    }
                }
                break;
            case ClientMessage:
                answer = CancelAnswer();
                return true;
            default:
                break;
            }
        }
        return false;
    }

    // Esc, the close box and the host's stop: Cancel, No, or the button that is the default now.
    MessageAnswer CancelAnswer() const
    {
        return os::CancelAnswer(m_request.buttons, m_default);
    }

    // The r-th button (from 1), or the default button.
    MessageAnswer ButtonNumber(int number) const
    {
        return number >= 1 && number <= int(m_buttons.size()) ? m_buttons[size_t(number - 1)]
                                                              : m_buttons[size_t(m_default)];
    }

private:
    // The backend's deferred focus: given now when the box is viewable, else once it is.
    void TakeFocus()
    {
        if (!m_focusPending)
            return;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, m_window, &attributes) && attributes.map_state == IsViewable)
            m_focusPending = false;
        FocusNative(Hwnd(m_window));
    }

    XRectangle ButtonRect(size_t index) const
    {
        const int total = int(m_buttons.size()) * (kButtonWidth + kButtonGap) - kButtonGap;
        const int left = (m_width - total) / 2 + int(index) * (kButtonWidth + kButtonGap);
        return {short(left), short(m_height - kMargin - kButtonHeight), kButtonWidth, kButtonHeight};
    }

    void Draw()
    {
        XSetForeground(m_display, m_gc, kFace);
        XFillRectangle(m_display, m_window, m_gc, 0, 0, unsigned(m_width), unsigned(m_height));
        XSetForeground(m_display, m_gc, kText);
        XSetFont(m_display, m_gc, m_font->fid);
        const int lineHeight = m_font->ascent + m_font->descent;
        for (size_t i = 0; i < m_lines.size(); ++i) {
            const std::vector<XChar2b> line = m_glyphs->Glyphs(m_lines[i]);
            XDrawString16(m_display, m_window, m_gc, kMargin, kMargin + m_font->ascent + int(i) * lineHeight,
                          line.data(), int(line.size()));
        }
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            const XRectangle r = ButtonRect(i);
            XDrawRectangle(m_display, m_window, m_gc, r.x, r.y, r.width - 1u, r.height - 1u);
            if (int(i) == m_default)
                XDrawRectangle(m_display, m_window, m_gc, r.x + 1, r.y + 1, r.width - 3u, r.height - 3u);
            const char* name = ButtonName(m_buttons[i]);
            const int length = int(std::char_traits<char>::length(name));
            const int width = XTextWidth(m_font, name, length);
            XDrawString(m_display, m_window, m_gc, r.x + (r.width - width) / 2,
                        r.y + (r.height + m_font->ascent - m_font->descent) / 2, name, length);
        }
        XSync(m_display, False);
    }

    Display* m_display;
    MessageRequest m_request;
    std::vector<MessageAnswer> m_buttons;
    std::vector<std::string> m_lines;
    std::string m_title;
    int m_default = 0;
    XFontStruct* m_font = nullptr;
    std::optional<FontGlyphs> m_glyphs;
    Window m_window = 0;
    Window m_previousFocus = None;
    bool m_focusPending = false;
    GC m_gc = nullptr;
    int m_width = 0;
    int m_height = 0;
};

class X11MessagePresenter : public MessagePresenter
{
public:
    MessageAnswer Present(const MessageRequest& request) override
    {
        auto* display = static_cast<Display*>(NativeDisplay());
        if (!display || !IsGuiThread())
            return PresentHeadless(request);
        Box box(display, request);
        if (!box.Open())
            return MessageAnswer::Failed;
        MessageAnswer answer = MessageAnswer::Failed;
        int32_t iteration = 0;
        int32_t continues = 0;
        CloseRequestMatch closeRequests{box.Id(), XInternAtom(display, "WM_PROTOCOLS", False),
                                        XInternAtom(display, "WM_DELETE_WINDOW", False)};
        while (true) {
            DropOtherCloseRequests(display, closeRequests);
            if (box.HandleEvents(answer))
                return answer;
            // The host stops: the box ends as Escape would end it.
            if (StopRequested())
                return box.CancelAnswer();
            DialogPresenter* presenter = InstalledDialogPresenter();
            if (!presenter) {
                // A person answers: wait for the next event.
                pollfd fd{ConnectionNumber(display), POLLIN, 0};
                poll(&fd, 1, 100);
                XPending(display);
                continue;
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
            XPending(display);
            if (box.HandleEvents(answer))
                return answer;
            DialogRequest ask;
            ask.title = box.Title().c_str();
            ask.window = uint32_t(box.Id());
            ask.iteration = iteration++;
            const int said = AskDialogPresenter(ask);
            if (said == kDialogContinue && ++continues < kMaxPresenterContinues)
                continue;
            if (said == kDialogCancel || said == kDialogContinue)
                return box.CancelAnswer();
            return box.ButtonNumber(said == kDialogEndZero ? 0 : said);
        }
    }
};

} // namespace

void InstallMessageBoxPresenter()
{
    // A presenter a test installed stays.
    static X11MessagePresenter presenter;
    if (MessagePresenter* previous = SetMessagePresenter(&presenter))
        SetMessagePresenter(previous);
}

} // namespace os::x11
