// An instrument patch whose group carries a modulator element of every kind and shape, routing
// elements of every source with transfer tables, and automation objects at both levels, some of
// them hostile: the XML is checked by xmllint, framed with python3's zlib, loaded and played.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <zlib.h>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "tests/common/MappedTempDir.h"
#include "tests/engine/EngineTestBench.h"

namespace notara::test {
namespace {

constexpr ZoneSpec kLoopingDc{InMemorySamples::kDc, 0, 127, 1, 127, true};

std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

std::string Inflate(const std::string& compressed)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    std::string out;
    char buffer[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

// The assignment lines of one modulator element.
std::string Targets(std::initializer_list<const char*> targets, const char* modIdx = "-1")
{
    std::string lines;
    int i = 0;
    for (const char* target : targets) {
        const std::string n = std::to_string(i++);
        lines += V("target_" + n, target) + V("intensity_" + n, i % 2 ? "0.75" : "-2") +
                 V("targetModIdx_" + n, modIdx) + V("slotIdx_" + n, n);
    }
    return lines + V("bypass", "no");
}

std::string IntMod(int index, const std::string& targets, const std::string& kindElement)
{
    return "<VuRU_IntMod index=\"" + std::to_string(index) + "\" version=\"0.80\">\n" + targets +
           V("frequency", "2.5") + V("pulseWidth", "0.3") + V("retrigger", index % 2 ? "yes" : "no") +
           kindElement + "</VuRU_IntMod>\n";
}

std::string Kind(const char* element, const char* type, const std::string& values)
{
    return std::string("<") + element + " type=\"" + type + "\" version=\"0.61\">\n" + values + "</" +
           element + ">\n";
}

std::string IntModulators()
{
    const std::string ahdsr = V("attack", "5") + V("hold", "0") + V("decay", "200") + V("sustain", "0.5") +
                              V("release", "100") + V("atkCurving", "0.5") + V("noteOffLessMode", "no");
    std::string ev8 = V("releaseEnd", "1000") + V("loopStart", "40") + V("loopEnd", "-3");
    for (int i = 0; i < 33; ++i)
        ev8 += V("time" + std::to_string(i), "nan") + V("level" + std::to_string(i), "1e300") +
               V("slope" + std::to_string(i), "-7");
    std::string steps = V("numSteps", "1000") + V("singleTrigger", "yes");
    for (int i = 0; i < 32; ++i)
        steps += V("step_" + std::to_string(i), i % 2 ? "inf" : "0.5");
    std::string body;
    int slot = 0;
    for (const char* shape : {"sine", "rectangle", "triangle", "sawtooth", "random", "multi"}) {
        const std::string lfo = V("rate", slot % 2 ? "0" : "-1") + V("delay", "nan") + V("levelSine", "0.5");
        body += IntMod(slot++, Targets({"pitch", "pan"}), Kind("LFO", shape, lfo));
    }
    body += IntMod(slot++, Targets({"volume"}), Kind("Envelope", "ahdsr", ahdsr));
    body += IntMod(slot++, Targets({"loopStart", "ahdsr_attack", "intensity"}, "6"),
                   Kind("Envelope", "dbd", V("decay1", "-5") + V("break", "2") + V("decay2", "1e9")));
    body += IntMod(slot++, Targets({"loopLength"}), Kind("Envelope", "ev8", ev8));
    body += IntMod(slot++, Targets({"arp32step_v1", "pitch"}, "255"), Kind("Arpegg", "_32step", steps));
    body += IntMod(slot++, Targets({"filterCutoff"}),
                   Kind("EnvFollow", "typeA", V("attack", "-1") + V("decay", "0") + V("adaptionSpeed", "9")));
    body += IntMod(slot++, Targets({"pulseWidth"}, "1"), Kind("EnvFollow", "typeB", V("gain", "nan")));
    body += IntMod(slot++, Targets({"pitch"}), Kind("Glide", "time", V("coef", "-20")));
    body += IntMod(slot++, Targets({"frequency"}, "0"), Kind("XSync", "x", V("modIdx", "99")));
    // Indices outside the 16 slots must touch nothing.
    body += IntMod(16, Targets({"volume"}), Kind("Envelope", "ahdsr", ahdsr));
    body += IntMod(-1, Targets({"volume"}), Kind("Glide", "speed", V("coef", "10")));
    return "<IntModulators>\n" + body + "</IntModulators>\n";
}

std::string ExtModulators()
{
    std::string body;
    int index = 0;
    for (const char* source : {"pitchBend", "polyAfterTouch", "monoAfterTouch", "midiCC", "keyPos",
                               "velocity", "releaseVelocity", "rlsTrigCounter", "bogus"}) {
        std::string table = "<ModTable version=\"0.0\">\n";
        for (int p : {0, 5, 64, 127, 200, -4})
            table += V("t" + std::to_string(p), p == 64 ? "nan" : "0.25");
        table += "</ModTable>\n";
        body += "<VuRU_ExtMod index=\"" + std::to_string(index) + "\" version=\"0.80\">\n" +
                Targets({"volume", "ahdsr_decay", "sendLevelReverb"}, index % 2 ? "6" : "255") +
                V("source", source) + V("ccNumber", "130") + V("ccIndex", "0") + V("delay", "-50") +
                table + "</VuRU_ExtMod>\n";
        ++index;
    }
    body += "<VuRU_ExtMod index=\"1000\" version=\"0.80\">\n" + Targets({"pan"}) + V("source", "velocity") +
            "</VuRU_ExtMod>\n";
    return "<ExtModulators>\n" + body + "</ExtModulators>\n";
}

std::string Automation()
{
    std::string objects;
    for (const char* modIdx : {"0", "15", "99", "-7"})
        objects += "<AutObj version=\"0.50\">\n" + V("type", "midiController") + V("midiCC", "7") +
                   V("modIdx", modIdx) + V("delayMS", "-100") + V("softTakeOver", "yes") +
                   V("targetTag", "volume") + "</AutObj>\n";
    return "<Automation>\n" + objects + "</Automation>\n";
}

// Inserts `text` after the first `mark` at or after `from`; false when the mark is missing.
bool InsertAfter(std::string& xml, const std::string& mark, size_t from, const std::string& text)
{
    const size_t at = xml.find(mark, from);
    if (at == std::string::npos)
        return false;
    xml.insert(at + mark.size(), "\n" + text);
    return true;
}

// Replaces the group's (empty or full) element `name` by `text`.
bool ReplaceElement(std::string& xml, const std::string& name, const std::string& text)
{
    size_t begin = xml.find("<" + name + "/>");
    size_t end = begin == std::string::npos ? std::string::npos : begin + name.size() + 3;
    if (begin == std::string::npos) {
        begin = xml.find("<" + name + ">");
        end = xml.find("</" + name + ">");
        if (begin == std::string::npos || end == std::string::npos)
            return false;
        end += name.size() + 3;
    }
    xml.replace(begin, end - begin, text);
    return true;
}

TEST(ModulationIntegrationPatchTest, ModulatorRoutingAndAutomationElementsLoadAndPlay)
{
    if (!HaveTool("xmllint") || !HaveTool("python3"))
        GTEST_SKIP() << "xmllint or python3 is not installed";
    MappedTempDir dir;
    std::string header;
    std::string xml;
    {
        EngineTestBench source;
        ASSERT_NE(source.Build(0, {kLoopingDc}), nullptr);
        uint8_t* bytes = nullptr;
        const int32_t size = source.engine->SaveStateChunk(0, &bytes);
        ASSERT_GT(size, 36);
        const std::string chunk(reinterpret_cast<const char*>(bytes), size_t(size));
        header = chunk.substr(0, 36);
        xml = Inflate(chunk.substr(36));
    }
    ASSERT_FALSE(xml.empty());
    const size_t group = xml.find("<VuRU_Group");
    ASSERT_NE(group, std::string::npos);
    ASSERT_TRUE(InsertAfter(xml, "</Parameters>", 0, Automation()));
    ASSERT_TRUE(InsertAfter(xml, "</Parameters>", xml.find("<VuRU_Group"), Automation()));
    ASSERT_TRUE(ReplaceElement(xml, "IntModulators", IntModulators()));
    ASSERT_TRUE(ReplaceElement(xml, "ExtModulators", ExtModulators()));
    dir.Put("fixture.xml", xml);
    dir.Put("header.bin", header);

    int status = -1;
    const std::string lint = RunShell("xmllint --noout " + dir.File("fixture.xml") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << lint;
    const std::string frame =
        RunShell(Python3() + " -c \"import sys,zlib; h=open(sys.argv[1],'rb').read(); "
                             "x=open(sys.argv[2],'rb').read(); open(sys.argv[3],'wb').write(h+zlib.compress(x))\" " +
                     dir.File("header.bin") + " " + dir.File("fixture.xml") + " " + dir.File("fixture.vpi") +
                     " 2>&1",
                 &status);
    ASSERT_EQ(status, 0) << frame;

    EngineTestBench bench;
    bench.engine->Init();
    ASSERT_EQ(bench.engine->LoadPatch(0, dir.ContentPathOf("fixture.vpi"), false, false, true, false), 0);
    Instrument* instrument = bench.engine->multi.GetInstrument(0);
    ASSERT_NE(instrument, nullptr);
    ASSERT_EQ(instrument->groupCount, 1);
    const Group& loaded = *instrument->groups[0];
    for (const ModSlot& slot : loaded.modulators) {
        EXPECT_GE(slot.targetCount, 0);
        EXPECT_LE(slot.targetCount, ModAssignmentList::kMaxTargets);
    }

    bool sounded = false;
    for (uint8_t key : {uint8_t(60), uint8_t(0), uint8_t(127)}) {
        ASSERT_GE(bench.Play(key, 100), 0);
        bench.engine->HandleMidiEvent(0xE0, 0, 100, 0, 1);
        bench.engine->HandleMidiEvent(0xB0, 7, 100, 0, 1);
        bench.engine->HandleMidiEvent(0, 0, 0, 0, 1);
        for (int b = 0; b < 4; ++b) {
            bench.Render();
            for (float v : bench.channels[0]) {
                ASSERT_TRUE(std::isfinite(v));
                sounded = sounded || v != 0.0f;
            }
        }
        bench.engine->NoteOff(1, key, 10, 0, -1, -1, -1);
        bench.Render();
    }
    EXPECT_TRUE(sounded);
}

} // namespace
} // namespace notara::test
