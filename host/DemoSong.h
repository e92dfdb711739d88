#pragma once

#include <cstdint>
#include <vector>

namespace notara::host {

// The demo song as a Standard MIDI File: format 1, 480 ticks per quarter note, 120 bpm, four bars
// (8 s). Track 0 holds the tempo and the time signature; tracks 1 to 4 play on channels 0 to 3:
// chords for Sine, a melody for Pluck, a bass for Organ and a pattern for Kit.
std::vector<uint8_t> BuildDemoSong();

// The demo's four bars (C, A minor, F, G): per bar a chord, a bass key and eight melody keys.
struct DemoProgression
{
    uint8_t chords[4][3];
    uint8_t bass[4];
    uint8_t melody[4][8];
};
extern const DemoProgression kDemoProgression;

} // namespace notara::host
