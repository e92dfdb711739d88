#pragma once

#include <cstdint>

#include "platform/pxl/FileQuestion.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "platform/text/StringList.h"

// How the library asks the user for a file or a folder: the caller fills in the kind, the owner
// and the options, calls ShowFileDialog, and reads the chosen path and the save options back.
// Kinds: 0 save an instrument (with the save-mode panel, dialog 200), 6 locate a sample, 8 open a
// SampleCell instrument, 12 choose a folder. Paths are Windows texts of any length.
class FileDialog
{
public:
    static constexpr int32_t kSaveInstrument = 0;
    static constexpr int32_t kLocateSample = 6;
    static constexpr int32_t kOpenSampleCell = 8;
    static constexpr int32_t kChooseFolder = 12;

    static constexpr int32_t kPanelTemplateId = 200;

    // Texts, flags, kind and owner empty or 0; save mode and absolute paths as remembered.
    FileDialog();

    // argument: the initial file name, or the title for kind 12. True when the user chose
    // something (chosenPath); false without the library's module, for other kinds, or on cancel.
    bool ShowFileDialog(const HeapString& argument);

    // Remembers save mode and absolute paths for the next dialog, unless noRemember is set.
    void StoreSaveMode();
    // Takes the remembered save mode and absolute paths.
    void LoadSaveMode();

    HeapString unusedText;
    int32_t unusedValue = 0;
    HeapString chosenPath;
    HeapString sampleSubFolder; // from the save-mode panel; empty: the default
    bool noOverwrite = false;
    bool absolutePaths = false;
    bool onlyPatchAndSamples = false; // the panel offers only "patch + samples"
    bool onlyPatch = false;           // the panel offers only "patch only"
    int32_t kind = 0;
    HeapString initialFolder;
    bool noRemember = false;
    uint32_t ownerWindow = 0;
    int32_t saveMode = 0; // 0 patch only, 1 patch + samples, 2 monolith
    StringList fileList;
    ContentPath unusedPath;
};

// The chosen folder, relative to base when base is not empty (with "\" separators); empty when
// cancelled, when the base itself was chosen, or when the folder does not lie below the base.
// dialog: the record the browser works for (its initial folder is shown for kind 12); may be null.
HeapString BrowseForFolder(uint32_t owner, const HeapString& base, const char* title, FileDialog* dialog);

// The lower layers' file questions (platform/pxl/FileQuestion.h), asked through FileDialog. The
// player's start-up installs one.
class FileDialogQuestions final : public FileQuestionPresenter
{
public:
    bool Ask(FileQuestion& question) override;
};
