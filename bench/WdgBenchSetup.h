#pragma once

// What the widget benchmarks share: an application whose module the benchmark chooses, and a
// form host without a window.
#include "afw/Application.h"
#include "wdg/FormHost.h"
#include "wdg/FormStack.h"

namespace wdgbench {

class BenchApplication : public VT::AFW::Application
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};

class Windowless : public VT::WDG::FormHost
{
public:
    Windowless() : FormHost(nullptr, nullptr, true) { GetStack()->SetHost(this); }
    VT::AFW::Window* GetWindow() const override { return nullptr; }
};

} // namespace wdgbench
