// SampleCell banks: instruments into slots 0..31 with the bank's settings, missing instrument
// files found with the user's help, and the bank's refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "engine/core/ImporterTable.h"
#include "engine/core/SamplerEngine.h"
#include "importers/samplecell/SampleCellImporter.h"
#include "model/Instrument.h"
#include "player_ui/ProgressDialog.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/importers/SampleCellFixture.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/player_ui/DialogFixture.h"

namespace notara::test {
namespace {

const char* kInstrument = R"({"form": "SCin", "chunks": [{"id": "GenP", "g": {"54": 99, "66": 255}},
    {"id": "FILP", "files": [{"name": "a.wav"}]}, {"id": "KeyS", "slots": [{"end": 1000}]},
    {"id": "KeyP", "entries": [{"layers": [{"s0": 0}]}]}]})";

std::string FileList(std::initializer_list<const char*> names)
{
    std::string out = R"({"id": "FILP", "files": [)";
    bool first = true;
    for (const char* name : names) {
        out += std::string(first ? "" : ",") + R"({"name": ")" + name + R"("})";
        first = false;
    }
    return out + "]}";
}

std::string Entries(int count, const char* fields = "99, 0, 0, 0, 1, 0, 127, 0, 0")
{
    std::string out = R"({"id": "InsP", "entries": [)";
    for (int i = 0; i < count; ++i)
        out += std::string(i ? "," : "") + "[" + fields + "]";
    return out + "]}";
}

std::string Bank(const std::string& chunks)
{
    return R"({"form": "MixD", "chunks": [)" + chunks + "]}";
}

class SampleCellBank : public dialogtest::DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        pool.fromDisk = false;
        engine.samplePool = &pool;
        SetImporter(ImporterKind::SampleCell, &SampleCellImporter);
        SetBankImporter(&SampleCellBankImporter);
        for (const char* name : {"One.ins", "Two.ins"})
            WriteSampleCell(dir, name, kInstrument);
    }
    void TearDown() override
    {
        ResetImporters();
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        engine.multi.Clear();
        DialogTest::TearDown();
    }

    int32_t Load(const std::string& json, int variant = 2, const std::string& name = "Set.bnk")
    {
        WriteSampleCell(dir, name, json, variant);
        return engine.LoadPatch(0, dir.ContentPathOf(name), false, false, true, true);
    }
    const Instrument* Slot(int32_t slot) const { return engine.multi.GetInstrument(slot); }

    // The dialog picks the relative file (cancel when empty); the names it was offered.
    void Pick(const std::string& relative)
    {
        const std::string chosen = relative.empty() ? "" : dir.File(relative);
        files.script = [this, chosen](const os::FileDialogRequest& request, os::FileDialogSession&, std::string& path) {
            offered.push_back(request.initialName);
            path = chosen;
            return !chosen.empty();
        };
    }

    PrivateHeapScope heap;
    MappedTempDir dir;
    FakeSampleProvider pool;
    SamplerEngine engine;
    std::vector<std::string> offered;
};

TEST_F(SampleCellBank, EveryVariantLoadsTheSameInstrumentsAndSettings)
{
    const std::string bank = Bank(std::string(R"({"id": "InsP", "entries": [[99, -99, 0, 2, 261, 12, 100, 0, 0],
                                                                             [0, 99, 0, 3, 3, 0, 127, 0, 0],
                                                                             [50, 0, 0, 7, 1, 0, 127, 0, 0]]},
                                              {"id": "FPTH", "paths": ["C:\\none.ins", "C:\\none.ins", "C:\\none.ins"]},)") +
                                  FileList({"One.ins", "Two.ins", "One.ins"}));
    for (int variant = 1; variant <= 4; ++variant) {
        SCOPED_TRACE(variant);
        ASSERT_EQ(Load(bank, variant), 0);
        EXPECT_TRUE(files.requests.empty());
        for (int32_t slot = 0; slot < 3; ++slot)
            ASSERT_NE(Slot(slot), nullptr) << slot;
        EXPECT_EQ(Slot(3), nullptr);
        EXPECT_FLOAT_EQ(Slot(0)->masterVolume, 1.0f);
        EXPECT_FLOAT_EQ(Slot(0)->masterPan, 0.0f);
        EXPECT_EQ(Slot(0)->muteMode, 3); // solo_above_mute
        EXPECT_EQ(Slot(0)->midiChannel, 5);
        EXPECT_EQ(Slot(0)->lowKey, 12);
        EXPECT_EQ(Slot(0)->highKey, 100);
        EXPECT_NEAR(Slot(1)->masterVolume, std::pow(2.0, -50.0 / 6.0), 1e-6);
        EXPECT_FLOAT_EQ(Slot(1)->masterPan, 1.0f);
        EXPECT_EQ(Slot(1)->muteMode, 2); // solo
        EXPECT_FLOAT_EQ(Slot(2)->masterPan, 0.5f);
        EXPECT_EQ(Slot(2)->muteMode, 0); // 7 leaves the instrument's mode
        EXPECT_STREQ(Slot(1)->name.GetText(), "Two");
    }
}

