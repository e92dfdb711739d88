// Message boxes on X11: a modal transient window with the text in the server's core font "fixed"
// and one button per answer. Our declarations come before the X headers (their None macro).
#include "os/DialogPresenter.h"
#include "os/MessagePresenter.h"
#include "os/MessagePump.h"
#include "os/Utf8.h"
#include "os/gui/GuiEvents.h"
#include "os/gui/X11Backend.h"

#include <algorithm>
#include <cstdint>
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

// The text's lines as given: split at line feeds, carriage returns dropped.
std::vector<std::string> Lines(const char* text)
{
    std::vector<std::string> lines(1);
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else if (*p != '\r')
            lines.back() += *p;
    }
    return lines;
}

// A line split into lines no wider than `width` pixels in the font: after the last space that
// fits (the space goes), else after the last path separator that fits, else after the last
// character that fits, never before a byte that continues a UTF-8 sequence. At least one
// character goes on each line, however narrow the width.
std::vector<std::string> Wrap(XFontStruct* font, const std::string& line, int width)
{
    std::vector<std::string> out;
    std::string rest = line;
    const auto widthOf = [font](const std::string& text, size_t count) {
        return XTextWidth(font, text.data(), int(count));
    };
    while (widthOf(rest, rest.size()) > width) {
        size_t fits = 1;
        while (fits < rest.size() && widthOf(rest, fits + 1) <= width)
            ++fits;
        while (fits > 1 && fits < rest.size() && (uint8_t(rest[fits]) & 0xC0) == 0x80)
            --fits;
        size_t cut = fits;
        size_t resume = fits;
        if (const size_t space = rest.find_last_of(' ', fits); space != std::string::npos && space > 0) {
            cut = space;
            resume = space + 1;
        } else if (const size_t separator = rest.find_last_of("/\\", fits - 1);
                   separator != std::string::npos && separator > 0 && separator + 1 < fits) {
            cut = resume = separator + 1;
        }
        out.push_back(rest.substr(0, cut));
        rest.erase(0, resume);
    }
    out.push_back(rest);
    return out;
}

class Box
{
public:
    Box(Display* display, const MessageRequest& request) : m_display(display), m_request(request)
    {
        for (int i = 0; ButtonAt(request.buttons, i) != MessageAnswer::Failed; ++i)
            m_buttons.push_back(ButtonAt(request.buttons, i));
        m_default = std::clamp(request.defaultButton, 0, int(m_buttons.size()) - 1);
        // The core font draws Latin-1; the text is UTF-8.
        m_lines = Lines(ToLatin1(request.text ? request.text : "").c_str());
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
        const int lineHeight = m_font->ascent + m_font->descent;
        // Lines wider than the work area are wrapped to it.
        const Rect work = GetWorkArea();
        const int widest = std::max(1, int(work.right - work.left) - 2 * kMargin);
        std::vector<std::string> wrapped;
        for (const std::string& line : m_lines)
            for (std::string& part : Wrap(m_font, line, widest))
                wrapped.push_back(std::move(part));
        m_lines = std::move(wrapped);
        int textWidth = 0;
        for (const std::string& line : m_lines)
            textWidth = std::max(textWidth, XTextWidth(m_font, line.c_str(), int(line.size())));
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
        desc.title = m_request.caption ? m_request.caption : "";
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
        for (size_t i = 0; i < m_lines.size(); ++i)
            XDrawString(m_display, m_window, m_gc, kMargin, kMargin + m_font->ascent + int(i) * lineHeight,
                        m_lines[i].c_str(), int(m_lines[i].size()));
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
    int m_default = 0;
    XFontStruct* m_font = nullptr;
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
            ask.title = request.caption ? request.caption : "";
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
