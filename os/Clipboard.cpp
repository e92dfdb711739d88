#include "os/Clipboard.h"

namespace os {
namespace {

// The process-wide buffer used without a window system.
struct LocalClipboard
{
    std::string bytes;
    bool hasText = false;
};

LocalClipboard& Local()
{
    static LocalClipboard clipboard;
    return clipboard;
}

constinit ClipboardProvider* g_provider = nullptr;
constinit bool g_failPuts = false;
constinit int32_t g_readTimeout = 500;

} // namespace

void Clipboard::Empty()
{
    if (g_provider) {
        g_provider->Empty();
        return;
    }
    Local().bytes.clear();
    Local().hasText = false;
}

bool Clipboard::PutText(const char* bytes, size_t size)
{
    if (g_failPuts || (!bytes && size > 0))
        return false;
    if (g_provider)
        return g_provider->PutText(bytes, size);
    Local().bytes.assign(bytes ? bytes : "", size);
    Local().hasText = true;
    return true;
}

bool Clipboard::HasText()
{
    return g_provider ? g_provider->HasText() : Local().hasText;
}

bool Clipboard::GetText(std::string& bytes)
{
    if (g_provider)
        return g_provider->GetText(bytes);
    if (!Local().hasText)
        return false;
    bytes = Local().bytes;
    return true;
}

bool Clipboard::GetSelectedText(std::string& bytes)
{
    return g_provider && g_provider->GetSelectedText(bytes);
}

void Clipboard::SetProvider(ClipboardProvider* provider)
{
    g_provider = provider;
}

ClipboardProvider* Clipboard::GetProvider()
{
    return g_provider;
}

void Clipboard::SetReadTimeout(int32_t milliseconds)
{
    g_readTimeout = milliseconds;
}

int32_t Clipboard::GetReadTimeout()
{
    return g_readTimeout;
}

void Clipboard::SeedForTest(const std::string& bytes)
{
    Local().bytes = bytes;
    Local().hasText = true;
}

void Clipboard::ClearForTest()
{
    Local().bytes.clear();
    Local().hasText = false;
    g_failPuts = false;
}

void Clipboard::FailPutsForTest(bool fail)
{
    g_failPuts = fail;
}

} // namespace os
