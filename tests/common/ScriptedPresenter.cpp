#include "tests/common/ScriptedPresenter.h"

namespace notara::test {

ScriptedPresenter::ScriptedPresenter() : previous_(os::SetMessagePresenter(this)) {}

ScriptedPresenter::~ScriptedPresenter()
{
    os::SetMessagePresenter(previous_);
}

os::MessageAnswer ScriptedPresenter::Present(const os::MessageRequest& request)
{
    shown.push_back({request.text, request.caption, request.buttons, request.defaultButton,
                     request.icon, request.foreground});
    if (onPresent)
        onPresent(request);
    if (script_.empty())
        return os::ButtonAt(request.buttons, request.defaultButton);
    const os::MessageAnswer answer = script_.front();
    script_.pop_front();
    return answer;
}

} // namespace notara::test
