#pragma once

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aio/AudioDeviceManager.h"
#include "aio/AudioHost.h"
#include "os/DialogPresenter.h"
#include "os/DeviceFamilies.h"
#include "os/audio/AudioDevices.h"
#include "os/dsound/DirectSound.h"
#include "platform/pxl/RegistryStore.h"
#include "platform/text/HeapString.h"
#include "tests/common/TempRegistry.h"

namespace notara::test {

// An ALSA whose "default" does not open until the test releases it (a sound server behind it that
// hangs), and then opens; nothing else opens. HeldAlsa::Begin makes a new one the current one,
// never destroyed: a question left behind may wait on it after the test. Its opens are the PCM
// opens of the device lists (os::audio::SetAlsaPcmProbe) until End.
class HeldAlsa
{
public:
    static void Begin()
    {
        static auto* kept = new std::vector<std::unique_ptr<HeldAlsa>>;
        kept->push_back(std::make_unique<HeldAlsa>());
        Current().store(kept->back().get());
        os::audio::SetAlsaProbing(true);
        os::audio::SetAlsaPcmProbe(&Open);
    }
    static void Release()
    {
        HeldAlsa* held = Current().load();
        std::lock_guard<std::mutex> lock(held->mutex_);
        held->free_ = true;
        held->released_.notify_all();
    }
    static void End()
    {
        Release();
        os::audio::SetAlsaPcmProbe(nullptr);
        os::audio::SetAlsaProbing(false);
    }

private:
    static std::atomic<HeldAlsa*>& Current()
    {
        static std::atomic<HeldAlsa*> current{nullptr};
        return current;
    }
    static bool Open(const char* pcm, os::audio::Direction)
    {
        if (std::strcmp(pcm, "default") != 0)
            return false;
        HeldAlsa* held = Current().load();
        std::unique_lock<std::mutex> lock(held->mutex_);
        held->released_.wait(lock, [held] { return held->free_; });
        return true;
    }

    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

// An ALSA that answers at once: "default" opens in both directions when `opens` (and nothing else
// does); every PCM open the device lists, format queries and stream opens make is counted, per
// PCM and direction (a stream that it lets open then opens the real PCM). Begin installs it, End
// takes it away.
class CountingAlsa
{
public:
    static void Begin(bool opens)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Opens() = opens;
        Counts().clear();
        os::audio::SetAlsaProbing(true);
        os::audio::SetAlsaPcmProbe(&Open);
    }
    static void End()
    {
        os::audio::SetAlsaPcmProbe(nullptr);
        os::audio::SetAlsaProbing(false);
    }
    // From now on "default" opens (or is refused, as a sound server that stopped answering).
    static void SetOpens(bool opens)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Opens() = opens;
    }
    // How often `pcm` was opened for output (or input).
    static int Count(const char* pcm, bool output)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Counts()[std::string(pcm) + (output ? " out" : " in")];
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static bool& Opens()
    {
        static bool opens = false;
        return opens;
    }
    static std::map<std::string, int>& Counts()
    {
        static std::map<std::string, int> counts;
        return counts;
    }
    static bool Open(const char* pcm, os::audio::Direction direction)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        ++Counts()[std::string(pcm) + (direction == os::audio::Direction::Output ? " out" : " in")];
        return Opens() && std::strcmp(pcm, "default") == 0;
    }
};

// The audio library's test environment: preferences in temporary files, only the null devices,
// real-time pacing unless a test asks for freewheel, default null options.
class AioEnvironment
{
public:
    // With midi the loopback MIDI ports are listed (the ALSA sequencer's never are).
    explicit AioEnvironment(bool freewheel = false, bool midi = false)
    {
        VT::PXL::CreateRegistryStore("NotaraLib", "????");
        os::audio::SetAlsaProbing(false);
        SwitchDriverFamilies(false);
        os::EnableDeviceFamily(os::DeviceFamily::MidiLoopback, midi);
        os::audio::SetNullDeviceOptions(os::audio::NullDeviceOptions{});
        os::audio::SetNullFreewheel(freewheel);
        AudioDeviceManager::SetNextInstanceNumber(0);
    }
    ~AioEnvironment()
    {
        os::audio::SetNullFreewheel(false);
        os::audio::SetNullDeviceOptions(os::audio::NullDeviceOptions{});
        os::dsound::SetOptions(os::dsound::Options{});
        SwitchDriverFamilies(true);
        VT::PXL::DestroyRegistryStore();
    }

    // The DirectSound, ASIO and MIDI families: off in this environment unless a test turns them
    // on, so the device lists hold only the MME drivers. The scripted ASIO double stays off.
    static void SwitchDriverFamilies(bool on)
    {
        using os::DeviceFamily;
        for (DeviceFamily family : {DeviceFamily::DirectSound, DeviceFamily::AsioJack,
                                    DeviceFamily::MidiAlsa, DeviceFamily::MidiLoopback})
            os::EnableDeviceFamily(family, on);
        os::EnableDeviceFamily(DeviceFamily::AsioTest, false);
    }

    static std::string ReadText(const char* key, bool* found = nullptr)
    {
        HeapString text;
        const bool ok = VT::PXL::GetRegistryStore()->ReadString(key, "", &text,
                                                                VT::PXL::kScopeUserThenMachine);
        if (found)
            *found = ok;
        return text.GetText() ? text.GetText() : "";
    }
    static int ReadInt(const char* key, int fallback, bool* found = nullptr)
    {
        int value = fallback;
        const bool ok = VT::PXL::GetRegistryStore()->ReadInt(key, fallback, &value,
                                                             VT::PXL::kScopeUserThenMachine);
        if (found)
            *found = ok;
        return value;
    }
    static void WriteText(const char* key, const char* value)
    {
        VT::PXL::GetRegistryStore()->WriteString(key, value, VT::PXL::kScopeUser);
    }
    static void WriteInt(const char* key, int value)
    {
        VT::PXL::GetRegistryStore()->WriteInt(key, value, VT::PXL::kScopeUser);
    }

    // The file of the user's hive.
    const std::string& UserFile() const { return registry_.UserFile(); }

private:
    TempRegistry registry_;
};

// A dialog presenter that records titles and answers from a fixed value.
class ScriptedDialogs : public os::DialogPresenter
{
public:
    explicit ScriptedDialogs(int answer) : answer_(answer) { previous_ = os::SetDialogPresenter(this); }
    ~ScriptedDialogs() override { os::SetDialogPresenter(previous_); }
    int Present(const os::DialogRequest& request) override
    {
        titles.push_back(request.title ? request.title : "");
        return answer_;
    }
    std::vector<std::string> titles;

private:
    int answer_;
    os::DialogPresenter* previous_;
};

// A device manager started as the library starts it (Init, then RestoreDevice) with `device`
// stored as its audio device on outputs 1 and 2; `restored` is what RestoreDevice answered.
struct RestoredDeviceManager
{
    explicit RestoredDeviceManager(const char* device)
    {
        AioEnvironment::WriteText("QK AudioDevice", device);
        AioEnvironment::WriteInt("QK OutputChannel 0", 0);
        AioEnvironment::WriteInt("QK OutputChannel 1", 1);
        manager->Init(nullptr);
        restored = manager->RestoreDevice();
    }

    AudioDeviceManager* manager = new AudioDeviceManager(nullptr); // the host's
    AudioHost host{manager};
    int32_t restored = 0;
};

} // namespace notara::test
