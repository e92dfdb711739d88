#pragma once

// Round trip of one module element through a whole program: the snippet is placed at its
// position in a minimal program (one group, one zone with a fake sample; every other element in
// the form our writer gives a record in its initial state), framed as a patch, read with
// ReadFromMemory, written with WriteProgramXml, and the element's lines are taken out of the
// written text. The written program is read and written once more, which must give the same
// text (our own output is a fixed point).
//
//   ElementRoundTrip trip;
//   auto r = trip.Run(ElementScope::Group, "ExtModulators", "<ExtModulators>\n...\n</ExtModulators>");
//   EXPECT_EQ(r.canonical, "<ExtModulators>\n  <VuRU_ExtMod ...");
//   EXPECT_TRUE(r.fixedPoint);
//   const Group& g = *trip.LoadedInstrument()->groups[0];
//
// Element texts (snippets and results) are written without the indent of their level: the
// helper indents a snippet to its place and takes the indent off the lines it extracts.

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Model.h"
#include "patch/ContainerXml.h"
#include "patch/PatchTextReader.h"
#include "platform/text/ContentPath.h"
#include "platform/memory/PrivateHeap.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/ElementTestSupport.h"

namespace notara::test {

// Where an element stands: among the program's children (before its groups) or among the
// children of its one group.
enum class ElementScope { Program, Group };

// A patch as our writer frames it: the 36-byte little-endian instrument header, then the text as
// one zlib stream.
inline std::vector<uint8_t> FramePatchText(const std::string& text, uint32_t magic = PatchTextReader::kInstrumentMagic)
{
    std::vector<uint8_t> bytes(36, 0);
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put32(0, magic);
    put32(4, 36);
    uLongf size = compressBound(text.size());
    std::vector<uint8_t> packed(size);
    EXPECT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    bytes.insert(bytes.end(), packed.begin(), packed.begin() + static_cast<long>(size));
    return bytes;
}

// An engine whose samples always load (one fake mono sample per location).
struct RoundTripEngine
{
    RoundTripEngine()
    {
        pool.fromDisk = false;
        engine.samplePool = &pool;
    }
    FakeSampleProvider pool;
    SamplerEngine engine;
};

class ElementRoundTrip
{
public:
    struct Result
    {
        int32_t readResult = -1;  // ReadFromMemory's result for the framed snippet
        std::string canonical;    // the element's lines as written after the first read
        std::string second;       // the same after reading the written program once more
        bool fixedPoint = false;  // the whole second program equals the first, byte for byte
        std::string program;      // the whole first written program
        std::string input;        // the framed program text that was read
    };

    // Engines need the private heap: the helper creates one for its lifetime unless the test
    // already holds a PrivateHeapScope (declare that one before the helper).
    ElementRoundTrip()
        : m_heap(PrivateHeap::Exists() ? nullptr : std::make_unique<PrivateHeapScope>())
    {
        BuildBaseline();
    }

    // The program text our writer gives the minimal instrument.
    const std::string& Baseline() const { return m_baseline; }

    // Places `snippet` in place of the element `tag` of `scope` (or, with insertBefore set, before
    // that element), reads, writes and extracts the element `extractTag` of `extractScope`
    // (by default `tag` in `scope`). Several elements may be given in one snippet, separated by
    // new lines; nested lines carry their own relative indent.
    Result Run(ElementScope scope, const std::string& tag, const std::string& snippet, bool insertBefore = false)
    {
        return Run(scope, tag, snippet, insertBefore, scope, tag);
    }

    Result Run(ElementScope scope, const std::string& tag, const std::string& snippet, bool insertBefore,
               ElementScope extractScope, const std::string& extractTag)
    {
        Result result;
        result.input = Place(m_baseline, scope, tag, snippet, insertBefore);
        result.readResult = Read(result.input, m_loaded);
        if (m_loaded->engine.multi.GetInstrument(0) == nullptr)
            return result;
        result.program = Write(*m_loaded);
        result.canonical = Extract(result.program, extractScope, extractTag);
        std::unique_ptr<RoundTripEngine> again;
        Read(result.program, again);
        if (again->engine.multi.GetInstrument(0) == nullptr)
            return result;
        const std::string secondProgram = Write(*again);
        result.second = Extract(secondProgram, extractScope, extractTag);
        result.fixedPoint = secondProgram == result.program;
        return result;
    }

    // Reads a whole program text (our reader, into a fresh engine); ReadFromMemory's result.
    int32_t ReadText(const std::string& text) { return Read(text, m_loaded); }

    // The instrument of the last read, or null.
    Instrument* LoadedInstrument() const
    {
        return m_loaded != nullptr ? m_loaded->engine.multi.GetInstrument(0) : nullptr;
    }
    SamplerEngine* LoadedEngine() const { return m_loaded != nullptr ? &m_loaded->engine : nullptr; }

private:
    std::unique_ptr<PrivateHeapScope> m_heap; // first: it outlives every engine below

public:
    // Message boxes shown during the reads (parse errors and notices).
    ScriptedPresenter boxes;

