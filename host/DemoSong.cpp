#include "host/DemoSong.h"

#include "host/SmfWriter.h"

namespace notara::host {
namespace {

constexpr uint32_t kPpq = 480;
constexpr uint32_t kBar = 4 * kPpq;

using Note = SmfNote;

} // namespace

const DemoProgression kDemoProgression = {
    {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}},
    {48, 45, 41, 43},
    {{72, 76, 79, 76, 74, 72, 71, 72},
     {69, 72, 76, 72, 74, 76, 77, 76},
     {77, 76, 74, 72, 69, 72, 74, 72},
     {71, 74, 79, 77, 76, 74, 72, 71}},
};

std::vector<uint8_t> BuildDemoSong()
{
    const auto& chords = kDemoProgression.chords;
    const auto& bass = kDemoProgression.bass;
    const auto& melody = kDemoProgression.melody;
    std::vector<Note> sine, pluck, organ, kit;
    for (uint32_t bar = 0; bar < 4; ++bar) {
        const uint32_t at = bar * kBar;
        for (uint8_t key : chords[bar])
            sine.push_back({at, kBar - kPpq / 4, key, 70});
        organ.push_back({at, 2 * kPpq - 30, bass[bar], 90});
        organ.push_back({at + 2 * kPpq, 2 * kPpq - 30, bass[bar], 80});
        for (uint32_t step = 0; step < 8; ++step) {
            const uint32_t t = at + step * kPpq / 2;
            pluck.push_back({t, kPpq / 2 - 20, melody[bar][step], uint8_t(step % 2 == 0 ? 100 : 80)});
            kit.push_back({t, kPpq / 4, 42, uint8_t(step % 2 == 0 ? 90 : 60)});
            if (step % 4 == 0)
                kit.push_back({t, kPpq / 2, 36, 110});
            if (step % 4 == 2)
                kit.push_back({t, kPpq / 2, 38, 100});
        }
    }

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, uint8_t(kPpq >> 8),
                                 uint8_t(kPpq & 0xFF)};
    // Tempo 500000 µs per quarter (120 bpm), 4/4 with 24 clocks a click and 8 32nds a quarter.
    PutTrack(file, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02,
                    0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
    PutTrack(file, ChannelTrack(0, sine));
    PutTrack(file, ChannelTrack(1, pluck));
    PutTrack(file, ChannelTrack(2, organ));
    PutTrack(file, ChannelTrack(3, kit));
    return file;
}

} // namespace notara::host
