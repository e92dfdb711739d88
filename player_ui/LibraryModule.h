#pragma once

#include "afw/Application.h"
#include "os/Resource.h"

// The library's module instance (its linked resources) that the player's start-up stores in the
// application; null before start-up and in programs without an application.
inline const os::ResourceTable* LibraryModule()
{
    const VT::AFW::Application* application = VT::AFW::Application::Instance();
    return application ? application->GetModuleInstance() : nullptr;
}
