// Speed of reading patch texts. The text is a generated multi of 32 programs with 128 zones
// each (about 5 MB of XML), written in the form of the patch writers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/PatchBenchSetup.h"
#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "patch/PatchBuilder.h"
#include "patch/PatchTextReader.h"
#include "platform/files/CompressedMemoryStream.h"
#include "platform/memory/PrivateHeap.h"
#include "samples/SampleData.h"

namespace {

void AppendValue(std::string& text, int depth, const char* name, const std::string& value)
{
    text.append(static_cast<std::size_t>(depth) * 2, ' ');
    text += "<V name=\"";
    text += name;
    text += "\" value=\"";
    text += value;
    text += "\"/>\n";
}

std::string MultiText(int programs, int zonesPerProgram)
{
    static const char* const kZoneValues[] = {
        "lowKey", "highKey", "lowVelocity", "highVelocity", "rootKey", "fineTune", "coarseTune", "gain",
        "pan", "keyTracking", "sampleStart", "sampleEnd", "sampleStartModRange", "fadeLowKey",
        "fadeHighKey", "fadeLowVelocity", "fadeHighVelocity", "releaseTrigger", "reverse", "mute",
    };
    std::string text = "<?xml version=\"1.0\"?>\n<VuRU_Bank name=\"Benchmark &amp; multi\" version=\"0.80\">\n";
    text += "  <Parameters>\n";
    AppendValue(text, 2, "numOutStereo", "8");
    text += "  </Parameters>\n";
    for (int p = 0; p < programs; ++p) {
        text += "  <VuRU_Program index=\"" + std::to_string(p) + "\" name=\"Program " + std::to_string(p) +
                "\" version=\"0.80\">\n    <Parameters>\n";
        AppendValue(text, 3, "volume", "0.70794577407836914062500");
        AppendValue(text, 3, "midiChannel", std::to_string(p % 16));
        text += "    </Parameters>\n    <Polyphony>\n      <VoiceGroup index=\"0\" version=\"0.60\">\n";
        AppendValue(text, 4, "maxNumVoices", "256");
        AppendValue(text, 4, "mode", "kill_any");
        text += "      </VoiceGroup>\n    </Polyphony>\n";
        for (const char* fx : {"FXDelay", "FXChorus", "FXFlanger", "FXPhaser", "FXReverb"})
            text += std::string("    <") + fx + " version=\"0.50\"/>\n";
        text += "    <Groups/>\n    <Zones>\n";
        for (int z = 0; z < zonesPerProgram; ++z) {
            text += "      <VuRU_Zone index=\"" + std::to_string(z) + "\" groupIdx=\"0\" version=\"0.80\">\n"
                    "        <Parameters>\n";
            for (const char* name : kZoneValues)
                AppendValue(text, 5, name, std::to_string(z * 7 % 128) + ".25");
            text += "        </Parameters>\n        <Loops>\n"
                    "          <Loop index=\"0\" version=\"0.60\">\n";
            AppendValue(text, 6, "mode", "1");
            AppendValue(text, 6, "start", "1000");
            AppendValue(text, 6, "end", "48000");
            AppendValue(text, 6, "crossfade", "100");
            text += "          </Loop>\n        </Loops>\n        <Sample>\n";
            AppendValue(text, 5, "location",
                        "@C:\\Samples\\Benchmark\\Program " + std::to_string(p) + "\\Zone&#233; " + std::to_string(z) + ".wav");
            text += "        </Sample>\n      </VuRU_Zone>\n";
        }
        text += "    </Zones>\n  </VuRU_Program>\n";
    }
    return text + "</VuRU_Bank>\n";
}

const std::string& BenchText()
{
    static const std::string text = MultiText(32, 128);
    return text;
}

// Serves a text from memory and builds nothing; lists are freed as a builder must.
class NullBuilder : public PatchBuilder
{
public:
    explicit NullBuilder(const std::string& text) : m_text(text) {}

    void BeginBankElement() override {}
    void EndBankElement() override {}
    void BeginProgramElement() override {}
    void FinishLoadedInstrument() override {}
    void BeginGroupElement() override {}
    void EndGroupElement() override {}
    void BeginZoneElement() override {}
    void EndZoneElement() override {}
    void BeginPreset() override {}
    void EndPreset() override {}
    void BeginKit(int) override {}
    void BeginKitSlot(NameValueList* list) override { DeleteNameValueList(list); }
    void AddKitSample() override {}
    void EndKitSlot() override {}
    void EndKit() override {}
    void SetElementParameter(int, int, NameValueList* list) override { DeleteNameValueList(list); }
    std::size_t ReadPatchInput(char* buffer, std::size_t capacity) override
    {
        const std::size_t count = std::min(capacity, m_text.size() - m_position);
        std::memcpy(buffer, m_text.data() + m_position, count);
        m_position += count;
        return count;
    }
    void UpdateLoadProgress() override {}
    void OnParseError(const char*) override { ++errors; }

