#pragma once

#include <cstdint>

class Player;

namespace VT::WDG {
class ResourceProvider;
}

// The player's main window. The windowed player comes later: this stand-in is never visible,
// opens and closes nothing and has no native window, so the host is handed 0 for it.
class PlayerWindow
{
public:
    PlayerWindow(VT::WDG::ResourceProvider* provider, Player* player)
        : m_provider(provider), m_player(player)
    {
    }

    void Open(int32_t) {}
    void Close() {}
    bool IsVisible() const { return false; }
    void Show(bool) {}
    int32_t GetNativeHandle() const { return 0; }

    VT::WDG::ResourceProvider* GetResourceProvider() const { return m_provider; }
    Player* GetPlayer() const { return m_player; }

private:
    VT::WDG::ResourceProvider* m_provider;
    Player* m_player;
};
