#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "os/MessagePresenter.h"

namespace notara::test {

// A message presenter for tests: installs itself for its lifetime, records every request and
// answers from a script (the default button once the script is used up).
class ScriptedPresenter : public os::MessagePresenter {
public:
    struct Shown {
        std::string text;
        std::string caption;
        os::MessageButtons buttons;
        int defaultButton;
        os::MessageIcon icon;
        bool foreground;
    };

    ScriptedPresenter();
    ~ScriptedPresenter() override;
    ScriptedPresenter(const ScriptedPresenter&) = delete;
    ScriptedPresenter& operator=(const ScriptedPresenter&) = delete;

    os::MessageAnswer Present(const os::MessageRequest& request) override;

    // The next answers, in order.
    void Answer(os::MessageAnswer answer) { script_.push_back(answer); }

    // Runs inside Present, before the answer is chosen (to look at state while the box is up).
    std::function<void(const os::MessageRequest&)> onPresent;

    std::vector<Shown> shown;

private:
    std::deque<os::MessageAnswer> script_;
    os::MessagePresenter* previous_;
};

} // namespace notara::test
