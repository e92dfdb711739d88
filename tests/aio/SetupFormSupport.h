#pragma once

#include <cstdint>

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

} // namespace notara::test
