#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/patch/RecordingPatchBuilder.h"

namespace {

using Calls = std::vector<std::string>;

const char kDeclaration[] = "<?xml version=\"1.0\"?>\n";

std::string V(const std::string& name, const std::string& value)
{
    return "<V name=\"" + name + "\" value=\"" + value + "\"/>\n";
}

std::string SendEffects()
{
    return "<FXDelay version=\"0.50\"/>\n<FXChorus version=\"0.50\"/>\n<FXFlanger version=\"0.50\"/>\n"
           "<FXPhaser version=\"0.50\"/>\n<FXReverb version=\"0.50\"/>\n";
}

// The smallest program: one parameter, one voice group with one value, the five empty send
// effects, no groups, no zones. `automation` and `groups` go in their places.
std::string Program(int index, const std::string& automation = "", const std::string& groups = "<Groups/>\n")
{
    return "<VuRU_Program index=\"" + std::to_string(index) + "\" name=\"Piano\" version=\"0.50\">\n"
           "<Parameters>\n" + V("x", "1") + "</Parameters>\n" + automation +
           "<Polyphony>\n<VoiceGroup index=\"0\" version=\"0.60\">\n" + V("y", "2") +
           "</VoiceGroup>\n</Polyphony>\n" + SendEffects() + groups + "<Zones/>\n</VuRU_Program>\n";
}

// The calls of Program(0) before and after the part that a test varies.
const Calls kProgramHead = {"BeginProgram {0,Piano,0.50}", "Apply 2 0 {} [x=1]", "Apply 2 24 {0,0.60} [y=2]"};
const Calls kSendEffects = {"Apply 2 16 {0.50} none", "Apply 2 17 {0.50} none", "Apply 2 18 {0.50} none",
                            "Apply 2 19 {0.50} none", "Apply 2 20 {0.50} none"};

Calls ProgramCalls(const Calls& middle = {}, const Calls& afterSends = {})
{
    Calls calls = kProgramHead;
    calls.insert(calls.end(), middle.begin(), middle.end());
    calls.insert(calls.end(), kSendEffects.begin(), kSendEffects.end());
    calls.insert(calls.end(), afterSends.begin(), afterSends.end());
    calls.push_back("FinishProgram");
    return calls;
}

// A group whose playback part (between SendLevels and Filter) and tail (from FXFilter or
// FXDistortion up to IntModulators) a test chooses.
std::string Group(const std::string& playback, const std::string& tail = "<FXDistortion version=\"0.60\"/>\n",
                  const std::string& modulators = "<IntModulators/>\n<ExtModulators/>\n")
{
    return "<VuRU_Group index=\"0\" name=\"g\" version=\"0.80\">\n<Parameters>\n" + V("a", "1") +
           "</Parameters>\n<PlayPosOffset version=\"0.50\"/>\n<LoopOffset version=\"0.50\"/>\n"
           "<SendLevels version=\"0.50\"/>\n" + playback + "<Filter version=\"0.70\"/>\n"
           "<FXCompressor version=\"0.60\"/>\n<FXLoFi version=\"0.60\"/>\n<FXShaper version=\"0.60\"/>\n"
           "<FXStereo version=\"0.70\"/>\n" + tail + modulators + "</VuRU_Group>\n";
}

const char kGrain[] = "<Grain version=\"0.70\"/>\n";

Calls GroupCalls(const Calls& playback, const Calls& tail = {"Apply 0 14 {0.60} none"},
                 const Calls& modulators = {})
{
    Calls calls = {"BeginGroup {0,g,0.80}", "Apply 0 0 {} [a=1]", "Apply 0 4 {0.50} none",
                   "Apply 0 5 {0.50} none", "Apply 0 1 {0.50} none"};
    calls.insert(calls.end(), playback.begin(), playback.end());
    for (const char* call : {"Apply 0 6 {0.70} none", "Apply 0 9 {0.60} none", "Apply 0 11 {0.60} none",
                             "Apply 0 12 {0.60} none", "Apply 0 13 {0.70} none"})
        calls.push_back(call);
    calls.insert(calls.end(), tail.begin(), tail.end());
    calls.insert(calls.end(), modulators.begin(), modulators.end());
    calls.push_back("EndGroup");
    return calls;
}

std::string InGroups(const std::string& group)
{
    return "<Groups>\n" + group + "</Groups>\n";
}

struct ParseResult
{
    int result;
    Calls calls;
    std::vector<std::string> errors;
};

ParseResult Parse(const std::string& text)
{
    RecordingPatchBuilder builder(text);
    const int result = builder.Parse();
    DrainPatchScanner(builder, builder.context);
    // An accepted document pops every string it pushed.
    if (result == 0) {
        EXPECT_EQ(builder.context.StringStackDepth(), 0);
    }
    return {result, builder.calls, builder.errors};
}

TEST(PatchParserTest, WorkedRoadMakesExactlyTheTabledCalls)
{
    // The string stack states of the road are those the calls find: BeginProgram takes the three
    // strings of its tag, the voice group's reader its index and version, each send effect its
    // version, and nothing is left over at any call.
    const ParseResult parsed = Parse(kDeclaration + Program(0));
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors.empty());
    EXPECT_EQ(parsed.calls, ProgramCalls());
}

