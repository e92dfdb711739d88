#pragma once

#include "os/Resource.h"

#include <cstdint>

class HeapString;

namespace VT::PXL {
class ResourceDataStream;
}

namespace VT::AFW {

class EventLoop;

// The process-wide application object: holds the module instance (the library's linked-resource
// table), runs the program's start-up and shut-down hooks and owns the attached event loop. The
// program derives its application class from it and supplies Init and Exit.
class Application
{
public:
    Application();
    // Deletes an event loop that is still attached.
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The program's start-up hook; its result is kept and handed to Exit.
    virtual bool Init() = 0;
    // The program's shut-down hook, given what Init returned.
    virtual void Exit(bool initResult) = 0;

    // The first application constructed, or null before any was (or after it was destroyed).
    static Application* Instance();

    // Marks the application running, calls Init, keeps and returns its result.
    bool Start();
    // Calls Exit with the kept result, then clears the running mark.
    void Stop();
    bool IsRunning() const { return m_running; }
    bool GetInitResult() const { return m_initResult; }

    const os::ResourceTable* GetModuleInstance() const { return m_module; }
    void SetModuleInstance(const os::ResourceTable* module) { m_module = module; }

    // False (nothing changed) when a loop is attached already. Otherwise attaches the loop and
    // answers its Init (argument); a loop whose Init fails gets Exit (false) and stays attached.
    bool AttachEventLoop(EventLoop* loop, void* argument);
    // Exit (init result) to the attached loop, unlinks it and hands it to the caller; null when
    // none is attached.
    EventLoop* DetachEventLoop();
    // Detaches the loop and deletes it.
    void DeleteEventLoop();
    // The attached loop, null when none is attached or the application is not running.
    EventLoop* EventLoopOf() const;

    // A new stream over the module's resource of that id and type name ("FRM", "PICTURE", "FNT",
    // "PM", "FM") in the byte order given (1: little endian); the caller deletes it. Null when the
    // resource is missing.
    VT::PXL::ResourceDataStream* OpenResource(int32_t id, const char* typeName, int32_t byteOrder);

    // Appends the module's file version text and answers true; appends "?.??.???" and answers
    // false when there is none.
    bool GetVersionString(HeapString& text);

    // Tells the attached loop (EventLoop::OnOpenUrl), then asks the shell to open the text (a URL
    // or a file path). False for a null text or when the shell could not start.
    bool OpenUrl(const char* text);

    // The module's version text, or null/empty for "none". Tests replace it.
    using VersionTextProvider = const char* (*)();
    static VersionTextProvider SetVersionTextProvider(VersionTextProvider provider);

    // Opens a text with the desktop's handler. The default runs "xdg-open" with the text as its one
    // argument (no shell) and answers whether it could be started. Null restores the default.
    using ShellOpenHook = bool (*)(const char* text);
    static ShellOpenHook SetShellOpenHook(ShellOpenHook hook);

private:
    const os::ResourceTable* m_module = nullptr;
    bool m_running = false;
    bool m_initResult = false;
    EventLoop* m_eventLoop = nullptr;
};

} // namespace VT::AFW
