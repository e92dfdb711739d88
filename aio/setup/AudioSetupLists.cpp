#include "aio/setup/AudioSetupLists.h"

#include "afw/Picture.h"
#include "wdg/WdgLibrary.h"

void AudioRoutingList::PaintCellText(VT::AFW::Picture& picture, int32_t row, int32_t column,
                                     const VT::PXL::RegionRect& cell, const std::string& text, bool highlighted)
{
    switch (column) {
    case 1:
        CellElement().Draw(picture, cell, 0, cell, text.c_str(), highlighted);
        break;
    case 2:
        if (const VT::AFW::Picture* arrow = GetIconPicture())
            picture.DrawFrame(cell.left, cell.top, *arrow, 0, nullptr);
        break;
    default:
        VT::WDG::List::PaintCellText(picture, row, column, cell, text, highlighted);
        break;
    }
}

void RegisterAudioSetupControls()
{
    VT::WDG::RegisterAudioHostControls(AudioRoutingList::Create, AudioMidiList::Create);
}