TEST(PatchParserTest, ModuleElementsComeInThreeForms)
{
    const std::string forms[] = {"<FXDelay version=\"0.50\"/>\n", "<FXDelay version=\"0.50\"></FXDelay>\n",
                                 "<FXDelay version=\"0.50\">\n" + V("t", "3") + V("u", "4") + "</FXDelay>\n"};
    const char* lists[] = {"none", "none", "[t=3,u=4]"};
    for (int i = 0; i < 3; ++i) {
        std::string text = kDeclaration + Program(0);
        const std::string empty = "<FXDelay version=\"0.50\"/>\n";
        text.replace(text.find(empty), empty.size(), forms[i]);
        Calls expected = ProgramCalls();
        expected[3] = std::string("Apply 2 16 {0.50} ") + lists[i];
        const ParseResult parsed = Parse(text);
        EXPECT_EQ(parsed.result, 0) << i;
        EXPECT_EQ(parsed.calls, expected) << i;
    }
}

TEST(PatchParserTest, StartCriteriaLeaveIndexAndVersion)
{
    struct Case
    {
        std::string playback;
        Calls calls;
    };
    const Case cases[] = {
        {kGrain, {"Apply 0 7 {0.70} none"}},
        {"<StartCriteria version=\"0.70\"/>\n" + std::string(kGrain),
         {"Apply 0 8 {0,0.70} none", "Apply 0 7 {0.70} none"}},
        {"<StartCriteria index=\"3\" version=\"0.70\">\n" + V("k", "5") + "</StartCriteria>\n" + kGrain,
         {"Apply 0 8 {3,0.70} [k=5]", "Apply 0 7 {0.70} none"}},
        {"<GroupStart>\n<StartCriteria index=\"1\" version=\"0.70\"></StartCriteria>\n"
         "<StartCriteria version=\"0.70\">\n" + V("k", "6") + "</StartCriteria>\n</GroupStart>\n" + kGrain,
         {"Apply 0 8 {1,0.70} none", "Apply 0 8 {0,0.70} [k=6]", "Apply 0 7 {0.70} none"}},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = Parse(kDeclaration + Program(0, "", InGroups(Group(c.playback))));
        EXPECT_EQ(parsed.result, 0) << c.playback;
        EXPECT_EQ(parsed.calls, ProgramCalls({}, GroupCalls(c.calls))) << c.playback;
    }
}

