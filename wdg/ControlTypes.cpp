#include "wdg/ControlTypes.h"

#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"

namespace VT::WDG {
namespace {

// Every type makes a base control until its own class exists.
Control* CreateBaseControl()
{
    return new Control();
}

void RegisterType(ControlNameFunction name, const char* legacyName)
{
    ControlRegistry::RegisterByGetter(name, CreateBaseControl);
    if (legacyName)
        ControlRegistry::Register(legacyName, CreateBaseControl);
}

} // namespace

void RegisterLabel() { RegisterType([] { return "Label"; }, nullptr); }
void RegisterSwitch() { RegisterType([] { return "Switch"; }, "switch.dll"); }
void RegisterValueEdit() { RegisterType([] { return "ValueEdit"; }, nullptr); }
void RegisterSelector() { RegisterType([] { return "Selector"; }, "selector.dll"); }
void RegisterButtonMenu() { RegisterType([] { return "ButtonMenu"; }, nullptr); }
void RegisterLevelMonitor() { RegisterType([] { return "LevelMonitor"; }, "levelMonitor.dll"); }
void RegisterScope() { RegisterType([] { return "Scope"; }, "scope.dll"); }
void RegisterShadeArea() { RegisterType([] { return "ShadeArea"; }, "Shade Area"); }
void RegisterTextEdit() { RegisterType([] { return "TextEdit"; }, nullptr); }
void RegisterTreeView() { RegisterType([] { return "Tree View"; }, nullptr); }
void RegisterList() { RegisterType([] { return "List"; }, nullptr); }

} // namespace VT::WDG
