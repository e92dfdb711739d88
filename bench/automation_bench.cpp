// Speed of automation: the per-block tick of moving and of idle lists, a burst of controllers
// into many instruments, one Apply per class with its refresh, parameter reads per id family in
// each mode, and the Automation element's reader and writer.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/PatchBenchSetup.h"
#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "params/AutomationObjects.h"
#include "patch/ModuleElementReaders.h"
#include "tests/patch/ElementTestSupport.h"

namespace {

using notara::test::CapturingStream;
using notara::test::TestValueList;

constexpr int32_t kMidi = AutObj::kTypeMidiController;

// 32 instruments of 64 groups; instrument 0 holds 255 assignments on its first group.
struct AutomationWorkload
{
    AutomationWorkload()
    {
        engine.samplePool = &provider;
        for (int32_t slot = 0; slot < 32; ++slot) {
            Instrument* instrument = engine.multi.GetOrCreateInstrument(slot, &provider, true);
            for (int g = 0; g < 64; ++g)
                instrument->AddGroup(-1, 44100.0f, 120.0f);
            instrument->playable.store(1);
        }
        Instrument& first = *engine.multi.GetInstrument(0);
        for (int32_t m = 0; m < 255; ++m) {
            AutObj* object = first.groups[0]->automation.Add(&engine, 116, kMidi, 0, 0, m);
            object->midiCC = 1;
            object->SetDelayMs(1000.0f);
        }
        // Controller assignments in every instrument for the burst.
        for (int32_t slot = 1; slot < 32; ++slot) {
            Instrument& instrument = *engine.multi.GetInstrument(slot);
            AutObj* object = instrument.automation.Add(&engine, 116, kMidi, slot, -1, 0);
            object->midiCC = 7;
            object = instrument.groups[slot % 64]->automation.Add(&engine, 2, kMidi, slot, slot % 64, 0);
            object->midiCC = 74;
        }
    }

    patch_bench::SharedSampleProvider provider{4410};
    SamplerEngine engine;
};

AutomationWorkload& Workload()
{
    return patch_bench::PersistentWorkload<AutomationWorkload>();
}

void BM_TickMovingObjects(benchmark::State& state)
{
    AutomationWorkload& w = Workload();
    AutomationList& list = w.engine.multi.GetInstrument(0)->groups[0]->automation;
    AudioScope scope(w.engine.renderGate);
    int k = 0;
    float target = 0.0f;
    for (auto _ : state) {
        // Keep everything moving: the other end as target every 64 blocks (a 1 s delay takes
        // about 86 blocks to settle).
        if (k++ % 64 == 0) {
            target = 1.0f - target;
            for (int32_t i = 0; i < list.count; ++i)
                list.objects[i]->Curve().target = target;
            for (int32_t i = 0; i < list.count; ++i)
                list.objects[i]->Curve().moving = true;
            list.moving = 1;
        }
        list.Tick();
    }
    state.counters["objects"] = double(list.Count());
}
BENCHMARK(BM_TickMovingObjects);

void BM_TickIdleLists(benchmark::State& state)
{
    AutomationWorkload& w = Workload();
    AudioScope scope(w.engine.renderGate);
    for (auto _ : state) {
        for (int32_t slot = 1; slot < 32; ++slot)
            w.engine.multi.GetInstrument(slot)->TickAutomation();
    }
}
BENCHMARK(BM_TickIdleLists);

void BM_ControllerBurst(benchmark::State& state)
{
    AutomationWorkload& w = Workload();
    AudioScope scope(w.engine.renderGate);
    for (auto _ : state) {
        for (int cc = 0; cc < 128; ++cc) {
            for (int32_t slot = 1; slot < 32; ++slot)
                w.engine.multi.GetInstrument(slot)->OnControllerAutomation(cc % 2 ? 7 : 74, float(cc) / 127.0f);
        }
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_ControllerBurst);

// One Apply of the first id of a class, at the group level where the class acts there.
void BM_ApplyPerClass(benchmark::State& state)
{
    AutomationWorkload& w = Workload();
    const int32_t id = int32_t(state.range(0));
    AutomationList list;
    const bool instrumentOnly = id >= 72 && id <= 105;
    AutObj* object = list.Add(&w.engine, id, kMidi, 1, instrumentOnly ? -1 : 1, 0);
    if (object == nullptr) {
        state.SkipWithError("no class");
        return;
    }
    object->value = object->Curve().GetValue();
    AudioScope scope(w.engine.renderGate);
    for (auto _ : state)
        object->Apply();
}
BENCHMARK(BM_ApplyPerClass)
    ->Arg(2)->Arg(30)->Arg(40)->Arg(45)->Arg(52)->Arg(56)->Arg(59)->Arg(63)->Arg(72)->Arg(78)->Arg(86)
    ->Arg(93)->Arg(101)->Arg(109)->Arg(116)->Arg(122)->Arg(130)->Arg(135)->Arg(138)->Arg(146)->Arg(152)
    ->Arg(158);

// GetParameter of one id per family (filter, insert, send, level, modulator, modulator slot
// read) in the mode of the second argument: 1 raw, 2 normalized, 3 text.
void BM_GetParameter(benchmark::State& state)
{
    AutomationWorkload& w = Workload();
    const int32_t id = int32_t(state.range(0));
    const auto mode = ParamMode(state.range(1));
    Instrument& instrument = *w.engine.multi.GetInstrument(3);
    Group& group = *instrument.groups[0];
    group.filter.type = 3;
    group.lofi.executionOrder = 1;
    group.modulators[0].kind = ModKind::kEnvelope;
    instrument.chorus.present = 1;
    const int32_t groupIndex = id == 72 ? -1 : 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.engine.GetParameter(3, id, mode, 0, groupIndex, 0));
}
BENCHMARK(BM_GetParameter)->ArgsProduct({{2, 45, 72, 116, 123, 248}, {1, 2, 3}});

std::vector<std::pair<std::string, std::string>> ElementPairs()
{
    return {{"type", "midiController"}, {"midiCC", "74"}, {"modIdx", "3"},
            {"delayMS", "12.5"},        {"softTakeOver", "yes"}, {"targetTag", "attack"}};
}

void BM_ReadAutObj(benchmark::State& state)
{
    AutomationWorkload& w = Workload();
    const TestValueList values(ElementPairs());
    AutomationList& list = w.engine.multi.GetInstrument(2)->groups[0]->automation;
    for (auto _ : state)
        ReadAutObj(list, values.Get(), 0x50, &w.engine, 0, 2);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAutObj);

void BM_WriteXml(benchmark::State& state)
{
    AutomationWorkload& w = Workload();
    const AutomationList& list = w.engine.multi.GetInstrument(0)->groups[0]->automation;
    int64_t bytes = 0;
    for (auto _ : state) {
        CapturingStream stream;
        list.WriteXml(&stream, 2);
        bytes += int64_t(stream.text.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteXml);

} // namespace