TEST(PatchParserTest, FxFilterLeavesItsFilterVersionOnTop)
{
    struct Case
    {
        std::string tail;
        const char* call;
    };
    const Case cases[] = {
        {"<FXFilter version=\"0.60\"/>\n", "Apply 0 15 {0.60,0.0} none"},
        {"<FXFilter version=\"0.60\"></FXFilter>\n", "Apply 0 15 {0.60,0.0} none"},
        {"<FXFilter version=\"0.60\">\n" + V("a", "1") + "<Filter version=\"0.70\"/>\n</FXFilter>\n",
         "Apply 0 15 {0.60,0.70} [a=1]"},
        {"<FXFilter version=\"0.60\">\n" + V("a", "1") + "<Filter version=\"0.71\">\n" + V("b", "2") +
             V("c", "3") + "</Filter>\n</FXFilter>\n",
         "Apply 0 15 {0.60,0.71} [a=1,b=2,c=3]"},
    };
    for (const Case& c : cases) {
        const std::string group = Group(kGrain, c.tail + "<FXDistortion version=\"0.60\"/>\n");
        const ParseResult parsed = Parse(kDeclaration + Program(0, "", InGroups(group)));
        EXPECT_EQ(parsed.result, 0) << c.tail;
        EXPECT_EQ(parsed.calls,
                  ProgramCalls({}, GroupCalls({"Apply 0 7 {0.70} none"}, {c.call, "Apply 0 14 {0.60} none"})))
            << c.tail;
    }
}

TEST(PatchParserTest, ModulatorsLeaveTheirStringsAndJoinTheirLists)
{
    const std::string modulators =
        "<IntModulators>\n<VuRU_IntMod index=\"2\" version=\"0.60\">\n" + V("m", "1") +
        "<LFO type=\"sine\" version=\"0.61\">\n" + V("rate", "2") + "</LFO>\n</VuRU_IntMod>\n"
        "<VuRU_IntMod index=\"3\" version=\"0.60\">\n" + V("m", "3") +
        "<XSync type=\"x\" version=\"0.50\">\n" + V("s", "4") + "</XSync>\n</VuRU_IntMod>\n</IntModulators>\n"
        "<ExtModulators>\n<VuRU_ExtMod index=\"7\" version=\"0.50\">\n" + V("e", "5") +
        "<ModTable version=\"0.52\">\n" + V("t", "6") + "</ModTable>\n</VuRU_ExtMod>\n"
        "<VuRU_ExtMod index=\"8\" version=\"0.50\">\n" + V("e", "7") + "</VuRU_ExtMod>\n</ExtModulators>\n"
        "<StatModulators>\n<VuRU_StatMod index=\"9\" version=\"0.50\">\n" + V("s", "8") +
        "</VuRU_StatMod>\n</StatModulators>\n";
    const ParseResult parsed =
        Parse(kDeclaration + Program(0, "", InGroups(Group(kGrain, "<FXDistortion version=\"0.60\"/>\n", modulators))));
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.calls, ProgramCalls({}, GroupCalls({"Apply 0 7 {0.70} none"}, {"Apply 0 14 {0.60} none"},
                                                        {"Apply 0 21 {2,0.60,LFO,sine,0.61} [m=1,rate=2]",
                                                         "Apply 0 21 {3,0.60,XSync,x,0.50} [m=3,s=4]",
                                                         // The table comes first; its modulator's
                                                         // index and version wait below it.
                                                         "Apply 0 25 {0.52} [t=6] +2",
                                                         "Apply 0 22 {7,0.50} [e=5]",
                                                         "Apply 0 22 {8,0.50} [e=7]",
                                                         "Apply 0 23 {9,0.50} [s=8]"})));
}

TEST(PatchParserTest, RightRecursiveListsStillActInDocumentOrder)
{
    std::string automation = "<Automation>\n";
    for (int i = 0; i < 3; ++i)
        automation += "<AutObj version=\"0.5" + std::to_string(i) + "\">\n" + V("p", std::to_string(i)) + "</AutObj>\n";
    automation += "</Automation>\n";
    std::string bank = kDeclaration + std::string("<VuRU_Bank name=\"multi\" version=\"0.80\">\n<Parameters>\n") +
                       V("o", "8") + "</Parameters>\n";
    for (int i = 0; i < 2; ++i)
        bank += Program(i, i == 1 ? automation : "");
    bank += "</VuRU_Bank>\n";

    Calls expected = {"BeginBank {multi,0.80}", "Apply 3 0 {} [o=8]"};
    Calls first = ProgramCalls();
    expected.insert(expected.end(), first.begin(), first.end());
    Calls second = ProgramCalls();
    second[0] = "BeginProgram {1,Piano,0.50}";
    second.insert(second.begin() + 2, {"Apply 5 0 {0.50} [p=0]", "Apply 5 0 {0.51} [p=1]", "Apply 5 0 {0.52} [p=2]"});
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back("EndBank");

    const ParseResult parsed = Parse(bank);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.calls, expected);
}

