// The widget controls' hot paths: a knob dragged relatively, one move at a time, with the
// incremental composite the window's tick would run after each move.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "afw/Picture.h"
#include "afw/Window.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/Form.h"
#include "wdg/FormHost.h"
#include "wdg/FormStack.h"
#include "wdg/Selector.h"

namespace {

using namespace VT::WDG;

class Windowless : public FormHost
{
public:
    Windowless() : FormHost(nullptr, nullptr, true) { GetStack()->SetHost(this); }
    VT::AFW::Window* GetWindow() const override { return nullptr; }
};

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
