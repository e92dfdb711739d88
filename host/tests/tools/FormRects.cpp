// notara-form-rects: the control rectangles of the library's shipped forms, placed one below the
// other in a form stack as the player's windows and dialogs place them, for the tests that click
// them from outside (host/tests/window_end_to_end.sh).
//
//   notara-form-rects <map id> <form id>[:off]...
//
// Loads each form through a resource provider of the picture and font map (1 for the player's
// windows, 1000 for the Audio Setup dialog) over the library's own resources; ":off" adds the
// layer inactive, as a dialog adds the pages it does not show yet. Prints the stack's size, then
// one line per layer and per control, in stack coordinates:
//   stack <width> <height>
//   form <form id> <left> <top> <right> <bottom>
//   control <form id> <control id> <left> <top> <right> <bottom>
#include "afw/AfwLibrary.h"
#include "host/ProgramHelp.h"
#include "afw/Application.h"
#include "os/MessagePump.h"
#include "wdg/Control.h"
#include "wdg/ControlTypes.h"
#include "wdg/Form.h"
#include "wdg/FormHost.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceProvider.h"
#include "wdg/WdgLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern const os::ResourceTable notara_library_resources;

namespace {

class ToolApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

class WindowlessHost : public VT::WDG::FormHost
{
public:
    explicit WindowlessHost(VT::WDG::ResourceProvider* provider) : FormHost(nullptr, nullptr, true)
    {
        SetProvider(provider);
        GetStack()->SetHost(this);
    }
    VT::AFW::Window* GetWindow() const override { return nullptr; }
};

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] = "usage: notara-form-rects <map id> <form id>[:off]...\n"
                                 "  prints the control rectangles of the shipped forms\n";
    if (notara::host::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const int32_t map = std::atoi(argv[1]);
    os::SetGuiThread();
    ToolApplication application;
    application.SetModuleInstance(&notara_library_resources);
    if (!VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId) ||
        VT::WDG::InitWdg(VT::WDG::kWdgVersion, VT::WDG::kWdgBuildId) != 1) {
        std::fprintf(stderr, "notara-form-rects: the window libraries did not start\n");
        return 1;
    }
    using namespace VT::WDG;
    for (void (*registration)() : {RegisterLabel, RegisterSwitch, RegisterValueEdit, RegisterSelector,
                                   RegisterButtonMenu, RegisterLevelMonitor, RegisterScope, RegisterShadeArea,
                                   RegisterTextEdit, RegisterTreeView, RegisterList})
        registration();
    int status = 0;
    {
        ResourceProvider provider;
        if (!provider.Init(map, map)) {
            std::fprintf(stderr, "notara-form-rects: no maps %d\n", map);
            return 1;
        }
        std::vector<std::unique_ptr<Form>> forms;
        {
            WindowlessHost host(&provider);
            FormStack* stack = host.GetStack();
            for (int i = 2; i < argc; ++i) {
                const int32_t id = std::atoi(argv[i]);
                const bool active = std::strstr(argv[i], ":off") == nullptr;
                forms.push_back(std::make_unique<Form>());
                stack->LoadLayerBelow(forms.back().get(), id, active);
                if (forms.back()->GetFormId() != id) {
                    std::fprintf(stderr, "notara-form-rects: no form %d\n", id);
                    status = 1;
                }
            }
            const FormSize extent = stack->GetExtent();
            std::printf("stack %d %d\n", extent.width, extent.height);
            for (const auto& form : forms) {
                const VT::PXL::RegionRect layer = stack->GetLayerRect(form.get());
                std::printf("form %d %d %d %d %d\n", form->GetFormId(), layer.left, layer.top, layer.right,
                            layer.bottom);
                for (const Control* control : form->Controls()) {
                    const VT::PXL::RegionRect r = control->GetRect();
                    std::printf("control %d %d %d %d %d %d\n", form->GetFormId(), control->GetId(),
                                layer.left + r.left, layer.top + r.top, layer.left + r.right, layer.top + r.bottom);
                }
            }
            stack->RemoveAllLayers();
        }
        forms.clear();
        provider.Release();
    }
    DeinitWdg();
    VT::AFW::AfwDeinit();
    os::ClearGuiThread();
    return status;
}
