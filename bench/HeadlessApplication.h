#pragma once
// The application object of benchmarks that open windows or dialogs on the headless backend.

#include "afw/Application.h"

namespace bench {

class HeadlessApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

} // namespace bench
