#include "platform/pxl/FileQuestion.h"

namespace {

constinit FileQuestionPresenter* installedPresenter = nullptr;

} // namespace

FileQuestionPresenter* SetFileQuestionPresenter(FileQuestionPresenter* presenter)
{
    FileQuestionPresenter* const previous = installedPresenter;
    installedPresenter = presenter;
    return previous;
}

bool AskFileQuestion(FileQuestion& question)
{
    return installedPresenter != nullptr && installedPresenter->Ask(question);
}
