#include "os/gui/X11Clipboard.h"

#include "os/Clipboard.h"
#include "os/Utf8.h"
#include "os/gui/X11Backend.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace os::x11 {
namespace {

// ISO 8859-1 (the STRING target of old clients) to UTF-8.
std::string FromLatin1(const unsigned char* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; ++i)
        AppendUtf8(out, data[i]);
    return out;
}

class SelectionClipboard : public ClipboardProvider
{
public:
    void Empty() override
    {
        m_bytes.clear();
        m_hasText = false;
        Display* display = GetDisplay();
        if (display && m_window && XGetSelectionOwner(display, Atom(m_clipboard)) == Window(m_window)) {
            XSetSelectionOwner(display, Atom(m_clipboard), 0, CurrentTime);
            XFlush(display);
        }
    }
    bool PutText(const char* bytes, size_t size) override
    {
        Display* display = GetDisplay();
        if (!display || !Prepare(display))
            return false;
        XSetSelectionOwner(display, Atom(m_clipboard), Window(m_window), CurrentTime);
        if (XGetSelectionOwner(display, Atom(m_clipboard)) != Window(m_window))
            return false;
        m_bytes.assign(bytes ? bytes : "", size);
        m_hasText = true;
        XFlush(display);
        return true;
    }
    bool HasText() override
    {
        Display* display = GetDisplay();
        if (!display || !Prepare(display))
            return false;
        const Window owner = XGetSelectionOwner(display, Atom(m_clipboard));
        if (owner == Window(m_window))
            return m_hasText;
        return owner != 0;
    }
    bool GetText(std::string& bytes) override
    {
        Display* display = GetDisplay();
        if (!display || !Prepare(display))
            return false;
        const Window owner = XGetSelectionOwner(display, Atom(m_clipboard));
        if (owner == Window(m_window)) {
            if (!m_hasText)
                return false;
            bytes = m_bytes;
            return true;
        }
        return ReadSelection(display, Atom(m_clipboard), bytes);
    }
    bool GetSelectedText(std::string& bytes) override
    {
        Display* display = GetDisplay();
        return display && Prepare(display) && ReadSelection(display, XA_PRIMARY, bytes);
    }

    void OnEvent(XEvent& event)
    {
        Display* display = GetDisplay();
        if (!display || !m_window)
            return;
        if (event.type == SelectionClear && event.xselectionclear.window == Window(m_window)) {
            // A clear that our own Empty caused arrives after a later put took the selection
            // back: only a selection another program holds now is gone.
            if (XGetSelectionOwner(display, event.xselectionclear.selection) == Window(m_window))
                return;
            m_bytes.clear();
            m_hasText = false;
        } else if (event.type == SelectionRequest && event.xselectionrequest.owner == Window(m_window)) {
            Answer(display, event.xselectionrequest);
        }
    }

private:
    static Display* GetDisplay() { return static_cast<Display*>(NativeDisplay()); }

    // Another program's selection converted to UTF-8 text, read with a bounded wait.
    bool ReadSelection(Display* display, Atom selection, std::string& bytes)
    {
        const Window owner = XGetSelectionOwner(display, selection);
        if (owner == 0 || owner == Window(m_window))
            return false;
        XDeleteProperty(display, Window(m_window), Atom(m_property));
        XConvertSelection(display, selection, Atom(m_utf8), Atom(m_property), Window(m_window), CurrentTime);
        XFlush(display);
        XEvent event;
        if (!WaitForNotify(display, event))
            return false;
        if (event.xselection.property == 0)
            return false;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, Window(m_window), Atom(m_property), 0, 1L << 22, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success)
            return false;
        bool read = false;
        if (data && format == 8 && type != Atom(m_incr)) {
            // The library's text is UTF-8, as the selection's own text is.
            if (type == XA_STRING)
                bytes = FromLatin1(data, count);
            else
                bytes.assign(reinterpret_cast<const char*>(data), count);
            read = true;
        }
        if (data)
            XFree(data);
        return read;
    }

    bool Prepare(Display* display)
    {
        if (m_window)
            return true;
        m_clipboard = XInternAtom(display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(display, "UTF8_STRING", False);
        m_targets = XInternAtom(display, "TARGETS", False);
        m_incr = XInternAtom(display, "INCR", False);
        m_property = XInternAtom(display, "NOTARA_CLIPBOARD", False);
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        return m_window != 0;
    }

    bool WaitForNotify(Display* display, XEvent& event)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Clipboard::GetReadTimeout());
        for (;;) {
            if (XCheckTypedWindowEvent(display, Window(m_window), SelectionNotify, &event))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, int(std::min<int64_t>(left.count(), 50)));
        }
    }

    void Answer(Display* display, const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Old clients name no property: the target stands for it.
        const Atom property = request.property ? request.property : request.target;
        reply.property = 0;
        if (m_hasText && request.selection == Atom(m_clipboard)) {
            if (request.target == Atom(m_targets)) {
                const Atom targets[] = {Atom(m_targets), Atom(m_utf8), XA_STRING};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(targets), 3);
                reply.property = property;
            } else if (request.target == Atom(m_utf8) || request.target == XA_STRING) {
                const std::string text = request.target == XA_STRING ? ToLatin1(m_bytes) : ToWellFormedUtf8(m_bytes);
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
                reply.property = property;
            }
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    std::string m_bytes;
    bool m_hasText = false;
    unsigned long m_window = 0;
    unsigned long m_clipboard = 0;
    unsigned long m_utf8 = 0;
    unsigned long m_targets = 0;
    unsigned long m_incr = 0;
    unsigned long m_property = 0;
};

SelectionClipboard& Selection()
{
    static SelectionClipboard clipboard;
    return clipboard;
}

} // namespace

void InstallClipboard()
{
    Clipboard::SetProvider(&Selection());
}

void HandleSelectionEvent(void* event)
{
    Selection().OnEvent(*static_cast<XEvent*>(event));
}

} // namespace os::x11
