#pragma once

#include "afw/EventLoop.h"

namespace VT::WDG {
class ResourceProvider;
}

// The library's event loop: owns the resource provider of the player's windows and is published
// process-wide while it is open.
class PlayerFrame : public VT::AFW::EventLoop
{
public:
    PlayerFrame();
    ~PlayerFrame() override;

    // Names the loop, opens the provider's caches (which may fail: no resource maps ship yet),
    // publishes the frame. True.
    bool Init(void* argument) override;
    // Withdraws the frame, releases the caches, stops the loop.
    void Exit(bool initResult) override;

    VT::WDG::ResourceProvider* GetResourceProvider() const { return m_provider; }

    // The open frame, or null.
    static PlayerFrame* Current();

private:
    VT::WDG::ResourceProvider* m_provider;
};
