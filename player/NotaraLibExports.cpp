// The library's C interface (include/NotaraLib.h). Every function is a thin wrapper around the
// player: it formats its entry and exit lines for the log (which drops them), calls one player
// operation and answers. No C++ exception crosses into the host: each body catches everything and
// answers its failure value. A null handle does nothing and answers 0, or -1 where the function
// has failure codes.

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "afw/Application.h"
#include "platform/pxl/FatalError.h"
#include "platform/text/HeapString.h"
#include "player/LogFile.h"
#include "player/Player.h"
#include "player/PlayerApplication.h"
#include "player/PlayerFrame.h"
#include "player_ui/PlayerWindow.h"
#include "player/include/NotaraLib.h"

#define NOTARA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kLibraryVersion = NOTARALIB_VERSION;

// Log lines print handles and event addresses as signed numbers of pointer width.
intptr_t Address(const void* pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

const char* Text(const char* text)
{
    return text != nullptr ? text : "(null)";
}

__attribute__((format(printf, 1, 2))) void LogLine(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    HeapString text(line);
    LogFile::Write(text.IsNull() ? "" : text.GetText());
}

Player* ToPlayer(void* handle)
{
    return static_cast<Player*>(handle);
}

// Runs body; an exception it throws becomes the failure value and a line on the debug output.
template <typename Result, typename Body>
Result Guarded(const char* name, Result failure, Body body)
{
    try {
        return body();
    } catch (const std::exception& error) {
        VT::PXL::DebugPrintf("%s: %s\n", name, error.what());
    } catch (...) {
        VT::PXL::DebugPrintf("%s: unexpected exception\n", name);
    }
    return failure;
}

} // namespace

NOTARA_EXPORT int32_t VTPlexonLibInit(void** handle, int32_t systemHandle)
{
    if (handle == nullptr)
        return -1;
    *handle = nullptr;
    return Guarded<int32_t>("VTPlexonLibInit", -1, [&]() -> int32_t {
        PlayerApplication::Attach();
        Player* player = nullptr;
        PlayerWindow* window = nullptr;
        try {
            player = PlayerApplication::CreatePlayer();
            if (player == nullptr)
                throw std::bad_alloc();
            PlayerFrame* frame = PlayerFrame::Current();
            window = new PlayerWindow(frame != nullptr ? frame->GetResourceProvider() : nullptr, player);
            player->window = window;
            // The host's system handle travels as a number to the audio host.
            player->Init(reinterpret_cast<void*>(static_cast<intptr_t>(systemHandle)));
        } catch (...) {
            delete player;
            delete window;
            // No player was made: the attach it would have held is undone.
            PlayerApplication::Detach();
            throw;
        }
        *handle = player;
        return 1;
    });
}

NOTARA_EXPORT void VTPlexonLibDeInit(void* handle)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return;
    Guarded<int>("VTPlexonLibDeInit", 0, [&] {
        PlayerWindow* window = player->window;
        try {
            player->StopAudio();
        } catch (...) {
            VT::PXL::DebugPrintf("VTPlexonLibDeInit: the audio did not stop cleanly\n");
        }
        delete player;
        delete window;
        PlayerApplication::Detach();
        return 0;
    });
}

NOTARA_EXPORT int32_t VTPlexonLibOpenPlexonWindow(void* handle, int32_t parent, uint8_t show)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibOpenPlexonWindow: enter %" PRIdPTR " %i %i", Address(handle), parent, show);
    return Guarded<int32_t>("VTPlexonLibOpenPlexonWindow", 0, [&]() -> int32_t {
        PlayerWindow* window = player->window;
        if (window == nullptr)
            return 0;
        if (show != 0) {
            if (window->IsVisible())
                return 0;
            return player->OpenWindow(parent);
        }
        if (window->IsVisible()) {
            window->Show(false);
            window->Close();
        }
        return 0;
    });
}

NOTARA_EXPORT uint8_t VTPlexonLibOpenOptionsDialog(void* handle, int32_t)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    return Guarded<uint8_t>("VTPlexonLibOpenOptionsDialog", 0,
                            [&] { return static_cast<uint8_t>(player->OpenOptions()); });
}

