#pragma once

#include "afw/Window.h"
#include "player_ui/KeyboardPanel.h"
#include "player_ui/RackPanel.h"
#include "wdg/FormHost.h"

#include <cstdint>

namespace VT::AFW {
struct PeriodicHandler;
}
namespace VT::WDG {
class ResourceProvider;
}

class PlayerLink;

// The player's main window: a pop-up showing the rack (FRM 100) above the keyboard (FRM 1) in one
// form stack. It lives as long as its player and can be opened and closed any number of times;
// between openings the forms keep their state. What happens in it goes to the player's Notify.
class PlayerWindow : public VT::WDG::FormHost
{
public:
    PlayerWindow(VT::WDG::ResourceProvider* provider, PlayerLink* player);
    ~PlayerWindow() override;

    VT::AFW::Window* GetWindow() const override;

    // Loads the two forms afresh and creates the native window (at the saved position); the
    // caller fills the rack and shows it.
    void Open(int32_t parent);
    // Destroys the native window; nothing when there is none.
    void Close();
    bool IsVisible() const;
    void Show(bool show);
    // The native window's handle as the host gets it, 0 while closed.
    int32_t GetNativeHandle() const;

    VT::AFW::Window* GetWindowPart() { return &m_part; }
    RackPanel& GetRack() { return m_rack; }
    KeyboardPanel& GetKeyboard() { return m_keyboard; }
    PlayerLink* GetPlayer() const { return m_player; }

private:
    class Part : public VT::AFW::MainTopWindow
    {
    public:
        explicit Part(PlayerWindow& owner) : m_owner(owner) {}
        bool HandleEvent(int32_t code, void* data) override { return m_owner.OnEvent(code, data); }

    private:
        PlayerWindow& m_owner;
    };

    bool HandleStackEvent(int32_t code, void* data);
    bool OnEvent(int32_t code, void* data);

    Part m_part;
    VT::AFW::PeriodicHandler* m_periodic = nullptr;
    KeyboardPanel m_keyboard;
    RackPanel m_rack;
    VT::AFW::SecondTopWindow m_parent;
    PlayerLink* m_player;
};