TEST(PatchParserTest, ZonesLoopsAndPresets)
{
    const std::string zones = "<Zones>\n<VuRU_Zone index=\"4\" groupIdx=\"1\" version=\"0.80\">\n<Parameters>\n" +
                              V("key", "60") + "</Parameters>\n<Loops>\n<Loop index=\"6\" version=\"0.60\">\n" +
                              V("start", "10") + "</Loop>\n</Loops>\n<Sample>\n" + V("location", "@x") +
                              "</Sample>\n</VuRU_Zone>\n</Zones>\n";
    std::string text = kDeclaration + Program(0);
    text.replace(text.find("<Zones/>\n"), 9, zones);
    EXPECT_EQ(Parse(text).calls,
              ProgramCalls({}, {"BeginZone {4,1,0.80}", "Apply 1 0 {} [key=60]", "Apply 1 3 {6,0.60} [start=10]",
                                "Apply 1 2 {} [location=@x]", "EndZone"}));

    const ParseResult preset =
        Parse(kDeclaration + std::string("<VuRU_Preset version=\"0.50\">\n<FXReverb version=\"0.51\">\n") +
              V("size", "1") + "</FXReverb>\n</VuRU_Preset>\n");
    EXPECT_EQ(preset.result, 0);
    EXPECT_EQ(preset.calls, (Calls{"BeginPreset {0.50}", "Apply 4 20 {0.51} [size=1]", "EndPreset"}));
}

// A bank of `programs` smallest programs, or one program with `autObjs` automation objects.
std::string Bank(int programs)
{
    std::string text = kDeclaration + std::string("<VuRU_Bank name=\"m\" version=\"0.80\">\n<Parameters>\n") +
                       V("o", "1") + "</Parameters>\n";
    for (int i = 0; i < programs; ++i)
        text += Program(i % 32);
    return text + "</VuRU_Bank>\n";
}

std::string Automated(int autObjs)
{
    std::string automation = "<Automation>\n";
    for (int i = 0; i < autObjs; ++i)
        automation += "<AutObj version=\"0.50\">" + V("p", "1") + "</AutObj>\n";
    return kDeclaration + Program(0, automation + "</Automation>\n");
}

TEST(PatchParserTest, RightRecursiveListsOverflowTheStackAtTheirDepth)
{
    struct Case
    {
        std::string text;
        int result;
        std::size_t reports;
    };
    const Case cases[] = {
        {Bank(981), 0, 0},
        {Bank(982), 2, 1},
        {Automated(982), 0, 0},
        {Automated(983), 2, 1},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = Parse(c.text);
        EXPECT_EQ(parsed.result, c.result);
        ASSERT_EQ(parsed.errors.size(), c.reports);
        if (c.reports > 0) {
            EXPECT_NE(parsed.errors[0].find(": parser stack overflow"), std::string::npos) << parsed.errors[0];
        }
    }
}

