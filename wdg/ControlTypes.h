#pragma once

// Registration of the control types the player's forms use, under their names and legacy names
// (the names older form versions carry). Until each control is built its factory makes a base
// Control.
namespace VT::WDG {

void RegisterLabel();
void RegisterSwitch();
void RegisterValueEdit();
void RegisterSelector();
void RegisterButtonMenu();
void RegisterLevelMonitor();
void RegisterScope();
void RegisterShadeArea();
void RegisterTextEdit();
void RegisterTreeView();
void RegisterList();

} // namespace VT::WDG
