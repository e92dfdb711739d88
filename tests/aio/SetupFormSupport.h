#pragma once

#include <cstdint>
#include <cstdio>

#include "aio/AudioHost.h"
#include "wdg/Form.h"

namespace notara::test {

// Adds a control of type T with an id and a rectangle to a form built in code, as the setup
// tabs' forms hold them.
template <class T>
T* AddControl(VT::WDG::Form& form, int32_t id, VT::PXL::RegionRect rect = {})
{
    auto* control = new T();
    control->SetId(id);
    control->SetRect(rect);
    form.AddControl(control);
    return control;
}

// A host with two outputs named "Out 1" and "Out 2" and no inputs, as the player's.
class TwoOutputHost : public AudioHost
{
public:
    int32_t GetNumOutputs() override { return 2; }
    void GetOutputPortName(int32_t channel, char* text, int32_t size) override
    {
        std::snprintf(text, size_t(size), "Out %d", channel + 1);
    }
};

} // namespace notara::test
