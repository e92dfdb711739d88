#pragma once
// Switches for the MIDI device families, read whenever the devices are counted: the ALSA
// sequencer's ports and the in-process loopback ports. Both are on until a test turns them off.

namespace os {

enum class MidiFamily { AlsaSequencer, Loopback };

void EnableMidiFamily(MidiFamily family, bool on);
bool IsMidiFamilyEnabled(MidiFamily family);

} // namespace os
