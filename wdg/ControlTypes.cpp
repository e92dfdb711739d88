#include "wdg/ControlTypes.h"

#include "wdg/Control.h"
#include "wdg/ButtonMenu.h"
#include "wdg/ControlRegistry.h"
#include "wdg/Label.h"
#include "wdg/LevelMonitor.h"
#include "wdg/Scope.h"
#include "wdg/Selector.h"
#include "wdg/Switch.h"
#include "wdg/ValueEdit.h"

namespace VT::WDG {
namespace {

// Every type makes a base control until its own class exists.
Control* CreateBaseControl()
{
    return new Control();
}

void RegisterType(ControlNameFunction name, const char* legacyName, ControlFactory factory = CreateBaseControl)
{
    ControlRegistry::RegisterByGetter(name, factory);
    if (legacyName)
        ControlRegistry::Register(legacyName, factory);
}

} // namespace

void RegisterLabel() { RegisterType(Label::TypeName, nullptr, Label::Create); }
void RegisterSwitch() { RegisterType(Switch::TypeName, "switch.dll", Switch::Create); }
void RegisterValueEdit() { RegisterType(ValueEdit::TypeName, nullptr, ValueEdit::Create); }
void RegisterSelector() { RegisterType(Selector::TypeName, "selector.dll", Selector::Create); }
void RegisterButtonMenu() { RegisterType(ButtonMenu::TypeName, nullptr, ButtonMenu::Create); }
void RegisterLevelMonitor() { RegisterType(LevelMonitor::TypeName, "levelMonitor.dll", LevelMonitor::Create); }
void RegisterScope() { RegisterType(Scope::TypeName, "scope.dll", Scope::Create); }
void RegisterShadeArea() { RegisterType([] { return "ShadeArea"; }, "Shade Area"); }
void RegisterTextEdit() { RegisterType([] { return "TextEdit"; }, nullptr); }
void RegisterTreeView() { RegisterType([] { return "Tree View"; }, nullptr); }
void RegisterList() { RegisterType([] { return "List"; }, nullptr); }

} // namespace VT::WDG
