#pragma once

#include "os/DialogPresenter.h"

#include <functional>
#include <utility>

namespace notara::test {

// Answers the modal loop's questions with the test's function while it lives.
class LoopPresenter : public os::DialogPresenter
{
public:
    explicit LoopPresenter(std::function<int(const os::DialogRequest&)> answer) : m_answer(std::move(answer))
    {
        m_previous = os::SetDialogPresenter(this);
    }
    ~LoopPresenter() override { os::SetDialogPresenter(m_previous); }
    int Present(const os::DialogRequest& request) override { return m_answer(request); }

private:
    std::function<int(const os::DialogRequest&)> m_answer;
    os::DialogPresenter* m_previous = nullptr;
};

} // namespace notara::test
