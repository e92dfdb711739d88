// Speed of reading patch texts. The text is a generated multi of 32 programs with 128 zones
// each (about 5 MB of XML), written in the form of the patch writers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "patch/PatchBuilder.h"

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

// ---- Reader and save benchmarks follow below this line. ----
