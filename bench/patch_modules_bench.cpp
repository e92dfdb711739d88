// Speed of the module elements of patch files. The workload is one instrument of 64 groups; each
// group has 16 modulator slots of mixed kinds (every fourth an ev8 envelope of 32 stages), 32
// routing entries with 128-point tables, every insert and a filter; the instrument has every send
// and insert. It is built with the model and written with our own writers, so it measures
// whichever element readers and writers the library has.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/PatchBenchSetup.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "patch/ContainerXml.h"
#include "patch/ExtModElements.h"
#include "patch/FilterElements.h"
#include "patch/GroupPlaybackElements.h"
#include "patch/IntModXml.h"
#include "patch/ModuleElementReaders.h"
#include "patch/PatchTextReader.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "tests/patch/ElementTestSupport.h"

namespace {

using notara::test::CapturingStream;
using notara::test::TestValueList;

constexpr int kGroups = 64;


void FillSlot(ModSlot& slot, int g, int i)
{
    slot.kind = 1 + (i % 5); // LFO, Envelope, Arpegg, EnvFollow, Glide
    slot.targetCount = 2;
    slot.targets[0] = ModAssignment{ModTarget::kVolume, -1, 0.5f, -1};
    slot.targets[1] = ModAssignment{ModTarget::kPitch, -1, -0.25f, -1};
    slot.frequency = 0.5f + 0.01f * static_cast<float>(i + g);
    switch (slot.kind) {
    case ModKind::kLfo:
        slot.LFO.type = i % 6;
        slot.LFO.delay = 12.5f;
        break;
    case ModKind::kEnvelope:
        slot.Envelope.type = i % 4 == 1 ? 1 : (i % 3);
        if (slot.Envelope.type == 1) {
            slot.Envelope.releaseEnd = 31;
            slot.Envelope.loopStart = 4;
            slot.Envelope.loopEnd = 20;
            for (int k = 0; k < EnvelopeSettings::kPoints; ++k) {
                slot.Envelope.level[k] = static_cast<float>(k % 7) / 7.0f;
                slot.Envelope.time[k] = 10.0f * static_cast<float>(k + 1);
                slot.Envelope.slope[k] = 0.1f * static_cast<float>(k % 5);
            }
        }
        break;
    case ModKind::kArpegg:
        slot.Arpegg.numSteps = 32;
        for (int k = 0; k < ArpeggSettings::kSteps; ++k)
            slot.Arpegg.steps[k] = static_cast<float>(k % 12) / 12.0f;
        break;
    case ModKind::kEnvFollow:
        slot.EnvFollow.type = i % 2;
        break;
    default:
        slot.Glide.type = i % 2;
        break;
    }
}

void FillRouting(RoutingEntry& entry, int j)
{
    entry.active = 1;
    entry.source = static_cast<uint8_t>(1 + j % 8);
    entry.ccNumber = static_cast<uint8_t>(j);
    entry.targetCount = 1;
    entry.targets[0] = ModAssignment{j % 2 == 0 ? ModTarget::kVolume : ModTarget::kFilterCutoff, -1, 0.75f, -1};
    entry.hasTable = 1;
    entry.tableBuilt = 1;
    for (int k = 0; k < RoutingEntry::kTableSize; ++k)
        entry.table[k] = static_cast<float>((k * (j + 3)) % 128) / 128.0f;
    for (uint32_t& bits : entry.tableMask)
        bits = 0xFFFFFFFFu;
}

void FillInserts(InsertSettingsHead* const (&inserts)[6], float outLevel)
{
    int order = 1;
    for (InsertSettingsHead* head : inserts) {
        head->executionOrder = order++;
        head->outLevel = outLevel;
    }
}

struct ModulesWorkload
{
    ModulesWorkload()
    {
        engine.samplePool = &provider;
        engine.patchClock = [] { return uint32_t{0}; };
        Instrument* instrument = engine.multi.GetOrCreateInstrument(0, &provider);
        instrument->name = "Modules";
        instrument->delay.present = 1;
        instrument->chorus.present = 1;
        instrument->flanger.present = 1;
        instrument->phaser.present = 1;
        instrument->reverb.present = 1;
        FillInserts({&instrument->compressor, &instrument->inverter, &instrument->lofi, &instrument->shaper,
                     &instrument->stereo, &instrument->distortion},
                    0.9f);
        instrument->fxFilter.executionOrder = 7;
        for (int g = 0; g < kGroups; ++g) {
            Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
            FillInserts({&group->compressor, &group->inverter, &group->lofi, &group->shaper, &group->stereo,
                         &group->distortion},
                        0.8f);
            group->filter.type = 1 + g % 18;
            group->filter.executionOrder = 7;
            group->playPosOffset.offset = 0.125f;
            group->loopOffset.offsetLoopLength = -0.25f;
            group->startCriteria[0].mode = StartCriteria::kOnKey;
            group->startCriteria[1].mode = StartCriteria::kCycleRoundRobin;
            for (int i = 0; i < Group::kModulators; ++i)
                FillSlot(group->modulators[i], g, i);
            for (int j = 0; j < Group::kRoutings; ++j)
                FillRouting(group->routings[j], j);
            Zone* zone = instrument->AddZone(g);
            ContentPath location;
            location.SetFromText(HeapString(("C:\\Samples\\Modules\\g" + std::to_string(g) + ".wav").c_str()),
                                 kWindowsSyntax);
            LoadZoneSample(*zone, location, ContentPath(), &provider, false, 0, nullptr, true, false, 0, true);
        }
        uint8_t* bytes = nullptr;
        const int32_t size = engine.SaveStateChunk(0, &bytes);
        chunk.assign(bytes, bytes + size);

        CapturingStream stream;
        WriteProgramXml(&stream, engine.multi, 0, 0, 0, ContentPath(), 120.0f, -1);
        text = std::move(stream.text);
        for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
            // Elements other than value lines and closing tags.
            if (text.compare(at, 2, "<V") != 0 && text.compare(at, 2, "</") != 0)
                ++elements;
        }
    }

