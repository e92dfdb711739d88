// What a paste into a dialog's edit costs by the length of the line pasted (Ctrl+V of 4, 64 and
// 256 KiB into an edit that shows a dozen characters, on the headless backend): the edit scrolls
// to the caret at the end, which must cost in proportion to the text, not to its square.
#include "os/Clipboard.h"
#include "os/MessagePump.h"
#include "os/gui/DialogManager.h"
#include "os/gui/Gui.h"
#include "tests/common/SelectionClipboard.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char kEditDialog[] = R"(dialog 100 30
style popup visible
edit 10 "" 4 4 80 12 border
)";

os::LResult EditProc(os::Hwnd, uint32_t message, os::WParam, os::LParam)
{
    return message == os::kWmInitDialog ? 1 : 0;
}

void BM_PasteLongLineIntoEdit(benchmark::State& state)
{
    os::SetGuiThread();
    os::SelectGuiBackend(os::GuiBackend::kHeadless);
    os::DialogTextTemplate dialogTemplate;
    if (!os::ParseDialogText(kEditDialog, sizeof kEditDialog - 1, dialogTemplate)) {
        state.SkipWithError("the dialog's template");
        return;
    }
    notara::test::SelectionClipboard clipboard;
    // A path as one might paste it, an accented letter in every folder's name.
    std::string line;
    while (line.size() < size_t(state.range(0)))
        line += "/caf\xC3\xA9-samples";
    line.resize(size_t(state.range(0)));
    clipboard.clipboard = line;
    os::ClipboardProvider* previous = os::Clipboard::GetProvider();
    os::Clipboard::SetProvider(&clipboard);
    const os::Hwnd dialog = os::CreateManagerDialogFrom(dialogTemplate, 907, 0, EditProc, 0);
    const os::Hwnd edit = os::GetDlgItem(dialog, 10);
    os::SetFocus(edit);
    for (auto _ : state) {
        state.PauseTiming();
        os::SetDlgItemText(dialog, 10, "");
        os::PumpWindowMessages();
        state.ResumeTiming();
        os::InjectKey('V', 0, false, true, os::kModControl);
        os::InjectKey('V', 0, false, false, os::kModControl);
        os::PumpWindowMessages();
    }
    if (os::GetDlgItemText(dialog, 10).size() != line.size())
        state.SkipWithError("the paste did not arrive whole");
    os::DestroyWindow(dialog);
    os::Clipboard::SetProvider(previous);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PasteLongLineIntoEdit)->Arg(4 << 10)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

} // namespace
