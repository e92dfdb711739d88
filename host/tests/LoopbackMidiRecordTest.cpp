// A note from a loopback MIDI input port plays the demo instrument in slot 0 while the library
// records its output; sox measures the pitch of the recording.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/DeviceFamilies.h"
#include "os/audio/AudioDevices.h"
#include "os/midi/Midi.h"
#include "platform/pxl/RegistryStore.h"
#include "player/include/NotaraLib.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/common/TempRegistry.h"
#include "tests/stream/WavCheck.h"

namespace {

using notara::test::RunCommand;
using notara::test::SoxStatValue;

TEST(LoopbackMidiRecord, ANoteFromALoopbackPortIsRecordedAtItsPitch)
{
    notara::test::TempRegistry registry; // the store files of this process and the demo writer
    notara::test::TempDir dir;
    // A late device block makes the recording report itself incomplete; the pitch still holds.
    notara::test::ScriptedPresenter messages;
    const auto demo = RunCommand("NOTARA_REGISTRY_USER='" + registry.UserFile() + "' NOTARA_REGISTRY_MACHINE='" +
                                 registry.MachineFile() + "' " + NOTARA_DEMO_PROGRAM + " --folder '" +
                                 dir.Path().string() + "' --register --audio-device 'MME Null Output'");
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    ASSERT_EQ(VT::PXL::CreateRegistryStore("NotaraLib", "????"), 1);
    VT::PXL::GetRegistryStore()->WriteInt("QK MidiInPort 0", 1, VT::PXL::kScopeUser);
    VT::PXL::DestroyRegistryStore();

    // Only the null audio devices and the loopback port: the sequencer's ports would come first.
    os::audio::SetAlsaProbing(false);
    for (os::DeviceFamily family : {os::DeviceFamily::DirectSound, os::DeviceFamily::AsioJack,
                                    os::DeviceFamily::AsioTest, os::DeviceFamily::MidiAlsa})
        os::EnableDeviceFamily(family, false);
    os::EnableDeviceFamily(os::DeviceFamily::MidiLoopback, true);
    const int32_t keys = os::CreateLoopbackMidiPort("Keys");

    void* handle = nullptr;
    ASSERT_EQ(VTPlexonLibInit(&handle, 0), 1);
    ASSERT_NE(handle, nullptr);
    const std::string path = dir.File("loopback.wav");
    VTPlexonLibSelectSampleCollection(handle, "Demo");
    ASSERT_EQ(VTPlexonLibLoadSlot(handle, 0, 1), 1);
    VTPlexonLibPrepareRecord(handle, path.c_str(), 0);
    ASSERT_EQ(VTPlexonLibStartRecord(handle), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint8_t on[] = {0x90, 69, 100};
    os::WriteLoopbackMidi(keys, on, sizeof on);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const uint8_t off[] = {0x80, 69, 64};
    os::WriteLoopbackMidi(keys, off, sizeof off);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(VTPlexonLibStopRecord(handle), 0);
    VTPlexonLibDeInit(handle);
    os::RemoveLoopbackMidiPorts();
    for (os::DeviceFamily family : {os::DeviceFamily::DirectSound, os::DeviceFamily::AsioJack,
                                    os::DeviceFamily::MidiAlsa})
        os::EnableDeviceFamily(family, true);

    const auto stat = RunCommand("sox '" + path + "' -n remix 1 stat 2>&1");
    ASSERT_EQ(stat.exitCode, 0) << stat.output;
    EXPECT_GT(SoxStatValue(stat.output, "Maximum amplitude"), 0.05) << stat.output;
    EXPECT_NEAR(SoxStatValue(stat.output, "Rough   frequency"), 440.0, 440.0 * 0.02) << stat.output;
}

} // namespace