TEST_F(SampleCellBank, VolumeEndsAtTwelveDecibels)
{
    // An entry volume of 300 once set an instrument gain of 10^5.
    ASSERT_EQ(Load(Bank(Entries(1, "300, 0, 0, 0, 1, 0, 127, 0, 0") + "," + FileList({"One.ins"}))), 0);
    EXPECT_FLOAT_EQ(Slot(0)->masterVolume, 4.0f);
    ASSERT_EQ(Load(Bank(Entries(1, "-32768, 0, 0, 0, 1, 0, 127, 0, 0") + "," + FileList({"One.ins"}))), 0);
    EXPECT_FLOAT_EQ(Slot(0)->masterVolume, 0.0f);
}

TEST_F(SampleCellBank, RefusalsAndTooManyInstruments)
{
    messages.shown.clear();
    EXPECT_EQ(Load(R"({"container": "RIFF", "form": "WAVE", "chunks": []})", 3), 8);
    EXPECT_TRUE(messages.shown.empty());

    EXPECT_EQ(Load(Bank(Entries(1) + "," + FileList({"One.ins"}) + R"(, {"id": "FILA", "body": "00"})")), 8);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "This file cannot be read on the PC");
    EXPECT_EQ(Slot(0), nullptr);

    // Forty entries: one message before any load, then slots 0 to 31.
    messages.shown.clear();
    std::string names = R"({"id": "FILP", "files": [)";
    for (int i = 0; i < 40; ++i)
        names += std::string(i ? "," : "") + R"({"name": "One.ins"})";
    messages.onPresent = [this](const os::MessageRequest&) { EXPECT_EQ(Slot(0), nullptr); };
    EXPECT_EQ(Load(Bank(Entries(40) + "," + names + "]}")), 0);
    messages.onPresent = nullptr;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Too many instruments. Could not load all of them.");
    for (int32_t slot = 0; slot < 32; ++slot)
        EXPECT_NE(Slot(slot), nullptr) << slot;
}

TEST_F(SampleCellBank, MissingFilesAreLookedForInTheChosenFolder)
{
    std::filesystem::create_directories(dir.File("other"));
    WriteSampleCell(dir, "other/Three.ins", kInstrument);
    WriteSampleCell(dir, "other/Four.ins", kInstrument);
    // Three is missing beside the bank: the user picks a file of another name in "other", where
    // Three and then Four are found; Five is missing there too and No stops the bank.
    Pick("other/Four.ins");
    messages.Answer(os::MessageAnswer::No);
    EXPECT_EQ(Load(Bank(Entries(4) + "," + FileList({"Three.ins", "Four.ins", "Five.ins", "One.ins"}))), 1);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], "Three.ins");
    EXPECT_EQ(offered[1], "Five.ins");
    EXPECT_FALSE(files.requests[0].filters.empty());
    EXPECT_NE(Slot(0), nullptr);
    EXPECT_NE(Slot(1), nullptr);
    EXPECT_EQ(Slot(2), nullptr);
    EXPECT_EQ(Slot(3), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "The instrument file could not be opened.\nContinue loading?");

    // An entry without a file entry counts as missing; Yes goes on. A broken instrument file
    // leaves its slot empty without moving the later ones.
    offered.clear();
    Pick("");
    messages.shown.clear();
    messages.Answer(os::MessageAnswer::Yes);
    dir.Put("Broken.ins", "FORM");
    EXPECT_EQ(Load(Bank(Entries(3) + "," + FileList({"Broken.ins", "Two.ins"}))), 0);
    EXPECT_EQ(Slot(0), nullptr);
    EXPECT_NE(Slot(1), nullptr);
    EXPECT_EQ(Slot(2), nullptr);
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_EQ(messages.shown.size(), 1u);
}

} // namespace
} // namespace notara::test
