#pragma once

#include "wdg/List.h"

// The setup dialog's list controls. Both are stored as "List" records with their own type name
// as the second name, so a form that cannot create them still gets a plain list.

// The routing list: column 0 (the host channel) is painted as any list cell, column 1 (the port)
// through the list's cell text element, column 2 as the first frame of the list's own picture
// (its first icon picture, the drop-down arrow) at the cell's top-left corner. The picture marks
// no icon area, so column 0 keeps its whole width.
class AudioRoutingList : public VT::WDG::List
{
public:
    static const char* TypeName() { return "AudioRoutingList"; }
    static VT::WDG::Control* Create() { return new AudioRoutingList(); }

    int32_t GetIconAreaWidth() const override { return 0; }
    void PaintCellText(VT::AFW::Picture& picture, int32_t row, int32_t column, const VT::PXL::RegionRect& cell,
                       const std::string& text, bool highlighted) override;
};

class AudioMidiList : public VT::WDG::List
{
public:
    static const char* TypeName() { return "AudioMidiList"; }
    static VT::WDG::Control* Create() { return new AudioMidiList(); }
};

// Registers both with the control registry, once per start of the widget library.
void RegisterAudioSetupControls();
