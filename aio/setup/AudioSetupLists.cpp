#include "aio/setup/AudioSetupLists.h"

#include "wdg/WdgLibrary.h"

void RegisterAudioSetupControls()
{
    VT::WDG::RegisterAudioHostControls(AudioRoutingList::Create, AudioMidiList::Create);
}
