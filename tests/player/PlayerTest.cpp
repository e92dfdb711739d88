#include "tests/player/PlayerFixture.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "os/DebugOutput.h"
#include "tests/stream/WavCheck.h"

namespace notara::test {
namespace {

using PlayerLoadTest = PlayerFixture;

TEST_F(PlayerLoadTest, LoadsNumberedInstrumentsAndRejectsBadSlots)
{
    WritePatch("Demo", 1);
    EXPECT_EQ(player->LoadSlot(32, 1), -1);
    EXPECT_EQ(player->LoadSlot(-1, 1), -1);
    EXPECT_EQ(player->slots[0].instrument, -1);

    ASSERT_EQ(player->LoadSlot(3, 1), 1);
    EXPECT_EQ(player->slots[3].instrument, 1);
    EXPECT_EQ(player->slots[3].bendRange, 2);
    ASSERT_NE(Engine().GetInstrument(3), nullptr);
    EXPECT_EQ(Engine().GetInstrument(3)->midiChannel, 4);

    // A missing patch leaves the record as it was.
    EXPECT_EQ(player->LoadSlot(3, 2), -10);
    EXPECT_EQ(player->slots[3].instrument, 1);
}

TEST_F(PlayerLoadTest, EcoSetLoadsTheEcoFolder)
{
    std::string patch, text;
    ASSERT_TRUE(Player::BuildInstrumentPaths("C:\\Content", "Strings", true, 3, &patch, &text));
    EXPECT_EQ(patch, "C:\\Content\\instruments\\Strings Eco\\3.vpi");
    EXPECT_EQ(text, "C:\\Content\\instruments\\Strings Eco\\3.txt");

    WritePatch("Demo Eco", 3);
    EXPECT_EQ(player->LoadSlot(0, 3), -10);
    player->useEcoSet = true;
    EXPECT_EQ(player->LoadSlot(0, 3), 1);
}

// A collection without the eco form of an instrument (no "Eco" folder at all, or not that patch)
// plays the full form while the eco set is chosen, and the debug output says so; where neither
// exists the load fails as before.
TEST_F(PlayerLoadTest, EcoSetFallsBackToTheFullPatchWhereTheEcoOneIsMissing)
{
    std::vector<std::string> lines;
    os::SetDebugOutputSink(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &lines);
    player->useEcoSet = true;
    WritePatch("Demo", 4);
    EXPECT_EQ(player->LoadSlot(1, 4), 1);
    EXPECT_EQ(player->slots[1].instrument, 4);
    EXPECT_EQ(player->LoadSlot(2, 5), -10);
    os::SetDebugOutputSink(nullptr, nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("slot 1, instrument 4: no eco patch, the full set's "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\\instruments\\Demo\\4.vpi is used"), std::string::npos) << lines[0];
}

// Outside input must not move the path out of the content folder: each of these would reach an
// existing patch if it were used.
TEST_F(PlayerLoadTest, CollectionNamesThatLeaveTheFolderAreRefused)
{
    WritePatch("..", 1);        // content/instruments/../1.vpi is content/1.vpi
    WritePatch("Demo", 1);
    ASSERT_TRUE(std::filesystem::exists(dir.Path() / "content/1.vpi"));
    const char* names[] = {"..", ".", "Demo/../..", "Demo\\..\\..", "x/y", "x\\y"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(player->LoadSlotEx(0, 1, name), -10);
        EXPECT_FALSE(Engine().IsSlotOccupied(0));
    }
    EXPECT_EQ(player->LoadSlotEx(0, 1, nullptr), -10);

    // A name far longer than any fixed buffer is used whole and simply not found.
    const std::string longName(1023, 'n');
    player->SelectSampleCollection(longName.c_str());
    EXPECT_EQ(player->LoadSlot(0, 1), -10);
    EXPECT_EQ(std::strlen(player->GetCollectionName()), 1023u);
}

TEST_F(PlayerLoadTest, LoadSlotExKeepsTheCurrentCollection)
{
    WritePatch("Other", 7);
    EXPECT_EQ(player->LoadSlotEx(1, 7, "Other"), 1);
    EXPECT_STREQ(player->GetCollectionName(), "Demo");
    EXPECT_EQ(player->LoadSlot(2, 7), -10);
    player->SelectSampleCollection(nullptr);
    EXPECT_STREQ(player->GetCollectionName(), "Demo");
}

struct CompanionCase
{
    const char* name;
    std::string text;
    const char* displayName;
    const char* label0;
    int32_t value0;
    std::vector<uint8_t> controllers; // values of controllers 20, 21, ... in order
};

TEST_F(PlayerLoadTest, CompanionTextTable)
{
    const std::string longLine = std::string(1023, 'a') + std::string(1023, 'b') + std::string(954, 'c');
    const CompanionCase cases[] = {
        {"name only", "Piano\n", "Piano", "", 0, {}},
        {"crlf", "Piano\r\nDepth\r\nB\r\nC\r\nD\r\nE\r\n0.5\r\n", "Piano", "Depth", 5000, {63}},
        {"3000-byte line split at 1023", longLine + "\nLabel\n", "", "", 0, {}},
        {"UTF-8 kept, control bytes dropped", "Caf\xc3\xa9 \xc3\x9c \xce\xa9 \xe6\x97\xa5\n\x01L\tab\xc3\x9f\n",
         "Caf\xc3\xa9 \xc3\x9c \xce\xa9 \xe6\x97\xa5", "Lab\xc3\x9f", 0, {}},
        {"a Windows-1252 byte of an older file kept", "Caf\xe9\n", "Caf\xe9", "", 0, {}},
        {"7.5 clamps the controller", "N\n1\n2\n3\n4\n5\n7.5\n0\n", "N", "1", 75000, {127, 0}},
        {"no number", "N\n\n\n\n\n\n  +0.25\nabc\n1e9\n", "N", "", 2500, {31, 0, 127}},
    };
    for (const CompanionCase& c : cases) {
        SCOPED_TRACE(c.name);
        WritePatch("Demo", 1, c.text, true);
        TakePosted();
        ASSERT_EQ(player->LoadSlot(0, 1), 1);
        const PlayerSlot& slot = player->slots[0];
        if (std::string(c.name) == "3000-byte line split at 1023") {
            EXPECT_EQ(std::string(slot.name), std::string(127, 'a'));
            EXPECT_EQ(std::string(slot.labels[0]), std::string(127, 'b'));
            EXPECT_EQ(std::string(slot.labels[1]), std::string(127, 'c'));
            EXPECT_STREQ(slot.labels[2], "Label");
        } else {
            EXPECT_STREQ(slot.name, c.displayName);
            EXPECT_STREQ(slot.labels[0], c.label0);
        }
        EXPECT_EQ(slot.values[0], c.value0);
        std::vector<Posted> expected;
        for (size_t i = 0; i < c.controllers.size(); ++i)
            expected.push_back({0xB0, uint8_t(20 + i), c.controllers[i], 1});
        EXPECT_EQ(TakePosted(), expected);
    }
    // A missing companion still loads, with empty texts.
    std::filesystem::remove(dir.Path() / "content/instruments/Demo/1.txt");
    ASSERT_EQ(player->LoadSlot(0, 1), 1);
    EXPECT_STREQ(player->slots[0].name, "");
    EXPECT_TRUE(TakePosted().empty());
}

// A name or label longer than its 127 bytes is cut before the character that would not fit whole:
// each letter of 1 to 4 bytes at each place around the end.
TEST_F(PlayerLoadTest, LongNamesAreCutAtWholeCharacters)
{
    for (const std::string letter : {"x", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9d\x84\x9e"}) {
        for (size_t lead = 120; lead <= 127; ++lead) {
            SCOPED_TRACE(testing::Message() << letter.size() << "-byte letter after " << lead << " bytes");
            const std::string line = std::string(lead, 'a') + letter + letter;
            WritePatch("Demo", 1, line + "\n" + line + "\n", true);
            ASSERT_EQ(player->LoadSlot(0, 1), 1);
            std::string expected = std::string(lead, 'a');
            while (expected.size() + letter.size() <= 127 && expected.size() < line.size())
                expected += letter;
            EXPECT_EQ(std::string(player->slots[0].name), expected);
            EXPECT_EQ(std::string(player->slots[0].labels[0]), expected);
        }
    }
}

class PlayerSlotTest : public PlayerFixture
{
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        WritePatch("Demo", 1);
        ASSERT_EQ(player->LoadSlot(0, 1), 1);
        TakePosted();
    }
    // The instrument settings behind engine parameters 98, 116, 117 and 118.
    float FloatParam(int32_t id)
    {
        const Instrument& instrument = *Engine().GetInstrument(0);
        switch (id) {
        case 98: return instrument.reverb.returnLevel;
        case 116: return instrument.masterVolume;
        case 117: return instrument.masterPan;
        case 118: return instrument.masterTune;
        default: return -99.0f;
        }
    }
};

// Parameter 1 at 0 restores the reverb return level the patch was loaded with, bit for bit.
TEST_F(PlayerSlotTest, ReverbLevelOffRestoresTheLoadedLevel)
{
    patchReverbLevel = 0.6f;
    WritePatch("Demo", 2);
    ASSERT_EQ(player->LoadSlot(0, 2), 1);
    TakePosted();
    EXPECT_EQ(player->slots[0].savedReverbLevel, std::bit_cast<uint32_t>(0.6f));
    player->SetSlotParam(0, 1, 3000);
    EXPECT_FLOAT_EQ(FloatParam(98), 0.3f);
    player->SetSlotParam(0, 1, 0);
    EXPECT_EQ(FloatParam(98), 0.6f);
}

TEST_F(PlayerSlotTest, SetSlotParamTable)
{
    // The demo patch has no reverb: its return level reads as 0, which parameter 1 restores.
    EXPECT_EQ(player->slots[0].savedReverbLevel, 0u);
    const float loadedLevel = 0.0f;
    struct Case
    {
        int32_t parameter, value;
        int32_t engineId;    // 0: none
        float engineValue;
        std::vector<Posted> posted;
    };
    const Case cases[] = {
        {0, 5000, 116, 0.5f, {}},
        {9, -10000, 117, -1.0f, {}},
        {10, 2500, 118, 0.25f, {}},
        {13, 5000, 0, 0, {{0xB0, 20, 63, 1}}},
        {14, 20000, 0, 0, {{0xB0, 21, 127, 1}}},  // above 10000: clamped, not wrapped
        {15, -3, 0, 0, {{0xB0, 22, 0, 1}}},
        {18, 0x1C5, 0, 0, {{0xB0, 1, 0x45, 1}}},
        {2, 123, 0, 0, {}},
        {21, 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        player->SetSlotParam(0, c.parameter, c.value);
        if (c.engineId != 0) {
            EXPECT_FLOAT_EQ(FloatParam(c.engineId), c.engineValue);
        }
        EXPECT_EQ(TakePosted(), c.posted);
    }
    EXPECT_EQ(player->slots[0].values[1], 20000);

    // Parameter 1: the level, and the wish unless the eco set is on and parameter 16 is 0.
    player->SetSlotParam(0, 1, 3000);
    EXPECT_FLOAT_EQ(FloatParam(98), 0.3f);
    EXPECT_TRUE(player->slots[0].reverbWanted.load());
    player->SetSlotParam(0, 1, 0);
    EXPECT_EQ(FloatParam(98), loadedLevel);
    EXPECT_FALSE(player->slots[0].reverbWanted.load());
    player->useEcoSet = true;
    player->SetSlotParam(0, 1, 3000);
    EXPECT_FLOAT_EQ(FloatParam(98), 0.3f);
    EXPECT_FALSE(player->slots[0].reverbWanted.load());
    player->SetSlotParam(0, 16, 100); // parameter 16 non-zero: the wish holds, the level is kept
    EXPECT_TRUE(player->slots[0].reverbWanted.load());
    TakePosted();
    player->SetSlotParam(0, 1, 5000);
    EXPECT_FLOAT_EQ(FloatParam(98), loadedLevel);
    EXPECT_TRUE(player->slots[0].reverbWanted.load());

    // Curve parameters 17, 19, 20: mode 3 at depth 100 from base 0 sends nothing until a value.
    player->SetSlotParam(0, 17, 0);
    player->SetSlotParam(0, 19, 3);
    player->SetSlotParam(0, 20, 100);
    EXPECT_TRUE(TakePosted().empty());

    // Empty slots and slots out of range are ignored.
    player->SetSlotParam(5, 13, 5000);
    player->SetSlotParam(40, 13, 5000);
    EXPECT_TRUE(TakePosted().empty());
}

int NotifyCounter(int32_t event, intptr_t value, void* user)
{
    auto* log = static_cast<std::vector<std::pair<int32_t, intptr_t>>*>(user);
    log->push_back({event, value});
    return 42;
}

TEST_F(PlayerSlotTest, EraseMuteSelectAndNotify)
{
    EXPECT_EQ(player->EraseSlot(4), -1);
    player->slots[4].instrument = 9;
    EXPECT_EQ(player->EraseSlot(4), -1);
    EXPECT_EQ(player->slots[4].instrument, -1);
    EXPECT_EQ(player->EraseSlot(32), -1);

    player->MuteSlots(0);
    EXPECT_TRUE(Host().queued.empty());
    player->MuteSlots(1);
    ASSERT_EQ(Host().queued.size(), 1u);
    EXPECT_EQ(Host().queued[0].bytes[0], 0xB0);
    EXPECT_EQ(Host().queued[0].bytes[1], 123);

    EXPECT_EQ(player->SelectSlot(32), -1);
    EXPECT_EQ(player->SelectSlot(-2), -1);
    EXPECT_EQ(player->SelectSlot(-1), 1);
    EXPECT_EQ(player->SelectSlot(31), 1);
    EXPECT_EQ(player->selectedSlot, 31);

    // Event 3 reaches every slot holding the same instrument.
    ASSERT_EQ(player->LoadSlot(5, 1), 1);
    ASSERT_EQ(player->LoadSlot(9, 1), 1);
    TakePosted();
    std::vector<std::pair<int32_t, intptr_t>> log;
    player->SetNotifyProc(&NotifyCounter, &log);
    const int32_t change[3] = {5, 13, 10000};
    EXPECT_EQ(player->Notify(3, reinterpret_cast<intptr_t>(change)), 42);
    for (int32_t s : {0, 5, 9})
        EXPECT_EQ(player->slots[s].values[0], 10000) << s;
    EXPECT_EQ(TakePosted().size(), 3u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, 3);

    EXPECT_EQ(player->Notify(6, 1), 42);
    EXPECT_TRUE(player->useEcoSet);
    int stored = 0;
    VT::PXL::GetRegistryStore()->ReadInt("UseEcoSet", 0, &stored, VT::PXL::kScopeUser);
    EXPECT_EQ(stored, 1);

    ASSERT_EQ(player->EraseSlot(5), 1);
    EXPECT_EQ(player->slots[5].instrument, -1);
    EXPECT_EQ(player->slots[5].values[0], 0);
    EXPECT_FALSE(Engine().IsSlotOccupied(5));
}

TEST_F(PlayerSlotTest, RecordModesAndFailedStarts)
{
    EXPECT_EQ(player->StartRecord(), -1); // nothing prepared
    player->PrepareRecord(dir.File("a.aif").c_str(), 1);
    EXPECT_EQ(player->StartRecord(), 1);
    player->StopRecord();
    const CommandResult aiff = PythonAiffCheck(dir.File("a.aif"));
    EXPECT_EQ(aiff.exitCode, 0) << aiff.output;
    EXPECT_EQ(aiff.output.substr(0, 3), "OK ") << aiff.output;
    player->PrepareRecord(dir.File("missing/a.wav").c_str(), 0);
    EXPECT_EQ(player->StartRecord(), -1); // no folder
    player->PrepareRecord(nullptr, 0);
    EXPECT_EQ(player->StartRecord(), -1);
    player->PrepareRecord(dir.File("a.wav").c_str(), 2);
    EXPECT_EQ(player->StartRecord(), -1);
    EXPECT_TRUE(Host().recordStop.load());
}

// The current player is published by construction and cleared by destruction.
TEST_F(PlayerSlotTest, CurrentPlayerIsClearedWhenDestroyed)
{
    EXPECT_EQ(GetCurrentPlayer(), player.get());
    {
        Player second;
        EXPECT_EQ(GetCurrentPlayer(), &second);
    }
    EXPECT_EQ(GetCurrentPlayer(), nullptr);
    player.reset();
    EXPECT_EQ(GetCurrentPlayer(), nullptr);
}

TEST_F(PlayerSlotTest, LibInfo)
{
    player->GetLibInfo(nullptr);
    Host().cpuLoad = 37;
    LibInfo info{};
    player->GetLibInfo(&info);
    EXPECT_EQ(info.slotCount, 32);
    EXPECT_EQ(info.cpuLoad, 37.0f);
    EXPECT_EQ(info.collectionName, player->GetCollectionName());
    EXPECT_GE(info.latency, 0);
}

} // namespace
} // namespace notara::test
