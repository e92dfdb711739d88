#pragma once

#include "tests/common/WdgFixtures.h"
#include "wdg/Control.h"

#include <vector>

namespace wdgtest {

// Records (control id, code, first three int32 of the record) of every notice; answers `handles`.
class RecordingListener : public VT::WDG::ControlListener
{
public:
    bool OnControlEvent(int32_t controlId, int32_t code, void* data) override
    {
        Notice notice{controlId, code, {}};
        if (data && (code == VT::WDG::kEventFocusChanged || code == VT::WDG::kNotifyValuePair)) {
            const auto* words = static_cast<const int32_t*>(data);
            notice.record.assign(words, words + (code == VT::WDG::kNotifyValuePair ? 2 : 3));
        }
        notices.push_back(notice);
        return handles;
    }

    std::vector<Notice> notices;
    bool handles = false;
};

} // namespace wdgtest
