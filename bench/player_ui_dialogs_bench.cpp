// What a long load pays per line for its progress window: Update with pumping on the headless
// backend, the window open and its 100 ms timer running.
#include "afw/Application.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "player_ui/ProgressDialog.h"

#include <benchmark/benchmark.h>

extern const os::ResourceTable notara_library_resources;

namespace {

class BenchApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

void BM_ProgressUpdate(benchmark::State& state)
{
    os::SetGuiThread();
    os::SelectGuiBackend(os::GuiBackend::kHeadless);
    BenchApplication app;
    app.SetModuleInstance(&notara_library_resources);
    ProgressDialog dialog(HeapString("piano.vpi"), true, HeapString("loading patch: "));
    if (dialog.Window() == 0) {
        state.SkipWithError("no progress window");
        return;
    }
    int64_t line = 0;
    for (auto _ : state) {
        const float fraction = float(line % 1000) / 1000.0f;
        benchmark::DoNotOptimize(dialog.Update("loading... (42% finished)", 0.0f, fraction, true, nullptr));
        ++line;
        // The history of a long load is not what is measured.
        if (dialog.history.size() >= 4096)
            dialog.history.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProgressUpdate)->Iterations(100000);

} // namespace
