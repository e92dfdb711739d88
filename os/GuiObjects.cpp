#include "os/GuiObjects.h"

#include <algorithm>
#include <string>
#include <vector>

namespace os {
namespace {

struct Token
{
    const char* kind;
};
constexpr Token kFont{"default GUI font"};
constexpr Token kMemoryDc{"memory device context"};

constinit bool g_fontExists = false;
constinit bool g_dcExists = false;
constinit std::vector<std::string>* g_classes = nullptr;

} // namespace

GuiObjectHandle CreateDefaultGuiFont()
{
    if (g_fontExists)
        return nullptr;
    g_fontExists = true;
    return &kFont;
}

void DeleteDefaultGuiFont(GuiObjectHandle font)
{
    if (font == &kFont)
        g_fontExists = false;
}

GuiObjectHandle CreateMemoryDc()
{
    if (g_dcExists)
        return nullptr;
    g_dcExists = true;
    return &kMemoryDc;
}

void DeleteMemoryDc(GuiObjectHandle dc)
{
    if (dc == &kMemoryDc)
        g_dcExists = false;
}

bool RegisterWindowClass(const char* name)
{
    if (!name || !*name || IsWindowClassRegistered(name))
        return false;
    if (!g_classes)
        g_classes = new std::vector<std::string>();
    g_classes->emplace_back(name);
    return true;
}

bool UnregisterWindowClass(const char* name)
{
    if (!name || !g_classes)
        return false;
    auto it = std::find(g_classes->begin(), g_classes->end(), name);
    if (it == g_classes->end())
        return false;
    g_classes->erase(it);
    if (g_classes->empty()) {
        delete g_classes;
        g_classes = nullptr;
    }
    return true;
}

bool IsWindowClassRegistered(const char* name)
{
    return name && g_classes && std::find(g_classes->begin(), g_classes->end(), name) != g_classes->end();
}

} // namespace os
