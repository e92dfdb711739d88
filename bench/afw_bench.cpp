// The framework's drawing: fills, copies, tiled frames and lines into a player-window-sized
// picture, the TGA reader, and the headless blit of a finished picture to a window.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "afw/AfwLibrary.h"
#include "afw/Application.h"
#include "afw/GdiContext.h"
#include "afw/Picture.h"
#include "afw/Window.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/pxl/DataStream.h"
#include "platform/pxl/MemoryStorage.h"

namespace {

using VT::AFW::Picture;

constexpr int32_t kWidth = 796;
constexpr int32_t kHeight = 351;

void Prepare(Picture& picture, int32_t width, int32_t height, uint32_t colour)
{
    picture.SetSize(width, height, true);
    picture.fillAreaUC(0, 0, width, height, colour);
}

void SetPixelRate(benchmark::State& state, int64_t pixelsPerIteration)
{
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(pixelsPerIteration) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_FillArea(benchmark::State& state)
{
    const uint32_t colour = state.range(0) ? 0x80336699u : 0xFF336699u;
    Picture picture;
    Prepare(picture, kWidth, kHeight, 0xFFFFFFFF);
    for (auto _ : state) {
        picture.FillArea(0, 0, kWidth, kHeight, colour);
        benchmark::ClobberMemory();
    }
    SetPixelRate(state, int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_FillArea)->ArgName("alpha")->Arg(0)->Arg(1);

void BM_CopyArea(benchmark::State& state)
{
    Picture source;
    Prepare(source, kWidth, kHeight, 0x80FF0000u);
    source.SetTransparent(state.range(0) != 0);
    Picture target;
    Prepare(target, kWidth, kHeight, 0xFFFFFFFF);
    for (auto _ : state) {
        target.CopyArea(0, 0, kWidth, kHeight, source, 0, 0);
        benchmark::ClobberMemory();
    }
    SetPixelRate(state, int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_CopyArea)->ArgName("transparent")->Arg(0)->Arg(1);

void BM_DrawFrameInRect(benchmark::State& state)
{
    Picture source;
    Prepare(source, 30, 30, 0xFF808080u);
    source.SetTopBottomBorders(true);
    source.SetLeftRightBorders(true);
    source.SetTopBorder(10);
    source.SetBottomBorder(10);
    source.SetLeftBorder(10);
    source.SetRightBorder(10);
    Picture target;
    Prepare(target, kWidth, kHeight, 0xFFFFFFFF);
    for (auto _ : state) {
        target.DrawFrameInRect({0, 0, kWidth, kHeight}, source, 0, nullptr);
        benchmark::ClobberMemory();
    }
    SetPixelRate(state, int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_DrawFrameInRect);

void BM_Line(benchmark::State& state)
{
    Picture target;
    Prepare(target, kWidth, kHeight, 0xFFFFFFFF);
    for (auto _ : state) {
        target.Line(0, 0, kWidth - 1, kHeight - 1, 0xFF000000u);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Line);

void BM_ReadTga(benchmark::State& state)
{
    constexpr int32_t width = 796;
    constexpr int32_t height = 228;
    std::vector<uint8_t> file(18, 0);
    file[2] = 2;
    file[12] = uint8_t(width);
    file[13] = uint8_t(width >> 8);
    file[14] = uint8_t(height);
    file[15] = uint8_t(height >> 8);
    file[16] = 32;
    file[17] = 8;
    for (int32_t i = 0; i < width * height * 4; ++i)
        file.push_back(uint8_t(i * 7));
    Picture picture;
    for (auto _ : state) {
        VT::PXL::MemoryStorage storage;
        storage.OpenOver(VT::PXL::IStorage::kModeRead, file.data(), int32_t(file.size()));
        VT::PXL::DataStream stream(&storage);
        benchmark::DoNotOptimize(picture.ReadTga(stream, 0, true));
    }
    SetPixelRate(state, int64_t(width) * height);
}
BENCHMARK(BM_ReadTga);

class BenchApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

// Blits the picture on every paint.
class BlitWindow : public VT::AFW::TopWindow
{
public:
    Picture* picture = nullptr;
    bool HandleEvent(int32_t code, void* data) override
    {
        if (code != VT::AFW::kEventPaint)
            return false;
        (*static_cast<VT::AFW::GdiContext**>(data))->BlitPicture(*picture);
        return true;
    }
};

void BM_BlitPicture(benchmark::State& state)
{
    os::SetGuiThread();
    BenchApplication application;
    VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId);
    os::SelectGuiBackend(os::GuiBackend::kHeadless);
    Picture picture;
    Prepare(picture, kWidth, kHeight, 0xFF204060u);
    {
        BlitWindow window;
        window.picture = &picture;
        VT::AFW::WindowDesc desc;
        desc.flags |= VT::AFW::WindowDesc::kSizeGiven | VT::AFW::WindowDesc::kClientSize;
        desc.rect = {0, 0, kWidth, kHeight};
        window.CreatePopup(desc);
        window.Show(true);
        const os::Hwnd handle = window.GetNativeHandle();
        for (auto _ : state) {
            os::InvalidateRect(handle, nullptr, false);
            os::UpdateWindow(handle);
        }
    }
    VT::AFW::AfwDeinit();
    os::ClearGuiThread();
    SetPixelRate(state, int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_BlitPicture);

} // namespace

BENCHMARK_MAIN();
