#include "player/PlayerFrame.h"

#include "wdg/ResourceProvider.h"

namespace {
constinit PlayerFrame* openFrame = nullptr;
}

PlayerFrame::PlayerFrame() : m_provider(new VT::WDG::ResourceProvider())
{
}

PlayerFrame::~PlayerFrame()
{
    if (openFrame == this)
        openFrame = nullptr;
    delete m_provider;
}

bool PlayerFrame::Init(void*)
{
    SetName("Quellink Demo");
    m_provider->Init(1, 1);
    openFrame = this;
    return true;
}

void PlayerFrame::Exit(bool initResult)
{
    if (openFrame == this)
        openFrame = nullptr;
    m_provider->Release();
    EventLoop::Exit(initResult);
}

PlayerFrame* PlayerFrame::Current()
{
    return openFrame;
}
