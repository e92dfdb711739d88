// notara-demo-content: writes a small content folder with the project's own writers.
//
//   DIR/samples/*.wav                        16-bit mono 44.1 kHz synthesized samples
//   DIR/instruments/<collection>/<n>.vpi     instruments 1..4 (Sine, Pluck, Organ, Kit)
//   DIR/instruments/<collection>/<n>.txt     their companion texts: name, five labels, five values
//   DIR/demo.mid                             the demo song
//
// Every patch is loaded back through the engine as a check. With --register the tool does what
// an installer does: ContentDir and InstallDir name DIR in the user's preferences, and the first
// output pair goes to the audio device's first two ports unless a map is stored.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "host/ContentRegistration.h"
#include "host/DemoSamples.h"
#include "host/DemoSong.h"
#include "host/ProgramHelp.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "os/HostPath.h"
#include "os/ReplacementFile.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

namespace {

namespace fs = std::filesystem;
using notara::host::DemoInstrument;
using notara::host::DemoSample;

using Options = notara::host::ContentOptions;
using notara::host::LocationOf;

const char kUsage[] = "usage: notara-demo-content --folder DIR [--collection Demo] [--register] "
                      "[--audio-device NAME]\n";

bool ParseOptions(int argc, char** argv, Options& options)
{
    options.collection = "Demo";
    for (int i = 1; i < argc; ++i) {
        // "--" ends the options; this tool takes no other arguments.
        if (std::strcmp(argv[i], "--") == 0) {
            if (i + 1 == argc)
                break;
            ++i; // named as the bad argument below
        } else if (notara::host::TakeContentOption(argc, argv, i, options) == 1) {
            continue;
        }
        std::fprintf(stderr, "notara-demo-content: bad argument \"%s\"\n", argv[i]);
        return false;
    }
    if (options.folder.empty() || !notara::host::IsCollectionName(options.collection)) {
        std::fprintf(stderr, "notara-demo-content: --folder is needed and --collection must be one folder name\n");
        return false;
    }
    return true;
}

bool WriteSample(const DemoSample& sample, const fs::path& file)
{
    SampleData data;
    const int32_t frames = int32_t(sample.frames.size());
    if (data.AllocateBuffers(1, 32, float(notara::host::kDemoRate), frames) != 0)
        return false;
    data.outputRate = notara::host::kDemoRate;
    std::memcpy(data.buffersFloat[0].DataStart(), sample.frames.data(), sample.frames.size() * sizeof(float));
    return data.WriteWav(LocationOf(file), 16, false) == 0;
}

// The amplitude AHDSR of the instrument's group: modulator slot 0 on volume at full amount.
void SetAmplitudeEnvelope(Group& group, const DemoInstrument& spec)
{
    ModSlot& slot = group.modulators[0];
    slot.kind = ModKind::kEnvelope;
    slot.retrigger = 1;
    slot.Envelope.type = 0;
    slot.Envelope.attack = spec.attackMs;
    slot.Envelope.hold = 0.0f;
    slot.Envelope.decay = 100.0f;
    slot.Envelope.sustain = 1.0f;
    slot.Envelope.release = spec.releaseMs;
    slot.Envelope.atkCurving = 0.0f;
    slot.targetCount = 1;
    slot.targets[0].target = ModTarget::kVolume;
    slot.targets[0].intensity = 1.0f;
    group.RouteModulation(true, true, true, true, true);
    group.BuildAllModulators();
    group.BuildAllRoutingSources();
}

// One group; zones split halfway between neighbouring roots, all velocities; the samples' loops
// play until the end of the note.
bool BuildInstrument(SamplerEngine& engine, const DemoInstrument& spec, const fs::path& samples)
{
    Instrument* instrument = engine.GetMulti()->GetOrCreateInstrument(0, &engine.voicePool);
    if (instrument == nullptr || instrument->AddGroup(-1, float(notara::host::kDemoRate), 120.0f) == nullptr)
        return false;
    instrument->name = HeapString(spec.name.c_str());
    const int32_t groupIndex = instrument->groupCount - 1;
    for (size_t i = 0; i < spec.samples.size(); ++i) {
        const DemoSample& sample = spec.samples[i];
        Zone* zone = instrument->AddZone(groupIndex);
        if (zone == nullptr)
            return false;
        zone->sample = engine.voicePool.Acquire(LocationOf(samples / sample.name), true, 0, 0, nullptr, true);
        if (zone->sample == nullptr) {
            std::fprintf(stderr, "notara-demo-content: %s does not load back (%d)\n", sample.name.c_str(),
                         engine.voicePool.lastLoadResult);
            return false;
        }
        zone->lowKey = i == 0 ? 0 : uint8_t((spec.samples[i - 1].rootKey + sample.rootKey) / 2 + 1);
        zone->highKey = i + 1 == spec.samples.size() ? 127 : uint8_t((sample.rootKey + spec.samples[i + 1].rootKey) / 2);
        zone->lowVelocity = 0;
        zone->highVelocity = 127;
        zone->rootKey = sample.rootKey;
        zone->sampleStart = 0;
        zone->sampleEnd = 0;
        if (sample.loopLength > 0) {
            LoopRecord& loop = zone->loops[0];
            loop.start = sample.loopStart;
            loop.length = sample.loopLength;
            loop.count = 0;
            loop.mode = 3;
        }
        zone->playable = 1;
    }
    SetAmplitudeEnvelope(*instrument->groups[groupIndex], spec);
    instrument->playable.store(1, std::memory_order_release);
    return true;
}

// The message for a file that could not be written: its path and, where the system gave one,
// the reason (errno as the writer left it; 0 when it gave none).
void ReportUnwritten(const fs::path& file, int error, const char* what = "")
{
    std::fprintf(stderr, "notara-demo-content: %s%s cannot be written", what, file.c_str());
    if (error != 0)
        std::fprintf(stderr, " (%s)", os::DescribeReplaceError(error, file.string()).c_str());
    std::fputc('\n', stderr);
}

bool WriteCompanion(const fs::path& file, const DemoInstrument& spec)
{
    std::string text = spec.name + "\n";
    for (const char* label : {"Tone", "Attack", "Release", "Reverb", "Expression"})
        text += std::string(label) + "\n";
    // The values become slot parameters 13..17; the reverb wish stays off.
    for (const char* value : {"0.5", "0.5", "0.5", "0", "0.5"})
        text += std::string(value) + "\n";
    return os::ReplaceFileContents(file.string(), text.data(), text.size());
}

bool SameEnvelope(const EnvelopeSettings& a, const EnvelopeSettings& b)
{
    return a.type == b.type && a.attack == b.attack && a.hold == b.hold && a.decay == b.decay &&
           a.sustain == b.sustain && a.release == b.release && a.atkCurving == b.atkCurving;
}

// Loads the patch into a fresh engine; it must load, with every zone's sample and the envelope
// as written.
bool CheckPatch(const fs::path& patch, const DemoInstrument& spec)
{
    SamplerEngine engine;
    const int32_t result = engine.LoadPatch(0, LocationOf(patch), false, false, false, true);
    if (result != 0) {
        std::fprintf(stderr, "notara-demo-content: %s loads back with result %d\n", patch.c_str(), result);
        return false;
    }
    const Instrument* instrument = engine.GetInstrument(0);
    if (instrument == nullptr || instrument->zoneCount != int32_t(spec.samples.size()) || instrument->groupCount != 1) {
        std::fprintf(stderr, "notara-demo-content: %s loads back without its zones\n", patch.c_str());
        return false;
    }
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        if (engine.GetZone(0, z) == nullptr || engine.GetZone(0, z)->sample == nullptr) {
            std::fprintf(stderr, "notara-demo-content: %s: zone %d has no sample\n", patch.c_str(), z);
            return false;
        }
    }
    const ModSlot& slot = instrument->groups[0]->modulators[0];
    EnvelopeSettings expected;
    expected.type = 0;
    expected.attack = spec.attackMs;
    expected.hold = 0.0f;
    expected.decay = 100.0f;
    expected.sustain = 1.0f;
    expected.release = spec.releaseMs;
    expected.atkCurving = 0.0f;
    if (slot.kind != ModKind::kEnvelope || slot.targetCount != 1 || slot.targets[0].target != ModTarget::kVolume ||
        !SameEnvelope(slot.Envelope, expected)) {
        std::fprintf(stderr, "notara-demo-content: %s: the amplitude envelope does not come back as written\n",
                     patch.c_str());
        return false;
    }
    return true;
}

