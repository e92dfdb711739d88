#pragma once

#include <cstdint>

#include "afw/Application.h"

class Player;

// The library's application object: starts the in-house libraries, the preferences, the log
// file, the private heap and the event loop, and stops them again. It is created at the first
// VTPlexonLibInit (never while the library is being loaded) and lives until the process ends.
class PlayerApplication : public VT::AFW::Application
{
public:
    // Answers true, whatever the steps reported.
    bool Init() override;
    // Keeps PrivateHeap::Destroy's result (ExitResult).
    void Exit(bool initResult) override;

    int32_t ExitResult() const { return m_exitResult; }

    // The process-wide application, created on first use.
    static PlayerApplication& Get();

    // Stands in for a Windows library's process attach and detach. Attach counts live players:
    // the first runs the start-up on the calling thread, which becomes the GUI thread; Detach of
    // the last runs the shut-down. A new Attach after that starts everything again.
    static void Attach();
    static void Detach();
    static int32_t AttachCount();

    // Makes the player of a new host handle: `new Player()` unless replaced (tests make it fail).
    // A factory may answer null or throw; either means no player.
    using PlayerFactory = Player* (*)();
    static PlayerFactory SetPlayerFactory(PlayerFactory factory);
    static Player* CreatePlayer();

private:
    int32_t m_exitResult = 0;
};