TEST(PatchParserTest, ErrorsInValueListsAreReportedOnceAndRecovered)
{
    struct Case
    {
        const char* what;
        std::string parameters; // the V lines of the program's Parameters
        const char* list;       // what reaches Apply 2 0
        std::vector<std::string> errors;
    };
    const std::string nme = "<V nme=\"x\" value=\"1\"/>\n";
    const Case cases[] = {
        {"misspelt first", nme + V("b", "2"), "[b=2]", {"line 4: parse error"}},
        {"misspelt last", V("a", "1") + nme, "[a=1]", {"line 5: parse error"}},
        {"stray text between entries", V("a", "1") + "junk\n" + V("b", "2"), "[a=1,b=2]", {"line 5: parse error"}},
        // A second error within three tokens is not reported; the partial entry it spoils is lost.
        {"second error within three tokens", V("a", "1") + "#<V #" + V("b", "2") + V("c", "3"), "[a=1,b=2,c=3]",
         {"line 5: parse error"}},
        {"no entry at all", "", "[]", {"line 4: parse error"}},
        {"second error after three tokens", V("a", "1") + "#" + V("b", "2") + "#\n" + V("c", "3"),
         "[a=1,b=2,c=3]", {"line 5: parse error", "line 6: parse error"}},
    };
    for (const Case& c : cases) {
        std::string text = kDeclaration + Program(0);
        const std::string original = "<Parameters>\n" + V("x", "1");
        text.replace(text.find(original), original.size(), "<Parameters>\n" + c.parameters);
        Calls expected = ProgramCalls();
        expected[1] = std::string("Apply 2 0 {} ") + c.list;
        const ParseResult parsed = Parse(text);
        EXPECT_EQ(parsed.result, 0) << c.what;
        EXPECT_EQ(parsed.calls, expected) << c.what;
        EXPECT_EQ(parsed.errors, c.errors) << c.what;
    }
}

TEST(PatchParserTest, ErrorsOutsideValueListsAbandonTheParse)
{
    struct Case
    {
        const char* what;
        std::string text;
        int result;
        std::vector<std::string> errors;
        std::size_t callsBeforeError;
    };
    std::string groupNameFirst = kDeclaration + Program(0, "", InGroups(Group(kGrain)));
    groupNameFirst.replace(groupNameFirst.find("index=\"0\" name=\"g\""), 18, "name=\"g\" index=\"0\"");
    std::string noPolyphony = kDeclaration + Program(0);
    noPolyphony.erase(noPolyphony.find("<Polyphony>"), noPolyphony.find("<FXDelay") - noPolyphony.find("<Polyphony>"));
    const Case cases[] = {
        {"encoding attribute", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Program(0), 1, {"line 1: parse error"}, 0},
        // A drum kit's root needs its name first.
        {"drum kit without a name", kDeclaration + std::string("<TamboraPatch version=\"1\">\n</TamboraPatch>\n"), 1,
         {"line 2: parse error"}, 0},
        {"well-formed drum kit",
         kDeclaration + std::string("<TamboraPatch name=\"k\" version=\"3.3\">\n<SampleSlot index=\"0\" label=\"a\">\n"
                                    "<Sample file=\"a.wav\" lowVelo=\"0\" highVelo=\"127\" layerVolume=\"1\"/>\n"
                                    "</SampleSlot>\n</TamboraPatch>\n"),
         0, {}, 5},
        {"group name before index", groupNameFirst, 1, {"line 17: parse error"}, 8},
        {"no Polyphony", noPolyphony, 1, {"line 6: parse error"}, 2},
        // Recovery inside the empty list lets its end tag pass; the text then ends too early.
        {"empty Parameters, text cut", kDeclaration + std::string("<VuRU_Program index=\"0\" name=\"p\" version=\"0.50\">\n"
                                                                  "<Parameters></Parameters>\n"),
         1, {"line 3: parse error", "line 4: parse error"}, 2},
        // The constructs completed before the wrong token have run their actions.
        {"junk after the root", kDeclaration + Program(0) + "<", 1, {"line 19: parse error"}, 9},
        {"high byte between tags", kDeclaration + Program(0).insert(10, "\xE9"), 1, {"line 2: parse error"}, 0},
        {"text ends in a value", kDeclaration + std::string("<VuRU_Program index=\"0"), 1, {"line 2: parse error"}, 0},
        {"NUL after the root", kDeclaration + Program(0) + std::string(1, '\0') + "<junk", 0, {}, 9},
        {"high byte after the root", kDeclaration + Program(0) + "\xE9<junk", 0, {}, 9},
    };
    for (const Case& c : cases) {
        const ParseResult parsed = Parse(c.text);
        EXPECT_EQ(parsed.result, c.result) << c.what;
        EXPECT_EQ(parsed.errors, c.errors) << c.what;
        EXPECT_EQ(parsed.calls.size(), c.callsBeforeError) << c.what;
    }
}

