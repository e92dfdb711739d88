#include "wdg/ControlRegistry.h"

#include "wdg/Control.h"

#include <cstring>
#include <string>
#include <vector>

namespace VT::WDG {
namespace {

struct Entry
{
    std::string name;
    ControlFactory factory;
};

constinit std::vector<Entry>* g_entries = nullptr;

} // namespace

void ControlRegistry::Register(const char* typeName, ControlFactory factory)
{
    if (!typeName || !factory)
        return;
    if (!g_entries)
        g_entries = new std::vector<Entry>();
    g_entries->push_back({typeName, factory});
}

void ControlRegistry::RegisterByGetter(ControlNameFunction name, ControlFactory factory)
{
    if (name)
        Register(name(), factory);
}

Control* ControlRegistry::Create(const char* typeName)
{
    if (!typeName || !g_entries)
        return nullptr;
    for (const Entry& entry : *g_entries) {
        if (entry.name == typeName) {
            Control* control = entry.factory();
            if (control)
                control->SetTypeName(entry.name.c_str());
            return control;
        }
    }
    return nullptr;
}

void ControlRegistry::Clear()
{
    delete g_entries;
    g_entries = nullptr;
}

int ControlRegistry::Count()
{
    return g_entries ? int(g_entries->size()) : 0;
}

} // namespace VT::WDG
