#include "wdg/ControlTypes.h"

#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/List.h"
#include "wdg/ShadeArea.h"
#include "wdg/TextEdit.h"
#include "wdg/TreeView.h"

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

template <typename T>
Control* Create()
{
    return new T();
}

} // namespace

void RegisterLabel() { RegisterType([] { return "Label"; }, nullptr); }
void RegisterSwitch() { RegisterType([] { return "Switch"; }, "switch.dll"); }
void RegisterValueEdit() { RegisterType([] { return "ValueEdit"; }, nullptr); }
void RegisterSelector() { RegisterType([] { return "Selector"; }, "selector.dll"); }
void RegisterButtonMenu() { RegisterType([] { return "ButtonMenu"; }, nullptr); }
void RegisterLevelMonitor() { RegisterType([] { return "LevelMonitor"; }, "levelMonitor.dll"); }
void RegisterScope() { RegisterType([] { return "Scope"; }, "scope.dll"); }
void RegisterShadeArea() { RegisterType([] { return ShadeArea::TypeName; }, "Shade Area", Create<ShadeArea>); }
void RegisterTextEdit() { RegisterType([] { return TextEdit::TypeName; }, nullptr, Create<TextEdit>); }
void RegisterTreeView() { RegisterType([] { return TreeView::TypeName; }, nullptr, Create<TreeView>); }
void RegisterList() { RegisterType([] { return List::TypeName; }, nullptr, Create<List>); }

} // namespace VT::WDG
