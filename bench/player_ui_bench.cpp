// The player window's running cost on the headless backend: one 40 ms rack tick with all 32
// slots flashing and the selected slot's meters moving, plus the incremental composite it causes;
// and a full composite of the window's two forms.
#include "afw/AfwLibrary.h"
#include "bench/HeadlessApplication.h"
#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/memory/PrivateHeap.h"
#include "player_ui/PlayerLink.h"
#include "player_ui/PlayerWindow.h"
#include "tests/common/EngineFixtures.h"
#include "wdg/ControlTypes.h"
#include "wdg/Form.h"
#include "wdg/FormStack.h"
#include "wdg/ResourceProvider.h"
#include "wdg/WdgLibrary.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

extern const os::ResourceTable notara_library_resources;

namespace {

// A player of 32 loaded slots, as far as the window asks.
class BenchPlayer : public PlayerLink
{
public:
    explicit BenchPlayer(SamplerEngine& engine) : m_engine(engine)
    {
        for (int32_t slot = 0; slot < 32; ++slot)
            m_names.push_back("Instrument " + std::to_string(slot + 1));
    }
    SamplerEngine* GetEngine() const override { return &m_engine; }
    int32_t Notify(int32_t, intptr_t) override { return 0; }
    bool UsesEcoSet() const override { return false; }
    bool AnimatesKeyboard() const override { return true; }
    SlotRecord GetSlot(int32_t slot) const override
    {
        SlotRecord record;
        record.instrument = slot;
        record.name = m_names[size_t(slot)].c_str();
        return record;
    }
    bool InPlaybackMode() const override { return false; }
    uint8_t* KeyFlags() override { return m_keys; }
    float& ModWheel() override { return m_modWheel; }
    float& PitchBend() override { return m_pitchBend; }
    void SendMidi(uint8_t, uint8_t, uint8_t, int32_t, bool) override {}
    void ShowAudioSetup(VT::AFW::Window*) override {}
    void GetWindowPosition(int32_t& x, int32_t& y) override { x = y = 40; }
    void SetWindowPosition(int32_t, int32_t) override {}

private:
    SamplerEngine& m_engine;
    std::vector<std::string> m_names;
    uint8_t m_keys[61] = {};
    float m_modWheel = 0.0f;
    float m_pitchBend = 0.0f;
};

// The engine with 32 instruments and the player window opened over it.
struct OpenWindow
{
    OpenWindow()
    {
        if (!PrivateHeap::Exists())
            PrivateHeap::Create();
        os::SetGuiThread();
        application.SetModuleInstance(&notara_library_resources);
        VT::AFW::AfwInit(VT::AFW::kAfwVersion, VT::AFW::kAfwBuildId);
        os::SelectGuiBackend(os::GuiBackend::kHeadless);
        VT::WDG::InitWdg(VT::WDG::kWdgVersion, VT::WDG::kWdgBuildId);
        using namespace VT::WDG;
        for (void (*registration)() : {RegisterLevelMonitor, RegisterSelector, RegisterShadeArea, RegisterSwitch,
                                       RegisterLabel, RegisterButtonMenu, RegisterValueEdit})
            registration();
        provider.Init(1, 1);
        engine = std::make_unique<SamplerEngine>();
        engine->SetHost(&host);
        engine->samplePool = &engine->voicePool;
        samples.InstallInto(engine->voicePool);
        engine->Init();
        for (int32_t slot = 0; slot < 32; ++slot)
            if (notara::test::BuildInstrument(engine->multi, slot, engine->voicePool, {{}}))
                ++loaded;
        player = std::make_unique<BenchPlayer>(*engine);
        window = std::make_unique<PlayerWindow>(&provider, player.get());
        window->Open(0);
        for (int32_t slot = 0; slot < 32; ++slot)
            window->GetRack().UpdateSlotRow(slot);
        window->GetRack().SelectSlot(0);
        window->Show(true);
    }
    ~OpenWindow()
    {
        window.reset();
        player.reset();
        engine.reset();
        provider.Release();
        VT::WDG::DeinitWdg();
        VT::AFW::AfwDeinit();
        os::ClearGuiThread();
    }

    bench::HeadlessApplication application;
    VT::WDG::ResourceProvider provider;
    notara::test::FakeAudioHost host;
    notara::test::InMemorySamples samples;
    std::unique_ptr<SamplerEngine> engine;
    std::unique_ptr<BenchPlayer> player;
    std::unique_ptr<PlayerWindow> window;
    int32_t loaded = 0;
};

void BM_RackTick(benchmark::State& state)
{
    OpenWindow open;
    if (open.loaded != 32 || open.window->GetNativeHandle() == 0) {
        state.SkipWithError("the window or its instruments did not open");
        return;
    }
    VT::WDG::FormStack& stack = *open.window->GetStack();
    float bus[64];
    int64_t tick = 0;
    for (auto _ : state) {
        // Every slot flashes every other tick; the selected slot's bus swings between levels.
        if (tick % 2 == 0)
            for (int32_t slot = 0; slot < 32; ++slot)
                open.engine->GetInstrument(slot)->activity.store(1);
        const float level = float(tick % 16) / 16.0f;
        for (float& sample : bus)
            sample = level;
        open.engine->levelMeters[0].MeterBlock(bus, 64, true);
        open.engine->levelMeters[1].MeterBlock(bus, 64, true);
        stack.HandleEvent(VT::WDG::kEventFormTick, nullptr);
        benchmark::DoNotOptimize(stack.Composite(stack.GetBackBuffer(), true));
        ++tick;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RackTick);

void BM_FullComposite(benchmark::State& state)
{
    OpenWindow open;
    if (open.window->GetNativeHandle() == 0) {
        state.SkipWithError("the window did not open");
        return;
    }
    VT::WDG::FormStack& stack = *open.window->GetStack();
    for (auto _ : state)
        benchmark::DoNotOptimize(stack.Composite(stack.GetBackBuffer(), false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullComposite);

} // namespace
