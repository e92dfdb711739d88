#pragma once

#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"

// How the missing-sample search asks the user. The player installs its dialogs; without them the
// headless default answers Auto-Find while that is enabled, else Ignore, and chooses no file.
class MissingSampleUi
{
public:
    // Answers of Ask.
    static constexpr int kFailed = 0;
    static constexpr int kIgnore = 1;
    static constexpr int kFind = 2;
    static constexpr int kAutoFind = 3;
    static constexpr int kAbort = 4;
    static constexpr int kRetry = 5;

    virtual ~MissingSampleUi() = default;

    // text: where the sample was expected.
    virtual int Ask(const HeapString& text, bool findEnabled, bool autoEnabled);
    // Auto-Find searched everywhere and found nothing; the next question says so.
    virtual void NothingFound() {}
    // A file the user picks in place of the missing one; empty when none.
    virtual ContentPath ChooseFile(const ContentPath& missing);

    // Installs the UI every search uses and returns the previous one; null restores the headless
    // default. The caller keeps it alive while installed.
    static MissingSampleUi* Install(MissingSampleUi* ui);
    static MissingSampleUi& Current();
};