NOTARA_EXPORT int32_t VTPlexonLibLoadSlot(void* handle, int32_t slot, int32_t instrument)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return -1;
    LogLine("VTPlexonLibLoadSlot: enter %" PRIdPTR " %i %i", Address(handle), slot, instrument);
    return Guarded<int32_t>("VTPlexonLibLoadSlot", -10, [&] { return player->LoadSlot(slot, instrument); });
}

NOTARA_EXPORT int32_t VTPlexonLibLoadSlotEx(void* handle, int32_t slot, int32_t instrument,
                                            const char* collection)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return -1;
    LogLine("VTPlexonLibLoadSlotEx: enter %" PRIdPTR " %i %i %s", Address(handle), slot, instrument,
            Text(collection));
    if (collection == nullptr)
        return -10;
    return Guarded<int32_t>("VTPlexonLibLoadSlotEx", -10,
                            [&] { return player->LoadSlotEx(slot, instrument, collection); });
}

NOTARA_EXPORT int32_t VTPlexonLibEraseSlot(void* handle, int32_t slot)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return -1;
    LogLine("VTPlexonLibEraseSlot: enter %" PRIdPTR " %i", Address(handle), slot);
    int32_t result = Guarded<int32_t>("VTPlexonLibEraseSlot", -1, [&] { return player->EraseSlot(slot); });
    LogLine("VTPlexonLibEraseSlot: exit %" PRIdPTR " %i", Address(handle), slot);
    return result;
}

NOTARA_EXPORT int32_t VTPlexonLibMuteSlots(void* handle, int32_t mute)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibMuteSlots: enter %" PRIdPTR " %i", Address(handle), mute);
    Guarded<int32_t>("VTPlexonLibMuteSlots", 0, [&] {
        player->MuteSlots(mute);
        return 0;
    });
    LogLine("VTPlexonLibMuteSlots: exit %" PRIdPTR " %i", Address(handle), mute);
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibSelectSlot(void* handle, int32_t slot)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return -1;
    LogLine("VTPlexonLibSelectSlot: enter %" PRIdPTR " %i", Address(handle), slot);
    int32_t result = Guarded<int32_t>("VTPlexonLibSelectSlot", -1, [&] { return player->SelectSlot(slot); });
    LogLine("VTPlexonLibSelectSlot: exit %" PRIdPTR " %i", Address(handle), slot);
    return result;
}

NOTARA_EXPORT int32_t VTPlexonLibSetPlaybackMode(void* handle, int32_t on)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibSetPlaybackMode: enter %" PRIdPTR " %i", Address(handle), on);
    player->SetPlaybackMode(on != 0);
    LogLine("VTPlexonLibSetPlaybackMode: exit %" PRIdPTR " %i", Address(handle), on);
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibSetSlotParam(void* handle, int32_t slot, int32_t parameter, int32_t value)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibSetSlotParam: enter %" PRIdPTR " %i %i %i", Address(handle), slot, parameter, value);
    Guarded<int32_t>("VTPlexonLibSetSlotParam", 0, [&] {
        player->SetSlotParam(slot, parameter, value);
        return 0;
    });
    LogLine("VTPlexonLibSetSlotParam: exit %" PRIdPTR " %i %i %i", Address(handle), slot, parameter, value);
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibGetSlotParam(void* handle, int32_t slot, int32_t parameter)
{
    // Reading slot parameters is not offered: -1 for every slot and parameter.
    LogLine("VTPlexonLibGetSlotParam: enter %" PRIdPTR " %i %i", Address(handle), slot, parameter);
    LogLine("VTPlexonLibGetSlotParam: exit %" PRIdPTR " %i %i", Address(handle), slot, parameter);
    return -1;
}

NOTARA_EXPORT int32_t VTPlexonLibGetSlotLoadReport(void* handle, int32_t slot, char* text, int32_t size)
{
    Player* player = ToPlayer(handle);
    if (text != nullptr && size > 0)
        text[0] = '\0';
    if (player == nullptr)
        return -1;
    LogLine("VTPlexonLibGetSlotLoadReport: enter %" PRIdPTR " %i", Address(handle), slot);
    return Guarded<int32_t>("VTPlexonLibGetSlotLoadReport", -1, [&] {
        std::string files;
        const int32_t missing = player->SlotLoadReport(slot, text != nullptr && size > 0 ? &files : nullptr);
        if (text != nullptr && size > 0) {
            const size_t n = std::min(files.size(), size_t(size) - 1);
            std::memcpy(text, files.data(), n);
            text[n] = '\0';
        }
        return missing;
    });
}

