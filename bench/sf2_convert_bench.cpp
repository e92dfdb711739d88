// Converting a SoundFont preset into a streaming patch with its samples written as WAV files. The
// bank is the SoundFont benchmarks' bank (NOTARA_SF2_BANK, else fluid-soundfont-gm, else TimGM6mb);
// the preset is its largest one, by the bytes of the distinct samples its zones name. Each round
// converts it into a fresh temporary folder, the save question going to the player's file dialog,
// which a script answers: seconds per conversion, MB/s of sample data written, peak RSS in MB.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "afw/Application.h"
#include "bench/EngineBenchSetup.h"
#include "bench/Sf2BankFile.h"
#include "engine/core/SamplerEngine.h"
#include "importers/Importers.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "os/FileDialogPresenter.h"
#include "os/MessagePump.h"
#include "os/gui/Gui.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/pxl/FileQuestion.h"
#include "player_ui/FileDialog.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "settings/Preferences.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/TempDir.h"

extern const os::ResourceTable notara_library_resources;

namespace {

using sf2_bench::BankFile;

class BenchApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

// Saves every patch as the one path it is given.
class SaveAs : public os::FileDialogPresenter
{
public:
    bool Present(const os::FileDialogRequest&, os::FileDialogSession& session, std::string& chosen) override
    {
        session.currentName = path;
        chosen = path;
        return true;
    }
    std::string path;
};

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A bank sample's location ends with an element named after its header (and its right partner).
std::string SampleName(const ContentPath& location)
{
    const HeapString name = location.GetElementName(location.GetCount() - 1);
    return name.GetText() != nullptr ? name.GetText() : "";
}

// The preset whose distinct samples hold the most bytes (16-bit frames of the bank's headers),
// found by importing each preset with the pool answered from memory; -1 when none imports.
int32_t LargestPreset(const ContentPath& bank, const TSf2Importer& names, int64_t& bytes)
{
    notara::test::FakeAudioHost host;
    auto engine = std::make_unique<SamplerEngine>();
    engine->SetHost(&host);
    engine->samplePool = &engine->voicePool;
    engine->voicePool.SetLoader(&engine_bench::LoadInMemory, nullptr);
    engine->Init();
    std::map<std::string, int64_t> sampleBytes;
    for (const Sf2SampleHeader& h : names.SampleHeaders())
        sampleBytes[std::string(h.name, strnlen(h.name, sizeof h.name))] =
            h.end > h.start ? 2 * int64_t(h.end - h.start) : 0;
    int32_t largest = -1;
    bytes = 0;
    for (int32_t i = 0; i < names.PresetCount(); ++i) {
        ContentPath location;
        location.MakeSoundFontLocation(bank, HeapString(), HeapString(), HeapString(names.Preset(i).name));
        if (SoundFontPathImport(*engine, 0, location) != 0)
            continue;
        const Instrument* instrument = engine->multi.GetInstrument(0);
        std::set<std::string> samples;
        for (int32_t z = 0; z < instrument->zoneCount; ++z)
            if (const SampleData* sample = instrument->zones[z]->sample) {
                samples.insert(SampleName(sample->location));
                // A stereo pair names its right half as the second name.
                const ContentPathElement& element = sample->location.GetElement(sample->location.GetCount() - 1);
                if (!element.secondName.IsNull())
                    samples.insert(element.secondName.GetText());
            }
        int64_t total = 0;
        for (const std::string& name : samples)
            total += sampleBytes.count(name) != 0 ? sampleBytes[name] : 0;
        if (total > bytes) {
            bytes = total;
            largest = i;
        }
        engine->EraseSlot(0);
    }
    engine->ReleaseStreamingClient();
    return largest;
}

void BM_ConvertLargestPreset(benchmark::State& state)
{
    if (!sf2_bench::BankReady(state))
        return;
    os::SetGuiThread();
    os::SelectGuiBackend(os::GuiBackend::kHeadless);
    BenchApplication app;
    app.SetModuleInstance(&notara_library_resources);
    SaveAs dialog;
    os::FileDialogPresenter* previous = os::SetFileDialogPresenter(&dialog);
    // The importer asks its save question through the player's file dialog, as the player's
    // start-up installs it; the dialog is then answered by the script above.
    FileDialogQuestions questions;
    FileQuestionPresenter* previousQuestions = SetFileQuestionPresenter(&questions);
    RegisterImporters();

    ContentPath bank;
    bank.ParseNative(HeapString(BankFile().c_str()), kSlashSyntax);
    TSf2Importer names;
    int64_t presetBytes = 0;
    const int32_t preset =
        names.OpenFile(bank) && names.ReadSf2SampleHeaders(bank) ? LargestPreset(bank, names, presetBytes) : -1;
    if (preset < 0) {
        state.SkipWithError("no preset of the bank imports");
    } else {
        notara::test::BoundQbsExtension streaming;
        const bool activate = activateQBSOnLoad_SF2;
        activateQBSOnLoad_SF2 = true;
        notara::test::FakeAudioHost host;
        auto engine = std::make_unique<SamplerEngine>();
        engine->SetHost(&host);
        engine->samplePool = &engine->voicePool;
        engine->Init();
        ContentPath location;
        location.MakeSoundFontLocation(bank, HeapString(), HeapString(), HeapString(names.Preset(preset).name));
        notara::test::TempDir dir;
        int64_t round = 0;
        int64_t written = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const std::string folder = dir.File("r" + std::to_string(round++));
            std::filesystem::create_directories(folder);
            dialog.path = folder + "/preset.vpi";
            state.ResumeTiming();
            if (SoundFontPathImport(*engine, 0, location) != 0) {
                state.SkipWithError("the conversion failed");
                break;
            }
            state.PauseTiming();
            for (const auto& entry : std::filesystem::directory_iterator(folder + "/preset Samples"))
                written += int64_t(entry.file_size());
            engine->EraseSlot(0);
            engine->voicePool.ReleaseAll(true);
            std::filesystem::remove_all(folder);
            state.ResumeTiming();
        }
        state.SetLabel(names.Preset(preset).name);
        state.counters["MB/s written"] =
            benchmark::Counter(double(written) / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
        state.counters["preset MB"] = double(presetBytes) / (1024.0 * 1024.0);
        state.counters["peak RSS MB"] = PeakRssMb();
        engine->ReleaseStreamingClient();
        engine.reset();
        activateQBSOnLoad_SF2 = activate;
    }
    UnregisterImporters();
    SetFileQuestionPresenter(previousQuestions);
    os::SetFileDialogPresenter(previous);
}
BENCHMARK(BM_ConvertLargestPreset)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace
