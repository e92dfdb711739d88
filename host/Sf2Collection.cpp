// notara-sf2-collection: turns a SoundFont bank into a numbered collection of patches.
//
//   list --bank FILE      n, bank, program and name of every preset (n = bank * 128 + program + 1)
//   make --bank FILE --folder DIR [--collection NAME] [--register] [--audio-device NAME]
//                         DIR/instruments/NAME/<n>.vpi and <n>.txt (first line: the preset name)
//
// Each preset is imported into slot 0 of an engine of the tool's own, given the General MIDI
// settings (host/GmCollection.h), written as a patch and the slot erased; every written patch is then loaded back and must give the same zone count.
// The patches name their samples inside the bank, so the bank must stay where it is. --register
// and --audio-device store what notara-demo-content's options store.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "host/ContentRegistration.h"
#include "host/GmCollection.h"
#include "importers/Importers.h"
#include "importers/soundfont/TSf2Importer.h"
#include "model/Instrument.h"
#include "os/HostPath.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 4;
constexpr const char* kTool = "notara-sf2-collection";

const char kUsage[] = "usage: notara-sf2-collection list --bank FILE\n"
                      "       notara-sf2-collection make --bank FILE --folder DIR [--collection GM] [--register]\n"
                      "                                  [--audio-device NAME]\n";

struct Options : notara::host::ContentOptions
{
    bool make = false;
    std::string bank;
};

using notara::host::LocationOf;

bool ParseOptions(int argc, char** argv, Options& options)
{
    if (argc < 2)
        return false;
    const std::string command = argv[1];
    if (command != "list" && command != "make")
        return false;
    options.make = command == "make";
    options.collection = "GM";
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--bank" && i + 1 < argc) {
            options.bank = argv[++i];
            continue;
        }
        if (!options.make || notara::host::TakeContentOption(argc, argv, i, options) != 1) {
            std::fprintf(stderr, "%s: bad argument \"%s\"\n", kTool, name.c_str());
            return false;
        }
    }
    if (options.bank.empty() || (options.make && options.folder.empty()) ||
        !notara::host::IsCollectionName(options.collection)) {
        std::fprintf(stderr, "%s: --bank is needed, make needs --folder, and --collection must be one folder name\n",
                     kTool);
        return false;
    }
    return true;
}

std::string ReportText(const Sf2ImportReport& r)
{
    char text[200];
    std::snprintf(text, sizeof text, "skipped %d (index %d, sample %d, rom %d, range %d, load %d), refused %d, clamped %d%s",
                  r.Skipped(), r.skippedBadIndex, r.skippedBadSampleId, r.skippedRomSample, r.skippedOutOfRange,
                  r.skippedNotLoaded, r.pairsRefused, r.clamped, r.instrumentFull ? ", full" : "");
    return text;
}

struct Made
{
    int32_t number = 0;
    std::string name;
    int32_t zones = 0;
};

int RunList(const TSf2Importer& bank)
{
    for (int32_t p = 0; p < bank.PresetCount(); ++p) {
        const Sf2PresetHeader& preset = bank.Preset(p);
        std::printf("%d %u %u %s\n", preset.bank * 128 + preset.preset + 1, preset.bank, preset.preset, preset.name);
    }
    return kExitOk;
}