    // The lines of element `tag` among the children of `scope`, without their common indent;
    // empty when the element is not there.
    static std::string Extract(const std::string& program, ElementScope scope, const std::string& tag)
    {
        const std::vector<std::string> lines = SplitLines(program);
        size_t begin = 0;
        size_t end = 0;
        if (!Find(lines, scope, tag, begin, end))
            return std::string();
        const size_t indent = IndentOf(lines[begin]);
        std::string text;
        for (size_t i = begin; i < end; ++i) {
            text += lines[i].substr(std::min(indent, IndentOf(lines[i])));
            text += '\n';
        }
        return text;
    }

    // Writes the program of slot 0 of an engine.
    static std::string Write(RoundTripEngine& t)
    {
        CapturingStream stream;
        WriteXmlDeclaration(&stream);
        WriteProgramXml(&stream, t.engine.multi, 0, 0, 0, ContentPath(), 120.0f, -1);
        return stream.text;
    }

private:
    static constexpr size_t kIndent = 2;

    void BuildBaseline()
    {
        RoundTripEngine source;
        Instrument* instrument = source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
        instrument->name = "Element";
        instrument->AddGroup(-1, 44100.0f, 120.0f);
        Zone* zone = instrument->AddZone(0);
        ContentPath location;
        location.SetFromText(HeapString("C:/Samples/element.wav"), kSlashSyntax);
        bool loaded = false;
        zone->sample = source.pool.Acquire(location, false, 0, 0, &loaded, true);
        m_baseline = Write(source);
    }

    static int32_t Read(const std::string& text, std::unique_ptr<RoundTripEngine>& into)
    {
        into = std::make_unique<RoundTripEngine>();
        const std::vector<uint8_t> bytes = FramePatchText(text);
        PatchTextReader reader(&into->engine);
        return reader.ReadFromMemory(bytes.data(), static_cast<int64_t>(bytes.size()), 0, true);
    }

    static std::vector<std::string> SplitLines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static size_t IndentOf(const std::string& line)
    {
        const size_t at = line.find_first_not_of(' ');
        return at == std::string::npos ? line.size() : at;
    }

    static bool StartsTag(const std::string& line, size_t indent, const std::string& tag)
    {
        if (IndentOf(line) != indent || line.compare(indent, tag.size() + 1, "<" + tag) != 0)
            return false;
        const char next = line.size() > indent + tag.size() + 1 ? line[indent + tag.size() + 1] : '\0';
        return next == ' ' || next == '>' || next == '/';
    }

    // Lines [begin, end) of the element; false when it is not there.
    static bool Find(const std::vector<std::string>& lines, ElementScope scope, const std::string& tag, size_t& begin,
                     size_t& end)
    {
        // Program children stand at level 1 up to <Groups>; group children at level 3 inside the
        // first <VuRU_Group>.
        size_t from = 0;
        size_t to = lines.size();
        size_t indent = kIndent;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (scope == ElementScope::Program && StartsTag(lines[i], kIndent, "Groups")) {
                to = i;
                break;
            }
            if (scope == ElementScope::Group && StartsTag(lines[i], 2 * kIndent, "VuRU_Group")) {
                from = i + 1;
                indent = 3 * kIndent;
                for (size_t j = from; j < lines.size(); ++j) {
                    if (lines[j].find("</VuRU_Group>") != std::string::npos) {
                        to = j;
                        break;
                    }
                }
                break;
            }
        }
        for (size_t i = from; i < to; ++i) {
            if (!StartsTag(lines[i], indent, tag))
                continue;
            begin = i;
            if (lines[i].size() >= 2 && lines[i].compare(lines[i].size() - 2, 2, "/>") == 0) {
                end = i + 1;
                return true;
            }
            const std::string close = std::string(indent, ' ') + "</" + tag + ">";
            for (size_t j = i + 1; j < to; ++j) {
                if (lines[j] == close) {
                    end = j + 1;
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    static std::string Place(const std::string& program, ElementScope scope, const std::string& tag,
                             const std::string& snippet, bool insertBefore)
    {
        std::vector<std::string> lines = SplitLines(program);
        size_t begin = 0;
        size_t end = 0;
        const bool found = Find(lines, scope, tag, begin, end);
        EXPECT_TRUE(found) << "no element " << tag << " in the baseline";
        if (!found)
            return program;
        const std::string pad(IndentOf(lines[begin]), ' ');
        std::vector<std::string> placed;
        for (const std::string& line : SplitLines(snippet))
            placed.push_back(pad + line);
        if (insertBefore)
            end = begin;
        lines.erase(lines.begin() + static_cast<long>(begin), lines.begin() + static_cast<long>(end));
        lines.insert(lines.begin() + static_cast<long>(begin), placed.begin(), placed.end());
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    std::string m_baseline;
    std::unique_ptr<RoundTripEngine> m_loaded;
};

} // namespace notara::test
