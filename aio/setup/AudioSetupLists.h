#pragma once

#include "wdg/List.h"

// The setup dialog's list controls. Both are stored as "List" records with their own type name
// as the second name, so a form that cannot create them still gets a plain list.
class AudioRoutingList : public VT::WDG::List
{
public:
    static const char* TypeName() { return "AudioRoutingList"; }
    static VT::WDG::Control* Create() { return new AudioRoutingList(); }
};

class AudioMidiList : public VT::WDG::List
{
public:
    static const char* TypeName() { return "AudioMidiList"; }
    static VT::WDG::Control* Create() { return new AudioMidiList(); }
};

// Registers both with the control registry, once per start of the widget library.
void RegisterAudioSetupControls();