int RunMake(const Options& options, const TSf2Importer& bank, const ContentPath& bankLocation)
{
    std::error_code ec;
    const fs::path folder = fs::absolute(options.folder, ec).lexically_normal();
    const fs::path patches = folder / "instruments" / options.collection;
    if (!ec)
        fs::create_directories(patches, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", kTool, folder.c_str(), ec.message().c_str());
        return kExitFailed;
    }
    if (os::ToWindowsPath(folder.c_str()).empty()) {
        std::fprintf(stderr, "%s: %s lies on no mapped drive\n", kTool, folder.c_str());
        return kExitFailed;
    }

    bool failed = false;
    std::vector<Made> made;
    std::vector<bool> taken(size_t(65536) * 128 + 1, false);
    auto engine = std::make_unique<SamplerEngine>();
    for (int32_t p = 0; p < bank.PresetCount(); ++p) {
        const Sf2PresetHeader& preset = bank.Preset(p);
        const int32_t number = preset.bank * 128 + preset.preset + 1;
        // A preset whose name an earlier one has would import that one; a number taken would
        // overwrite it. Both keep the first.
        if (bank.FindPreset(preset.name) != p || taken[size_t(number)]) {
            std::printf("%d %s: left out (its name or number is an earlier preset's)\n", number, preset.name);
            continue;
        }
        taken[size_t(number)] = true;
        const auto start = std::chrono::steady_clock::now();
        ContentPath location;
        location.MakeSoundFontLocation(bankLocation, HeapString(), HeapString(), HeapString(preset.name));
        const int32_t result = engine->LoadPatch(0, location, false, false, false, true);
        const Instrument* instrument = engine->GetInstrument(0);
        if (result != 0 || instrument == nullptr) {
            std::printf("%d %s: import failed (%d)\n", number, preset.name, result);
            engine->EraseSlot(0);
            failed = true;
            continue;
        }
        const int32_t zones = instrument->zoneCount;
        const int32_t groups = instrument->groupCount;
        const auto* importer = dynamic_cast<const TSf2Importer*>(engine->voicePool.soundFontState);
        const std::string report = importer != nullptr ? ReportText(importer->LastReport()) : "";
        const std::string numberText = std::to_string(number);
        notara::host::PrepareGmInstrument(*engine, 0);
        const fs::path patch = patches / (numberText + ".vpi");
        const int32_t written = engine->ImportedSampleExport(0, LocationOf(patch), ContentPath(), 0);
        engine->EraseSlot(0);
        std::ofstream text(patches / (numberText + ".txt"), std::ios::binary);
        text << preset.name << "\n";
        text.close();
        if (written != 0 || !text) {
            std::printf("%d %s: the patch cannot be written (%d)\n", number, preset.name, written);
            failed = true;
            continue;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d %s: %d zones, %d groups, %s, %.1f ms\n", number, preset.name, zones, groups, report.c_str(),
                    ms);
        made.push_back({number, preset.name, zones});
    }

    // Every written patch loads back with its zones.
    for (const Made& m : made) {
        const fs::path patch = patches / (std::to_string(m.number) + ".vpi");
        SamplerEngine check;
        const int32_t result = check.LoadPatch(0, LocationOf(patch), false, false, false, true);
        const Instrument* instrument = check.GetInstrument(0);
        if (result != 0 || instrument == nullptr || instrument->zoneCount != m.zones) {
            std::printf("%d %s: loads back with result %d and %d zones (%d written)\n", m.number, m.name.c_str(),
                        result, instrument != nullptr ? instrument->zoneCount : 0, m.zones);
            failed = true;
        }
    }

    if ((options.registerContent || !options.audioDevice.empty()) &&
        !notara::host::RegisterContent(kTool, folder, options.registerContent, options.audioDevice))
        return kExitFailed;
    std::printf("%zu patches in %s\n", made.size(), patches.c_str());
    return failed ? kExitFailed : kExitOk;
}

int Run(const Options& options)
{
    std::error_code ec;
    const fs::path bankFile = fs::absolute(options.bank, ec).lexically_normal();
    if (ec || !fs::is_regular_file(bankFile, ec)) {
        std::fprintf(stderr, "%s: %s is no file\n", kTool, options.bank.c_str());
        return kExitFailed;
    }
    if (os::ToWindowsPath(bankFile.c_str()).empty()) {
        std::fprintf(stderr, "%s: %s lies on no mapped drive\n", kTool, bankFile.c_str());
        return kExitFailed;
    }
    const ContentPath bankLocation = LocationOf(bankFile);
    TSf2Importer bank;
    if (!bank.OpenFile(bankLocation)) {
        std::fprintf(stderr, "%s: %s is no readable SoundFont bank\n", kTool, bankFile.c_str());
        return kExitFailed;
    }
    return options.make ? RunMake(options, bank, bankLocation) : RunList(bank);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // Engine blocks come from the private heap, as in the library; LoadPatch finds the
    // SoundFont importer through the registry.
    PrivateHeap::Create();
    RegisterImporters();
    const int result = Run(options);
    PrivateHeap::Destroy();
    return result;
}
