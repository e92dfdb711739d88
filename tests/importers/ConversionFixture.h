#pragma once

// The frame of the tests of imports that convert into a patch with WAV samples: the dialogs
// scripted, a mapped temporary folder, the streaming extension bound, an importing engine, the
// save dialog's answer, and the written files.

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "player_ui/ProgressDialog.h"
#include "samples/SampleData.h"
#include "tests/common/BoundQbsExtension.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/importers/Sf2Fixture.h"
#include "tests/player_ui/DialogFixture.h"

namespace notara::test {

// The names of the files in a folder (none when it is not a folder).
inline std::set<std::string> FolderFiles(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

// The file name of a location as text.
inline std::string LocationFileName(const ContentPath& path)
{
    HeapString text;
    path.GetFileName().ToText(text, 0);
    return text.GetText() != nullptr ? text.GetText() : "";
}

// Zones as "file:lowKey-highKey start/end loop start+length mode pan", in zone order, and each
// group's playback mode: what a converted instrument and its reloaded patch must share.
inline std::string DescribeConverted(const Instrument* instrument)
{
    if (instrument == nullptr)
        return "<none>";
    std::ostringstream out;
    for (int32_t z = 0; z < instrument->zoneCount; ++z) {
        const Zone& zone = *instrument->zones[z];
        out << (zone.sample != nullptr ? LocationFileName(zone.sample->location) : "?") << ':' << int(zone.lowKey)
            << '-' << int(zone.highKey) << ' ' << zone.sampleStart << '/' << zone.sampleEnd << " loop "
            << zone.loops[0].start << '+' << zone.loops[0].length << " m" << int(zone.loops[0].mode) << " pan "
            << zone.zonePan << "; ";
    }
    for (int32_t g = 0; g < instrument->groupCount; ++g)
        out << "g" << g << " mode " << int(instrument->groups[g]->grain.type) << "; ";
    return out.str();
}

// A progress update hook that deletes every file of the folder (the context) before the reload.
inline void DeleteWrittenWavs(ProgressDialog&, void* context)
{
    const auto* folder = static_cast<const std::filesystem::path*>(context);
    for (const std::string& name : FolderFiles(*folder))
        std::filesystem::remove(*folder / name);
}

// Scripts the save dialog: the patch chosen below the mapped folder (cancel when empty), with the
// sub-folder typed into the save-mode panel when not empty.
inline void ScriptSaveAs(dialogtest::ScriptedFiles& files, const MappedTempDir& dir, const std::string& relative,
                         const std::string& subFolder = "")
{
    constexpr int32_t kSubFolderEdit = 204; // the save-mode panel's sample sub-folder
    const std::string chosen = relative.empty() ? "" : dir.File(relative);
    if (!chosen.empty())
        std::filesystem::create_directories(std::filesystem::path(chosen).parent_path());
    files.script = [chosen, subFolder](const os::FileDialogRequest&, os::FileDialogSession& session,
                                       std::string& path) {
        session.currentName = chosen;
        if (!subFolder.empty())
            os::SetDlgItemText(session.panel, kSubFolderEdit, subFolder.c_str());
        path = chosen;
        return !chosen.empty();
    };
}

class ConversionTest : public dialogtest::DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        importing.emplace();
        engine = importing->engine.get();
    }

    void TearDown() override
    {
        ProgressDialog::SetUpdateHook(nullptr, nullptr);
        engine = nullptr;
        importing.reset();
        DialogTest::TearDown();
    }

    void SaveAs(const std::string& relative, const std::string& subFolder = "")
    {
        ScriptSaveAs(files, dir, relative, subFolder);
    }

    const Instrument* Slot(int32_t slot = 0) const { return engine->multi.GetInstrument(slot); }

    int32_t LoadPatchFile(const std::string& relative, int32_t slot)
    {
        return engine->LoadPatch(slot, dir.ContentPathOf(relative), false, false, false, true);
    }

    PrivateHeapScope heap;
    MappedTempDir dir{'T'};
    BoundQbsExtension streaming;
    std::optional<ImportingEngine> importing;
    SamplerEngine* engine = nullptr;
};

} // namespace notara::test