    Instrument& Source() { return *engine.multi.GetInstrument(0); }

    patch_bench::SharedSampleProvider provider{4410};
    SamplerEngine engine;
    std::vector<uint8_t> chunk;
    std::string text;
    int64_t elements = 0;
};

ModulesWorkload& Workload()
{
    return patch_bench::PersistentWorkload<ModulesWorkload>();
}

void BM_ModulesReadFromMemory(benchmark::State& state)
{
    ModulesWorkload& workload = Workload();
    SamplerEngine target;
    target.samplePool = &workload.provider;
    for (auto _ : state) {
        target.multi.Clear();
        PatchTextReader reader(&target);
        const int32_t result =
            reader.ReadFromMemory(workload.chunk.data(), static_cast<int64_t>(workload.chunk.size()), 0, false);
        if (result != 0)
            state.SkipWithError("the workload does not load");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(workload.text.size()));
    state.counters["elements"] =
        benchmark::Counter(static_cast<double>(workload.elements), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ModulesReadFromMemory)->Unit(benchmark::kMillisecond);

// One element's values as the parser hands them over: the V lines of the element (a kind element's
// lines joined to its modulator's, a ModTable's kept apart).
std::vector<std::pair<std::string, std::string>> Pairs(const CapturingStream& stream, bool insideTable)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    bool inTable = false;
    std::vector<std::string> lines;
    for (const std::string& line : stream.Lines()) {
        if (line.find("<ModTable") != std::string::npos)
            inTable = true;
        if (inTable == insideTable)
            lines.push_back(line);
        if (line.find("</ModTable>") != std::string::npos)
            inTable = false;
    }
    return notara::test::ValueLinePairs(lines);
}

// The kind element's tag and its type attribute.
void KindOf(const CapturingStream& stream, HeapString& name, HeapString& type)
{
    for (const std::string& line : stream.Lines()) {
        const size_t open = line.find('<');
        // "<V" also passes over the VuRU_IntMod tag itself.
        if (open == std::string::npos || line.compare(open, 2, "<V") == 0 || line.compare(open, 2, "</") == 0)
            continue;
        const size_t end = line.find(' ', open);
        name = HeapString(line.substr(open + 1, end - open - 1).c_str());
        const size_t at = line.find("type=\"");
        if (at != std::string::npos) {
            const size_t close = line.find('"', at + 6);
            type = HeapString(line.substr(at + 6, close - at - 6).c_str());
        }
        return;
    }
}