NOTARA_EXPORT int32_t VTPlexonLibSelectSampleCollection(void* handle, const char* name)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibSelectSampleCollection: enter %" PRIdPTR " %s", Address(handle), Text(name));
    if (name != nullptr)
        player->SelectSampleCollection(name);
    LogLine("VTPlexonLibSelectSampleCollection: exit %" PRIdPTR " %s", Address(handle), Text(name));
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibPlayMidi(void* handle, const HostMidiEvent* event)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr || event == nullptr)
        return 0;
    LogLine("VTPlexonLibPlayMidi: enter %" PRIdPTR " %i midi: %i %i %i %i %i", Address(handle), event->slot,
            event->status, event->data1, event->data2, event->reserved, event->reserved2);
    Guarded<int32_t>("VTPlexonLibPlayMidi", 0, [&] {
        player->PlayMidi(event);
        return 0;
    });
    LogLine("VTPlexonLibPlayMidi: exit %" PRIdPTR " %" PRIdPTR, Address(handle), Address(event));
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibSetNotifyProc(void* handle, NotifyProc proc, void* user)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibSetNotifyProc: enter %" PRIdPTR " %" PRIdPTR " %" PRIdPTR, Address(handle),
            Address(reinterpret_cast<const void*>(proc)), Address(user));
    player->SetNotifyProc(proc, user);
    LogLine("VTPlexonLibSetNotifyProc: exit %" PRIdPTR " %" PRIdPTR " %" PRIdPTR, Address(handle),
            Address(reinterpret_cast<const void*>(proc)), Address(user));
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibPrepareRecord(void* handle, const char* fileName, int32_t mode)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibPrepareRecord: enter %" PRIdPTR " %s %i", Address(handle), Text(fileName), mode);
    // A null name is taken as empty: StartRecord then refuses.
    int32_t result = Guarded<int32_t>("VTPlexonLibPrepareRecord", 0,
                                      [&] { return player->PrepareRecord(fileName != nullptr ? fileName : "", mode); });
    LogLine("VTPlexonLibPrepareRecord: exit %" PRIdPTR " %s %i", Address(handle), Text(fileName), mode);
    return result;
}

NOTARA_EXPORT int32_t VTPlexonLibStartRecord(void* handle)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return -1;
    LogLine("VTPlexonLibStartRecord: enter %" PRIdPTR, Address(handle));
    int32_t result = Guarded<int32_t>("VTPlexonLibStartRecord", -1, [&] { return player->StartRecord(); });
    LogLine("VTPlexonLibStartRecord: exit %" PRIdPTR, Address(handle));
    return result;
}

NOTARA_EXPORT int32_t VTPlexonLibStopRecord(void* handle)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    LogLine("VTPlexonLibStopRecord: enter %" PRIdPTR, Address(handle));
    Guarded<int32_t>("VTPlexonLibStopRecord", 0, [&] { return player->StopRecord(); });
    LogLine("VTPlexonLibStopRecord: exit %" PRIdPTR, Address(handle));
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibGetLibInfo(void* handle, LibInfo* info)
{
    Player* player = ToPlayer(handle);
    if (player == nullptr)
        return 0;
    // The texts say GetInfo, as they always have.
    LogLine("VTPlexonLibGetInfo: enter %" PRIdPTR " %" PRIdPTR, Address(handle), Address(info));
    if (info != nullptr) {
        Guarded<int32_t>("VTPlexonLibGetLibInfo", 0, [&] {
            player->GetLibInfo(info);
            return 0;
        });
    }
    LogLine("VTPlexonLibGetInfo: exit %" PRIdPTR " %" PRIdPTR, Address(handle), Address(info));
    return 0;
}

NOTARA_EXPORT int32_t VTPlexonLibGetVersion(void)
{
    return kLibraryVersion;
}

NOTARA_EXPORT int32_t VTPlexonLibMouseEvent(void*)
{
    return 0;
}

NOTARA_EXPORT void* VTAFWEntry(void*, int32_t index)
{
    return index <= 0 ? static_cast<void*>(VT::AFW::Application::Instance()) : nullptr;
}