TEST(PatchParserTest, ListsOnTheStackAreFreedOnceWhenTheParseIsAbandoned)
{
    // Each text ends while lists are still on the parse stack, some of them already handed to
    // the builder by an action in the middle of a rule. Run under AddressSanitizer, a list freed
    // twice or never shows here.
    const std::string head = kDeclaration + std::string("<VuRU_Program index=\"0\" name=\"p\" version=\"0.50\">\n"
                                                        "<Parameters>\n") + V("a", "1") + "</Parameters>\n";
    const std::string polyphony = "<Polyphony>\n<VoiceGroup index=\"0\" version=\"0.60\">" + V("v", "1") +
                                  "</VoiceGroup>\n</Polyphony>\n";
    const std::string texts[] = {
        // A drum slot's attribute list, and a pair of it, still on the stack.
        kDeclaration + std::string("<TamboraPatch name=\"k\" version=\"3.3\">\n<SampleSlot index=\"0\" label=\"a\" pan=\"1\""),
        kDeclaration + std::string("<TamboraPatch name=\"k\" version=\"3.3\">\n<SampleSlot index=\"0\" label=\"a\" pan=\"1\" <"),
        // Handed over in the middle of their rules, then the text ends.
        head + "<Automation>\n<AutObj version=\"0.50\">" + V("p", "1") + "</AutObj",
        head + polyphony + "<FXDelay version=\"0.50\">" + V("d", "1") + "</FXDelay>\n<FXChorus",
        kDeclaration + std::string("<VuRU_Preset version=\"0.50\">\n<ModTable version=\"0.50\">") + V("a", "1") +
            "</ModTable",
        head + polyphony + SendEffects() + "<Groups/>\n<Zones>\n<VuRU_Zone index=\"0\" groupIdx=\"0\" "
            "version=\"0.80\">\n<Parameters>" + V("k", "1") + "</Parameters>\n<Loops>",
        // Still on the stack when the text ends.
        head + "<Automation>\n<AutObj version=\"0.50\">" + V("p", "1") + "<AutObj",
        kDeclaration + std::string("<VuRU_Preset version=\"0.50\">\n<FXFilter version=\"0.60\">\n") + V("a", "1") +
            "<Filter version=\"0.70\">" + V("b", "2") + "</Filter>",
        kDeclaration + std::string("<VuRU_Preset version=\"0.50\">\n<VuRU_IntMod index=\"0\" version=\"0.6\">") +
            V("a", "1") + "<LFO type=\"t\" version=\"0.5\">" + V("b", "2") + "</LFO>",
        head + "<Polyphony>\n<VoiceGroup index=\"0\" version=\"0.60\">" + V("a", "1") + "<V name=\"b\" value=\"2\"",
    };
    for (const std::string& text : texts) {
        RecordingPatchBuilder builder(text);
        EXPECT_EQ(builder.Parse(), 1);
        EXPECT_EQ(builder.errors.size(), 1u);
    }
}

TEST(PatchParserTest, AbortedReadKeepsParsingWithoutBuilding)
{
    // With the abort flag set before the parse, pushes are dropped and pairs read "<aborted>";
    // the parse still runs to its end.
    RecordingPatchBuilder builder(kDeclaration + Program(0));
    builder.context.aborted = true;
    EXPECT_EQ(builder.Parse(), 0);
    ASSERT_EQ(builder.calls.size(), 9u);
    EXPECT_EQ(builder.calls[0], "BeginProgram {,,}");
    EXPECT_EQ(builder.calls[1], "Apply 2 0 {} [<aborted>=<aborted>]");
}

} // namespace
