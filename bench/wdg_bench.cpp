// The widget library's hot paths: a full composite of a player-window-sized two-layer stack, an
// incremental tick with a few dirty controls, drawing a line of text with a shipped bitmap font,
// and reading a form of 150 controls from memory.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "WdgBenchSetup.h"
#include "afw/Application.h"
#include "afw/Picture.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"
#include "platform/pxl/RegionPool.h"
#include "wdg/Control.h"
#include "wdg/ControlRegistry.h"
#include "wdg/ControlTypes.h"
#include "wdg/Font.h"
#include "wdg/Form.h"
#include "wdg/FormHost.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceCache.h"

extern const os::ResourceTable notara_library_resources;

namespace {

using namespace VT::WDG;

using wdgbench::BenchApplication;
using wdgbench::Windowless;

// A control that fills its rectangle with its colour.
class Swatch : public Control
{
public:
    explicit Swatch(uint32_t colour) : m_colour(colour) {}
    void Paint(VT::AFW::Picture& picture) override
    {
        const VT::PXL::RegionRect& r = GetRect();
        picture.FillArea(r.left, r.top, r.right - r.left, r.bottom - r.top, m_colour);
    }

private:
    uint32_t m_colour;
};

// Two layers, 796 x 180 and 796 x 171, with 150 controls between them (10 x 15 grids).
struct TwoLayerStack
{
    TwoLayerStack()
    {
        VT::PXL::AcquireRegionPool();
        upper.SetSize({796, 180});
        lower.SetSize({796, 171});
        int32_t id = 1;
        for (Form* form : {&upper, &lower}) {
            for (int32_t i = 0; i < 75; ++i) {
                auto* swatch = new Swatch(0xFF000000u | uint32_t(i * 0x030507));
                swatch->SetId(id++);
                const int32_t left = (i % 15) * 52 + 4;
                const int32_t top = (i / 15) * 32 + 4;
                swatch->SetRect({left, top, left + 48, top + 28});
                form->AddControl(swatch);
                controls.push_back(swatch);
            }
            form->OnLoaded();
        }
        host.GetStack()->AddLayerBelow(&upper, true);
        host.GetStack()->AddLayerBelow(&lower, true);
    }
    ~TwoLayerStack()
    {
        host.GetStack()->RemoveAllLayers();
        host.SetStack(nullptr, false);
    }

    Windowless host;
    Form upper;
    Form lower;
    std::vector<Control*> controls;
};

void BM_FullComposite(benchmark::State& state)
{
    TwoLayerStack stack;
    FormStack& s = *stack.host.GetStack();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Composite(s.GetBackBuffer(), false));
    state.counters["Mpixel/s"] = benchmark::Counter(796.0 * 351.0 * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullComposite);

void BM_IncrementalTick(benchmark::State& state)
{
    TwoLayerStack stack;
    FormStack& s = *stack.host.GetStack();
    s.Composite(s.GetBackBuffer(), false);
    for (auto _ : state) {
        for (size_t i = 0; i < 32; ++i)
            stack.controls[i * 4]->Invalidate(0);
        s.Tick(nullptr);
    }
}
BENCHMARK(BM_IncrementalTick);

void BM_DrawText100(benchmark::State& state)
{
    BenchApplication app;
    app.SetModuleInstance(&notara_library_resources);
    PictureCache pictures;
    FontCache fonts(&pictures);
    pictures.Init(1);
    fonts.Init(1);
    Font* font = fonts.AcquireFont(1);
    if (!font || font->Height() == 0) {
        state.SkipWithError("font 1 is missing");
        return;
    }
    VT::AFW::Picture picture;
    picture.SetSize(796, 20, true);
    picture.SetClip({0, 0, 796, 20});
    std::string text;
    while (text.size() < 100)
        text += "Piano 1 - Velocity 127 ";
    text.resize(100);
    for (auto _ : state)
        font->DrawText(picture, 0, 0, 0, 0, 796, 20, text.c_str(), false);
    fonts.Release(1);
}
BENCHMARK(BM_DrawText100);

// An FRM of 150 "Label" entries (the registered placeholder reads the base record).
std::vector<uint8_t> FormOf150()
{
    std::vector<uint8_t> bytes;
    auto int32 = [&bytes](int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    int32(4);
    for (int32_t v : {1, 1, int32_t(0xFF345094), 1, 0})
        int32(v);
    int32(796);
    int32(351);
    int32(150);
    for (int32_t i = 0; i < 150; ++i) {
        int32(1);
        int32(i + 1);
        int32(5);
        for (char c : std::string("Label"))
            bytes.push_back(uint8_t(c));
        int32(0);
        int32(6);
        for (int32_t v : {(i % 15) * 52, (i / 15) * 32, (i % 15) * 52 + 48, (i / 15) * 32 + 28})
            int32(v);
        bytes.push_back(1);
        int32(0);
        int32(3);
    }
    return bytes;
}

void BM_LoadForm150(benchmark::State& state)
{
    VT::PXL::AcquireRegionPool();
    ControlRegistry::Clear();
    RegisterLabel();
    const std::vector<uint8_t> bytes = FormOf150();
    for (auto _ : state) {
        VT::PXL::MemoryStorage storage;
        storage.OpenOver(VT::PXL::IStorage::kModeRead, bytes.data(), int32_t(bytes.size()));
        VT::PXL::DataStream stream(&storage);
        Form form;
        form.Read(stream);
        benchmark::DoNotOptimize(form.Controls().size());
    }
    ControlRegistry::Clear();
}
BENCHMARK(BM_LoadForm150);

} // namespace

BENCHMARK_MAIN();
