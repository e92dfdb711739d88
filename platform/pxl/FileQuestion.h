#pragma once

#include <cstdint>

#include "platform/text/HeapString.h"

// How a lower layer asks the user for a file: it fills in a question, calls AskFileQuestion and
// reads the answer back. The player installs at start-up the presenter that shows its file
// dialog (player_ui/FileDialog.h); without one, every question is cancelled.
struct FileQuestion
{
    // Kinds, as the player's file dialog numbers them.
    static constexpr int32_t kSaveInstrument = 0; // with the save-mode panel
    static constexpr int32_t kOpenSampleCell = 8;

    int32_t kind = kSaveInstrument;
    HeapString initialName;
    HeapString initialFolder;
    int32_t saveMode = -1;            // 0 patch only, 1 patch + samples, 2 monolith; -1 as remembered
    bool onlyPatchAndSamples = false; // the panel offers only "patch + samples"
    bool noRemember = false;          // the save mode and paths are not remembered
    uint32_t ownerWindow = 0;

    // The answer: the chosen path (a Windows text) and the sample sub-folder typed into the
    // save-mode panel (empty: the default).
    HeapString chosenPath;
    HeapString sampleSubFolder;
};

class FileQuestionPresenter
{
public:
    virtual ~FileQuestionPresenter() = default;
    // True when the user chose something; the answer is then filled in.
    virtual bool Ask(FileQuestion& question) = 0;
};

// Installs the presenter of every question and returns the previous one; null restores the
// default, which cancels. The caller keeps it alive while installed. Start-up and shut-down only.
FileQuestionPresenter* SetFileQuestionPresenter(FileQuestionPresenter* presenter);

// True when the user chose something (question.chosenPath and sampleSubFolder hold the answer).
bool AskFileQuestion(FileQuestion& question);
