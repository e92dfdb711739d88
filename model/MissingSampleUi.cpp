#include "model/MissingSampleUi.h"

namespace {

constinit MissingSampleUi* g_installed = nullptr;

} // namespace

int MissingSampleUi::Ask(const HeapString&, bool, bool autoEnabled)
{
    return autoEnabled ? kAutoFind : kIgnore;
}

ContentPath MissingSampleUi::ChooseFile(const ContentPath&)
{
    return ContentPath();
}

MissingSampleUi* MissingSampleUi::Install(MissingSampleUi* ui)
{
    MissingSampleUi* previous = g_installed;
    g_installed = ui;
    return previous;
}

MissingSampleUi& MissingSampleUi::Current()
{
    static constinit MissingSampleUi headless;
    return g_installed != nullptr ? *g_installed : headless;
}
