#pragma once
// Process-wide switches for the families of devices the driver manager enumerates. Tests turn
// families off (or the scripted ones on) to pin the device lists down; the switches are read at
// each enumeration, so a change takes effect at the next driver-manager creation.

namespace os {

enum class DeviceFamily {
    AlsaPcm,      // ALSA playback and capture PCMs (also os::audio::SetAlsaProbing)
    Null,         // the null output and input
    DirectSound,  // the DirectSound-style drivers over the audio endpoints
    AsioJack,     // the JACK server as an ASIO-style driver
    AsioTest,     // the scripted ASIO-style double (off unless a test turns it on)
    MidiAlsa,     // the ALSA sequencer's MIDI ports
    MidiLoopback, // in-process loopback MIDI ports
};

void EnableDeviceFamily(DeviceFamily family, bool on);
bool IsDeviceFamilyEnabled(DeviceFamily family);

} // namespace os