    int errors = 0;

private:
    const std::string& m_text;
    std::size_t m_position = 0;
};

// Scanner alone: tokens/s and MB/s.
void BM_PatchScanner(benchmark::State& state)
{
    const std::string& text = BenchText();
    int64_t tokens = 0;
    for (auto _ : state) {
        NullBuilder builder(text);
        PatchReadContext context;
        while (PatchScanner(builder, context) != 0)
            ++tokens;
        benchmark::DoNotOptimize(context.lineNumber);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatchScanner)->Unit(benchmark::kMillisecond);

// Scanner and parser with a builder that builds nothing: what the grammar adds to the scan.
void BM_PatchParser(benchmark::State& state)
{
    const std::string& text = BenchText();
    for (auto _ : state) {
        NullBuilder builder(text);
        PatchReadContext context;
        const int result = RunPatchParser(builder, context);
        if (result != 0 || builder.errors != 0)
            state.SkipWithError("the benchmark text does not parse");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PatchParser)->Unit(benchmark::kMillisecond);

} // namespace

// ---- Whole patches: reading a state chunk and saving one ----

namespace {


// 32 programs of 128 zones in 4 groups, every zone with two loops: about 5 MB of XML.
struct GeneratedMulti
{
    GeneratedMulti()
    {
        engine.samplePool = &provider;
        engine.patchClock = [] { return uint32_t{0}; };
        for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
            Instrument* instrument = engine.multi.GetOrCreateInstrument(slot, &provider);
            instrument->name = HeapString(("Program " + std::to_string(slot)).c_str());
            for (int g = 0; g < 4; ++g)
                instrument->AddGroup(-1, 44100.0f, 120.0f)->sendLevels.reverb = 0.5f;
            for (int z = 0; z < 128; ++z) {
                Zone* zone = instrument->AddZone(z % 4);
                const std::string text = "C:\\Samples\\Library " + std::to_string(slot) +
                                         "\\zone " + std::to_string(z) + ".wav";
                ContentPath location;
                location.SetFromText(HeapString(text.c_str()), kWindowsSyntax);
                LoadZoneSample(*zone, location, ContentPath(), &provider, false, 0, nullptr, true,
                               false, 0, true);
                zone->lowKey = static_cast<uint8_t>(z);
                zone->highKey = static_cast<uint8_t>(z);
                zone->loops[0] = LoopRecord{100, 20000, 0, 0, 3, 0, 1.0f, 50};
                zone->loops[1] = LoopRecord{22000, 10000, 2, 1, 4, 0, 1.0f, 0};
            }
        }
        uint8_t* bytes = nullptr;
        const int32_t size = engine.SaveStateChunk(-1, &bytes);
        chunk.assign(bytes, bytes + size);
    }

    patch_bench::SharedSampleProvider provider{44100};
    SamplerEngine engine;
    std::vector<uint8_t> chunk;
};

GeneratedMulti& Generated()
{
    return patch_bench::PersistentWorkload<GeneratedMulti>();
}

void BM_ReadFromMemory(benchmark::State& state)
{
    GeneratedMulti& generated = Generated();
    SamplerEngine target;
    target.samplePool = &generated.provider;
    for (auto _ : state) {
        target.multi.Clear();
        PatchTextReader reader(&target);
        const int32_t result = reader.ReadFromMemory(
            generated.chunk.data(), static_cast<int64_t>(generated.chunk.size()), -1, false);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(generated.chunk.size()));
}
BENCHMARK(BM_ReadFromMemory)->Unit(benchmark::kMillisecond);

// The stream's line count, which inflates the whole text once more: what a text too long for the
// reader to hold costs before its parse (a held text is inflated once and counted as it is read).
void BM_InflateAndCountLines(benchmark::State& state)
{
    GeneratedMulti& generated = Generated();
    for (auto _ : state) {
        CompressedMemoryStream stream;
        stream.OpenMemory(generated.chunk.data(), static_cast<uint32_t>(generated.chunk.size()), false);
        benchmark::DoNotOptimize(stream.CountLines(36, 0));
        stream.Close();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(generated.chunk.size()));
}
BENCHMARK(BM_InflateAndCountLines)->Unit(benchmark::kMillisecond);

void BM_SaveStateChunk(benchmark::State& state)
{
    GeneratedMulti& generated = Generated();
    int64_t bytes = 0;
    for (auto _ : state) {
        uint8_t* data = nullptr;
        bytes += generated.engine.SaveStateChunk(-1, &data);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SaveStateChunk)->Unit(benchmark::kMillisecond);

} // namespace
