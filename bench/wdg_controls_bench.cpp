// The widget controls' hot paths: painting a 1000-row, 4-column list with a shipped font (only
// its visible rows are drawn); wrapping and painting a 10,000-character multi-line text field;
// and a knob dragged relatively, one move at a time, with the incremental composite the window's
// tick would run after each move.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "WdgBenchSetup.h"
#include "afw/Application.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/Form.h"
#include "wdg/FormHost.h"
#include "wdg/FormStack.h"
#include "wdg/List.h"
#include "wdg/ResourceProvider.h"
#include "wdg/Selector.h"
#include "wdg/TextEdit.h"

extern const os::ResourceTable notara_library_resources;

namespace {

using namespace VT::WDG;

using wdgbench::BenchApplication;
using wdgbench::Windowless;

// A 400 x 300 form with the player's resources, in a window-less stack.
struct Scene
{
    Scene()
    {
        VT::PXL::AcquireRegionPool();
        app.SetModuleInstance(&notara_library_resources);
        provider.Init(1, 1);
        form.SetResourceProvider(&provider);
        form.SetBackgroundColour(0xFF000000);
        form.SetSize({400, 300});
        form.OnLoaded();
        host.GetStack()->AddLayerBelow(&form, true);
    }
    ~Scene()
    {
        host.GetStack()->RemoveAllLayers();
        form.DeleteAllControls();
        form.ClearUpdate();
        provider.Release();
        host.SetStack(nullptr, false);
        VT::PXL::ReleaseRegionPool();
    }
    void Repaint(Control& control)
    {
        control.Invalidate(0);
        host.GetStack()->Composite(host.GetStack()->GetBackBuffer(), true);
    }

    BenchApplication app;
    ResourceProvider provider;
    Form form;
    Windowless host;
};

void BM_ListPaint1000Rows(benchmark::State& state)
{
    Scene scene;
    auto* list = new List();
    list->HeaderElement().Text().SetFontId(1);
    list->CellElement().Text().SetFontId(1);
    for (int32_t c = 0; c < 4; ++c)
        list->SetColumnWidth(c, 90);
    list->SetGridLines(true);
    list->SetId(1);
    list->SetRect({0, 0, 400, 300});
    scene.form.AddControl(list);
    for (int32_t r = 0; r < 1000; ++r) {
        list->AddRow();
        for (int32_t c = 0; c < 4; ++c)
            list->SetCell(r, c, ("row " + std::to_string(r) + " cell " + std::to_string(c)).c_str(), nullptr);
    }
    list->SetScrollOffset(0, -5000);
    for (auto _ : state)
        scene.Repaint(*list);
}
BENCHMARK(BM_ListPaint1000Rows);

void BM_TextFieldWrapAndPaint10000(benchmark::State& state)
{
    Scene scene;
    auto* field = new TextEdit();
    field->Element().Text().SetFontId(1);
    field->SetMultiLine(true);
    std::string text;
    while (text.size() < 10000)
        text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(10000);
    field->SetText(text);
    field->SetId(1);
    field->SetRect({0, 0, 400, 300});
    scene.form.AddControl(field);
    for (auto _ : state) {
        benchmark::DoNotOptimize(field->Lines().size());
        scene.Repaint(*field);
    }
}
BENCHMARK(BM_TextFieldWrapAndPaint10000);

// 1000 moves of a relative drag on a 40 x 90 knob of a player-window-sized form, each followed
// by an incremental composite.
void BM_KnobRelativeDrag(benchmark::State& state)
{
    VT::PXL::AcquireRegionPool();
    {
        Windowless host;
        Form form;
        form.SetSize({796, 180});
        form.SetBackgroundColour(0xFF203040);
        auto* knob = new Selector();
        knob->SetId(1);
        knob->SetRect({300, 40, 340, 130});
        knob->SetSteps(127);
        form.AddControl(knob);
        form.OnLoaded();
        FormStack& stack = *host.GetStack();
        stack.AddLayerBelow(&form, true);
        stack.Composite(stack.GetBackBuffer(), false);
        for (auto _ : state) {
            VT::AFW::MouseButtonInfo press{320, 120, 0, 1, 1};
            stack.HandleEvent(VT::AFW::kEventMouseButton, &press);
            for (int32_t i = 0; i < 1000; ++i) {
                VT::AFW::MouseMoveInfo move{320, 120 - (i % 80), 0};
                stack.HandleEvent(VT::AFW::kEventMouseMove, &move);
                stack.Composite(stack.GetBackBuffer(), true);
            }
            VT::AFW::MouseButtonInfo release{320, 40, 0, 1, 2};
            stack.HandleEvent(VT::AFW::kEventMouseButton, &release);
            state.counters["position"] = knob->GetPosition();
        }
        stack.RemoveAllLayers();
        host.SetStack(nullptr, false);
    }
    VT::PXL::ReleaseRegionPool();
}
BENCHMARK(BM_KnobRelativeDrag)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
