#pragma once

#include <cstdint>

#include "model/MissingSampleUi.h"
#include "platform/text/HeapString.h"

// Asks the user what to do about a sample that is not where the patch says (dialog 400 of the
// library's module): locate it by hand, search automatically, ignore it, retry or abort loading.
// The box 407 is the "autoSearchNonInteractive" preference (MissingSampleSearch::nonInteractive)
// and writes it at once. One dialog at a time.
class MissingSampleDialog
{
public:
    static constexpr int32_t kTemplateId = 400;
    static constexpr int32_t kTextId = 401;
    static constexpr int32_t kFindId = 402;
    static constexpr int32_t kAutoFindId = 403;
    static constexpr int32_t kAbortId = 404;
    static constexpr int32_t kIgnoreId = 405;
    static constexpr int32_t kRetryId = 406;
    static constexpr int32_t kNonInteractiveId = 407;
    static constexpr int32_t kQuestionId = 408;
    // The question after an Auto-Find that found nothing.
    static constexpr const char* kNothingFoundText = "Auto-Find found nothing: locate it manually?";

    // The answer (MissingSampleUi::kIgnore 1, kFind 2, kAutoFind 3, kAbort 4, kRetry 5), or 0 when
    // the dialog could not be shown.
    int Show(const HeapString& location);

    HeapString text;
    bool findEnabled = false;
    bool autoFindEnabled = false;
    // Set after an Auto-Find that found nothing: the question says so.
    bool nothingFound = false;
    uint32_t ownerWindow = 0;
};

// The player's answers to the missing-sample search: the dialog above, and a file dialog of kind 6
// for "Find". Installed by the player's start-up.
class MissingSampleDialogUi : public MissingSampleUi
{
public:
    int Ask(const HeapString& text, bool findEnabled, bool autoEnabled) override;
    void NothingFound() override { m_nothingFound = true; }
    ContentPath ChooseFile(const ContentPath& missing) override;

private:
    // The owner of the last question: the next one opens over it again (the focus is nowhere
    // while no dialog is open).
    uint32_t Owner();

    bool m_nothingFound = false;
    uint32_t m_lastOwner = 0;
};
