#include "afw/Application.h"

#include "afw/EventLoop.h"
#include "platform/pxl/ResourceDataStream.h"
#include "platform/text/HeapString.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>

extern char** environ;

namespace VT::AFW {
namespace {

constinit Application* g_instance = nullptr;

// The library's version text, compiled in.
const char* CompiledVersionText()
{
    return "6.1.6.3";
}

// Runs xdg-open directly (no shell, so the text is one argument whatever it holds) and reaps the
// child on a detached thread, so the GUI thread never waits for the desktop.
bool SpawnXdgOpen(const char* text)
{
    char program[] = "xdg-open";
    std::string argument(text);
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        return false;
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread for the reaper: the child stays a zombie until the process ends, harmless.
    }
    return true;
}

constinit std::atomic<Application::VersionTextProvider> g_versionProvider{nullptr};
constinit std::atomic<Application::ShellOpenHook> g_shellOpen{nullptr};

} // namespace

Application::Application()
{
    if (!g_instance)
        g_instance = this;
}

Application::~Application()
{
    delete m_eventLoop;
    m_eventLoop = nullptr;
    // An application that is gone must not stay reachable through Instance.
    if (g_instance == this)
        g_instance = nullptr;
}

Application* Application::Instance()
{
    return g_instance;
}

bool Application::Start()
{
    m_running = true;
    m_initResult = Init();
    return m_initResult;
}

void Application::Stop()
{
    Exit(m_initResult);
    m_running = false;
}

bool Application::AttachEventLoop(EventLoop* loop, void* argument)
{
    if (m_eventLoop || !loop)
        return false;
    m_eventLoop = loop;
    loop->SetApplication(this);
    const bool result = loop->Init(argument);
    if (!result)
        loop->Exit(false);
    return result;
}

EventLoop* Application::DetachEventLoop()
{
    EventLoop* loop = m_eventLoop;
    if (!loop)
        return nullptr;
    loop->Exit(m_initResult);
    loop->SetApplication(nullptr);
    m_eventLoop = nullptr;
    return loop;
}

void Application::DeleteEventLoop()
{
    delete DetachEventLoop();
}

EventLoop* Application::EventLoopOf() const
{
    return m_running ? m_eventLoop : nullptr;
}

VT::PXL::ResourceDataStream* Application::OpenResource(int32_t id, const char* typeName,
                                                       int32_t byteOrder)
{
    auto* stream = new VT::PXL::ResourceDataStream();
    if (!stream->Open(m_module, id, typeName)) {
        delete stream;
        return nullptr;
    }
    stream->SetByteOrder(byteOrder);
    return stream;
}

bool Application::GetVersionString(HeapString& text)
{
    VersionTextProvider provider = g_versionProvider.load(std::memory_order_acquire);
    const char* version = (provider ? provider : CompiledVersionText)();
    if (version && *version) {
        text.AppendText(version);
        return true;
    }
    text.AppendText("?.??.???");
    return false;
}

bool Application::OpenUrl(const char* text)
{
    if (!text)
        return false;
    const std::string copy(text);
    if (EventLoop* loop = m_eventLoop)
        loop->OnOpenUrl(copy.c_str(), true);
    ShellOpenHook hook = g_shellOpen.load(std::memory_order_acquire);
    return (hook ? hook : SpawnXdgOpen)(copy.c_str());
}

Application::VersionTextProvider Application::SetVersionTextProvider(VersionTextProvider provider)
{
    return g_versionProvider.exchange(provider, std::memory_order_acq_rel);
}

Application::ShellOpenHook Application::SetShellOpenHook(ShellOpenHook hook)
{
    return g_shellOpen.exchange(hook, std::memory_order_acq_rel);
}

} // namespace VT::AFW