int Run(const Options& options)
{
    std::error_code ec;
    const fs::path folder = fs::absolute(options.folder, ec).lexically_normal();
    const fs::path samples = folder / "samples";
    const fs::path patches = folder / "instruments" / options.collection;
    fs::create_directories(samples, ec);
    if (!ec)
        fs::create_directories(patches, ec);
    if (ec) {
        std::fprintf(stderr, "notara-demo-content: %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    if (os::ToWindowsPath(folder.c_str()).empty()) {
        std::fprintf(stderr, "notara-demo-content: %s lies on no mapped drive\n", folder.c_str());
        return 1;
    }

    const std::vector<DemoInstrument> instruments = notara::host::SynthesizeDemoInstruments();
    for (const DemoInstrument& instrument : instruments) {
        for (const DemoSample& sample : instrument.samples) {
            errno = 0;
            if (!WriteSample(sample, samples / sample.name)) {
                ReportUnwritten(samples / sample.name, errno);
                return 1;
            }
        }
    }

    for (size_t i = 0; i < instruments.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const fs::path patch = patches / (number + ".vpi");
        {
            // An engine of its own for each instrument: its slot 0 is what the export writes.
            auto engine = std::make_unique<SamplerEngine>();
            if (!BuildInstrument(*engine, instruments[i], samples)) {
                std::fprintf(stderr, "notara-demo-content: the instrument %s cannot be made\n",
                             instruments[i].name.c_str());
                return 1;
            }
            errno = 0;
            if (engine->ImportedSampleExport(0, LocationOf(patch), ContentPath(), 0) != 0) {
                ReportUnwritten(patch, errno);
                return 1;
            }
        }
        errno = 0;
        if (!WriteCompanion(patches / (number + ".txt"), instruments[i])) {
            ReportUnwritten(patches / (number + ".txt"), errno, "the companion text ");
            return 1;
        }
    }

    const std::vector<uint8_t> song = notara::host::BuildDemoSong();
    errno = 0;
    if (!os::ReplaceFileContents((folder / "demo.mid").string(), song.data(), song.size())) {
        ReportUnwritten(folder / "demo.mid", errno);
        return 1;
    }

    for (size_t i = 0; i < instruments.size(); ++i) {
        if (!CheckPatch(patches / (std::to_string(i + 1) + ".vpi"), instruments[i]))
            return 1;
    }

    if (!notara::host::RegisterContent("notara-demo-content", folder, options))
        return 1;
    std::printf("Demo content in %s (collection \"%s\", instruments 1-%zu)\n", folder.c_str(),
                options.collection.c_str(), instruments.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (notara::host::AnswerHelp(argc, argv, kUsage, {"--folder", "--collection", "--audio-device"}))
        return 0;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Engine blocks come from the private heap, as in the library.
    PrivateHeap::Create();
    const int result = Run(options);
    PrivateHeap::Destroy();
    return result;
}
