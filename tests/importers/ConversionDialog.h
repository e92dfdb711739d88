#pragma once

// Pieces the tests of converting imports share: the scripted save dialog that names the patch
// (and the sample sub-folder typed into its panel), and the file names in a folder.

#include <filesystem>
#include <set>
#include <string>

#include "os/gui/DialogManager.h"
#include "tests/common/MappedTempDir.h"
#include "tests/player_ui/DialogFixture.h"

namespace notara::test {

constexpr int32_t kSubFolderEdit = 204; // the save-mode panel's sample sub-folder

// Scripts the save dialog: the sub-folder typed into its panel (none when empty), then the patch
// chosen below the mapped folder (cancel when empty).
inline void ScriptSaveAs(dialogtest::ScriptedFiles& files, const MappedTempDir& dir, const std::string& relative,
                         const std::string& subFolder)
{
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

inline std::set<std::string> Files(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

} // namespace notara::test
