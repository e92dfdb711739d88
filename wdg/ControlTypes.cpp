#include "wdg/ControlTypes.h"

#include "wdg/Control.h"
#include "wdg/ButtonMenu.h"
#include "wdg/ControlRegistry.h"
#include "wdg/Label.h"
#include "wdg/LevelMonitor.h"
#include "wdg/List.h"
#include "wdg/Scope.h"
#include "wdg/Selector.h"
#include "wdg/ShadeArea.h"
#include "wdg/Switch.h"
#include "wdg/TextEdit.h"
#include "wdg/TreeView.h"
#include "wdg/ValueEdit.h"

namespace VT::WDG {
namespace {

void RegisterType(ControlNameFunction name, const char* legacyName, ControlFactory factory)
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
void RegisterShadeArea() { RegisterType(ShadeArea::TypeName, "Shade Area", ShadeArea::Create); }
void RegisterTextEdit() { RegisterType(TextEdit::TypeName, nullptr, TextEdit::Create); }
void RegisterTreeView() { RegisterType(TreeView::TypeName, nullptr, TreeView::Create); }
void RegisterList() { RegisterType(List::TypeName, nullptr, List::Create); }

} // namespace VT::WDG
