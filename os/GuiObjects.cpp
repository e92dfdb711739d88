#include "os/GuiObjects.h"

namespace os {
namespace {

constinit GdiHandle g_font = 0;
constinit bool g_fontCreated = false;
constinit GdiHandle g_dc = 0;

} // namespace

GdiHandle CreateDefaultGuiFont(const LogFont& font)
{
    if (g_font)
        return 0;
    g_fontCreated = font.face != "ANSI Var";
    g_font = g_fontCreated ? CreateFontIndirect(font) : GetStockObject(StockObject::kAnsiVarFont);
    return g_font;
}

void DeleteDefaultGuiFont(GdiHandle font)
{
    if (!font || font != g_font)
        return;
    if (g_fontCreated)
        DeleteObject(font);
    g_font = 0;
    g_fontCreated = false;
}

GdiHandle CreateMemoryDc()
{
    if (g_dc)
        return 0;
    g_dc = CreateCompatibleDC(0);
    return g_dc;
}

void DeleteMemoryDc(GdiHandle dc)
{
    if (!dc || dc != g_dc)
        return;
    DeleteDC(dc);
    g_dc = 0;
}

} // namespace os
