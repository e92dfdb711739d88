#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "patch/PatchBuilder.h"

// A builder that serves a text from memory and records every call the parser makes, with the
// strings each call takes from the string stack, as a real builder would take them.
//
// Records read like "Apply 2 24 {0,0.60} [x=1]": kind, code, the popped strings in push order,
// the list ("none" for a null list). " +N" follows when N strings stay below.
class RecordingPatchBuilder : public PatchBuilder
{
public:
    explicit RecordingPatchBuilder(std::string text, std::size_t chunkLimit = 1 << 30)
        : m_text(std::move(text)), m_chunkLimit(chunkLimit)
    {
    }

    PatchReadContext context;
    std::vector<std::string> calls;
    std::vector<std::string> errors; // "line N: message"
    int progressCalls = 0;
    std::size_t largestRequest = 0;
    bool inputEnded = false;

    int Parse() { return RunPatchParser(*this, context); }

    void BeginBankElement() override { Record("BeginBank", 2); }
    void EndBankElement() override { calls.push_back("EndBank"); }
    void BeginProgramElement() override { Record("BeginProgram", 3); }
    void FinishLoadedInstrument() override { calls.push_back("FinishProgram"); }
    void BeginGroupElement() override { Record("BeginGroup", 3); }
    void EndGroupElement() override { calls.push_back("EndGroup"); }
    void BeginZoneElement() override { Record("BeginZone", 3); }
    void EndZoneElement() override { calls.push_back("EndZone"); }
    void BeginPreset() override { Record("BeginPreset", 1); }
    void EndPreset() override { calls.push_back("EndPreset"); }
    void BeginKit(int withVolume) override
    {
        Record(("BeginKit(" + std::to_string(withVolume) + ")").c_str(), withVolume == 1 ? 3 : 2);
    }
    void BeginKitSlot(NameValueList* list) override
    {
        NameValueListOwner owner(list);
        const std::string index = PopStrings(1);
        calls.push_back("BeginKitSlot " + index + " " + ListText(list) + Remaining());
    }
    void AddKitSample() override { Record("AddKitSample", 4); }
    void EndKitSlot() override { calls.push_back("EndKitSlot" + Remaining()); }
    void EndKit() override { calls.push_back("EndKit" + Remaining()); }

    void SetElementParameter(int kind, int code, NameValueList* list) override
    {
        NameValueListOwner owner(list);
        std::string call = "Apply " + std::to_string(kind) + " " + std::to_string(code);
        call += " " + PopStrings(StringsOf(kind, code)) + " " + ListText(list);
        calls.push_back(call + Remaining());
    }

    std::size_t ReadPatchInput(char* buffer, std::size_t capacity) override
    {
        largestRequest = std::max(largestRequest, capacity);
        const std::size_t count = std::min({capacity, m_chunkLimit, m_text.size() - m_position});
        std::memcpy(buffer, m_text.data() + m_position, count);
        m_position += count;
        if (count == 0)
            inputEnded = true;
        return count;
    }

    void UpdateLoadProgress() override { ++progressCalls; }

    void OnParseError(const char* message) override
    {
        errors.push_back("line " + std::to_string(context.lineNumber) + ": " + message);
    }

    // The strings that each value set's element leaves for its reader.
    static int StringsOf(int kind, int code)
    {
        if (kind == PatchElementKind::Automation)
            return 1;
        switch (code) {
        case PatchParameterCode::OwnValues:
        case PatchParameterCode::Sample:
            return 0;
        case PatchParameterCode::Loop:
        case PatchParameterCode::StartCriteria:
        case PatchParameterCode::FXFilter:
        case PatchParameterCode::ExtMod:
        case PatchParameterCode::StatMod:
        case PatchParameterCode::VoiceGroup:
            return 2;
        case PatchParameterCode::IntMod:
            return 5;
        default:
            return 1;
        }
    }

private:
    static std::string Text(const HeapString& s) { return s.GetText() != nullptr ? s.GetText() : ""; }

    static std::string ListText(const NameValueList* list)
    {
        if (list == nullptr)
            return "none";
        std::string text = "[";
        bool first = true;
        for (const NameValuePair& pair : Pairs(list)) {
            text += (first ? "" : ",") + Text(pair.name) + "=" + Text(pair.value);
            first = false;
        }
        return text + "]";
    }

    void Record(const char* name, int strings)
    {
        const std::string popped = PopStrings(strings);
        calls.push_back(std::string(name) + " " + popped + Remaining());
    }

    std::string PopStrings(int count)
    {
        std::vector<std::string> popped;
        for (int i = 0; i < count; ++i) {
            HeapString s;
            context.PopString(s);
            popped.insert(popped.begin(), Text(s));
        }
        std::string joined = "{";
        for (std::size_t i = 0; i < popped.size(); ++i)
            joined += (i > 0 ? "," : "") + popped[i];
        return joined + "}";
    }

    std::string Remaining() const
    {
        const int depth = context.StringStackDepth();
        return depth > 0 ? " +" + std::to_string(depth) : "";
    }

    std::string m_text;
    std::size_t m_position = 0;
    std::size_t m_chunkLimit;
};
