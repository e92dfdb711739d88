#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/text/HeapString.h"
#include "player/PlayerSlot.h"
#include "player/include/NotaraLib.h"
#include "player_ui/PlayerLink.h"

class PlayerHost;
class PlayerWindow;
class SamplerEngine;

// The object behind a host handle: the player's audio host (which owns the engine), the
// optional player window and one record per engine slot. It loads numbered instruments of a
// sample collection from the content folder with their companion texts, applies the host's 21
// slot parameters, mutes and selects slots, relays GUI events to the host's callback and records
// the first output pair to a file.
//
// Every operation runs on the host's GUI thread. The slot fields the audio thread shares are
// atomics (PlayerSlot.h); the record stop is a sequentially consistent handshake with the host.
class Player : public PlayerLink
{
public:
    static constexpr int32_t kSlots = 32;
    static constexpr int32_t kKeyFlags = 61; // keys 36..96
    static constexpr size_t kCollectionSize = 1024;

    // Makes the player's host; tests hand in a derived host that watches the audio side.
    using HostFactory = PlayerHost* (*)(Player& owner);

    // Creates the host (and its engine) and publishes the player as the current one.
    explicit Player(HostFactory makeHost = nullptr);
    // Suspends processing, then deletes the host; clears the current player when it is this one.
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The audio host's Init with the system handle, the device, the eco and keyboard settings
    // and the default collection. Runs once, right after construction.
    void Init(void* systemHandle);
    // Stops the device before the player is deleted.
    void StopAudio();
    // 1 in playback mode; else the headless setup path, then the callback's answer to event 1.
    int32_t OpenOptions();

    // 1, or -1 (bad slot), -1..-9 (loader result r gives -r), -10 (any other failure, a missing
    // patch, or a collection name that would leave the content folder).
    int32_t LoadSlot(int32_t slot, int32_t instrument, const char* collection);
    // LoadSlot with the current collection.
    int32_t LoadSlot(int32_t slot, int32_t instrument) { return LoadSlot(slot, instrument, collectionName); }
    // LoadSlot from another collection; the current one is not changed. A null name gives -10.
    int32_t LoadSlotEx(int32_t slot, int32_t instrument, const char* collection);
    int32_t EraseSlot(int32_t slot);
    // The samples the slot's instrument is without (skipped when it loaded, or a zone without
    // one); -1 for a bad slot or one without an instrument. report receives "patch\t<path>" for
    // the patch the slot's last load read or looked for, then a line per file those samples were
    // to come from: "<samples>\t<missing|unreadable>\t<path>" (host paths where the drive map
    // resolves them).
    int32_t SlotLoadReport(int32_t slot, std::string* report) const;
    // Non-zero: all-notes-off to every loaded slot with a channel (queued). 0 does nothing.
    void MuteSlots(int32_t mute);
    // -1 outside -1..31, else 1.
    int32_t SelectSlot(int32_t slot);
    void SetPlaybackMode(bool on) { playbackMode = on; }
    // Parameters 0..20 of an occupied slot; anything else is ignored.
    void SetSlotParam(int32_t slot, int32_t parameter, int32_t value);
    // Copies at most 1023 characters; a null name changes nothing.
    void SelectSampleCollection(const char* name);
    const char* GetCollectionName() const { return collectionName; }
    void SetNotifyProc(NotifyProc proc, void* user);

    // The MIDI road (PlayerMidi.cpp).
    void PlayMidi(const HostMidiEvent* event);
    void ApplyControllerCurve(int32_t slot);

    // GUI events: the player's own handling, then the host callback's result (0 without one).
    int32_t Notify(int32_t event, intptr_t value) override;
    bool UsesEcoSet() const override { return useEcoSet; }
    bool AnimatesKeyboard() const override { return animateKeyboard; }

    // A null name is taken as empty (StartRecord then answers -1). 1.
    int32_t PrepareRecord(const char* fileName, int32_t mode);
    // 1 when the recorder runs afterwards; -1 for a mode other than 0 (WAV), an empty name, or a
    // recorder that could not start (AIFF is not recorded yet).
    int32_t StartRecord();
    // Stops feeding the recorder, waits for the audio thread to leave it, closes the file. 0.
    // In real time the take first gets its frames up to the stop's time on its clock, while the
    // device delivers them (FinishTake).
    int32_t StopRecord();
    // A null info is ignored.
    void GetLibInfo(LibInfo* info);

    bool HasThirtyTwoSlots() const { return true; }
    int32_t SlotCount() const { return kSlots; }
    PlayerWindow* GetWindow() const { return window; }
    SamplerEngine* GetEngine() const override;
    PlayerHost* GetHost() const { return host; }
    // The owner of the dialogs the player opens: the player window while it is open, else none.
    VT::AFW::Window* DialogOwner() const;
    // The window exists and is shown.
    bool IsWindowVisible() const;
    // Opens the window over the parent with the loaded slots and the selection shown; its native
    // handle, 0 without a window.
    int32_t OpenWindow(int32_t parent);

    // What the player window reads and writes of the player.
    SlotRecord GetSlot(int32_t slot) const override;
    bool InPlaybackMode() const override { return playbackMode; }
    uint8_t* KeyFlags() override { return keyFlags; }
    float& ModWheel() override { return modWheel; }
    float& PitchBend() override { return pitchBend; }
    void SendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t slot, bool direct) override;
    void ShowAudioSetup(VT::AFW::Window* parent) override;
    void GetWindowPosition(int32_t& x, int32_t& y) override;
    void SetWindowPosition(int32_t x, int32_t y) override;

    std::optional<uint64_t> FinishTake();

    int32_t recordMode = -1; // -1 none prepared, 0 WAV, 1 AIFF
    HeapString recordFileName;
    // The output's skip counts when the running recording started (its stop reports the rise).
    uint64_t recordSkipRestarts = 0;
    uint64_t recordSkippedFrames = 0;
    uint64_t recordSkipGone = 0;
    // The untold looks of the recorder's writer and of the render clock when the recording began.
    uint64_t recordUntoldWriterLooks = 0;
    uint64_t recordUntoldClockLooks = 0;
    NotifyProc notifyProc = nullptr;
    void* notifyUser = nullptr;
    char collectionName[kCollectionSize] = {};
    bool useEcoSet = false;
    PlayerWindow* window = nullptr; // not owned; the shell attaches the window
    PlayerHost* host = nullptr;
    PlayerSlot slots[kSlots];
    bool playbackMode = false;
    bool animateKeyboard = true;
    int32_t selectedSlot = -1;
    uint8_t keyFlags[kKeyFlags] = {};
    float modWheel = 0.0f;
    float pitchBend = 0.0f;

    // The patch path "<content>\instruments\<collection><suffix>\<n>.vpi" and its ".txt"
    // companion, as stored texts (Windows form). False, with nothing built, for a collection
    // name that contains a separator or is "." or "..". LoadSlot falls back from the eco form
    // to the full one where the eco patch is missing, and says so in the debug output.
    static bool BuildInstrumentPaths(const std::string& contentDir, const char* collection, bool eco,
                                     int32_t instrument, std::string* patchPath, std::string* textPath);
};

// The most recently constructed player still alive, or null.
Player* GetCurrentPlayer();