struct ReaderLists
{
    ReaderLists()
    {
        const Group& group = *Workload().Source().groups[0];
        for (int i = 0; i < Group::kModulators; ++i) {
            CapturingStream stream;
            if (WriteIntModXml(group.modulators[i], &stream, i, 0) == 0)
                continue;
            auto& entry = intMods.emplace_back();
            KindOf(stream, entry.kindName, entry.kindType);
            entry.list = std::make_unique<TestValueList>(Pairs(stream, false));
        }
        for (int j = 0; j < Group::kRoutings; ++j) {
            CapturingStream stream;
            if (WriteExtModXml(group.routings[j], &stream, j, 0) == 0)
                continue;
            extMods.push_back(std::make_unique<TestValueList>(Pairs(stream, false)));
            tables.push_back(std::make_unique<TestValueList>(Pairs(stream, true)));
        }
        for (int g = 0; g < 18; ++g) {
            const Group& other = *Workload().Source().groups[g];
            CapturingStream stream;
            WriteFilterXml(other.filter, &stream, 0, true);
            filters.push_back(std::make_unique<TestValueList>(Pairs(stream, false)));
        }
        CapturingStream grain;
        GrainSettings tempo;
        tempo.type = PlaybackMode::kTempoGrain;
        WriteGrainXml(tempo, &grain, 0);
        grainList = std::make_unique<TestValueList>(Pairs(grain, false));
        CapturingStream start;
        WriteStartCriteriaXml(group.startCriteria[0], &start, 0, 0);
        startList = std::make_unique<TestValueList>(Pairs(start, false));
    }

    struct IntMod
    {
        HeapString kindName;
        HeapString kindType;
        std::unique_ptr<TestValueList> list;
    };
    std::vector<IntMod> intMods;
    std::vector<std::unique_ptr<TestValueList>> extMods;
    std::vector<std::unique_ptr<TestValueList>> tables;
    std::vector<std::unique_ptr<TestValueList>> filters;
    std::unique_ptr<TestValueList> grainList;
    std::unique_ptr<TestValueList> startList;
};

// The element readers alone on lists built once: what storing the values costs without the
// scanner, parser and completion.
void BM_ModuleElementReaders(benchmark::State& state)
{
    static ReaderLists lists;
    int64_t elements = 0;
    int64_t recognised = 0;
    ModSlot slot;
    RoutingEntry entry;
    FilterSettings filter;
    GrainSettings grain;
    StartCriteria criteria;
    for (auto _ : state) {
        for (const auto& intMod : lists.intMods) {
            recognised += ReadIntModValues(slot, intMod.list->Get(), intMod.kindName, intMod.kindType, 0x50, 0x60);
            ++elements;
        }
        for (size_t j = 0; j < lists.extMods.size(); ++j) {
            recognised += ReadExtModValues(entry, lists.extMods[j]->Get(), 0x80);
            recognised += ReadModTableValues(entry, lists.tables[j]->Get());
            elements += 2;
        }
        for (const auto& list : lists.filters) {
            recognised += ReadFilterValues(filter, list->Get(), 0x70, true);
            ++elements;
        }
        recognised += ReadGrainValues(grain, lists.grainList->Get(), 0x70, 44100.0f);
        recognised += ReadStartCriteriaValues(criteria, lists.startList->Get(), 0x70);
        elements += 2;
        benchmark::DoNotOptimize(slot);
        benchmark::DoNotOptimize(entry);
    }
    state.counters["elements"] = benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
    state.counters["values"] = benchmark::Counter(static_cast<double>(recognised), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModuleElementReaders);

// The program writer over the whole workload, into memory.
void BM_ModulesWriteProgram(benchmark::State& state)
{
    ModulesWorkload& workload = Workload();
    int64_t bytes = 0;
    for (auto _ : state) {
        CapturingStream stream;
        stream.text.reserve(workload.text.size());
        WriteProgramXml(&stream, workload.engine.multi, 0, 0, 0, ContentPath(), 120.0f, -1);
        bytes += static_cast<int64_t>(stream.text.size());
        benchmark::DoNotOptimize(stream.text.data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ModulesWriteProgram)->Unit(benchmark::kMillisecond);

} // namespace
