// notara-fluid-time: times FluidSynth's render loop over a MIDI song inside this process, so that
// our render can be set against it with loading excluded on both sides. The bank and the song
// are loaded first (untimed); then the song is rendered in 64-frame periods through
// fluid_synth_write_float, dry (reverb and chorus off), on one core, the player driven by the
// synth's sample clock, until the player stops. Prints one line:
//
//   fluidsynth SECONDS_OF_AUDIO RENDER_SECONDS MEAN_ACTIVE_VOICES
//
// once the render is done and, with --out, written as a 16-bit stereo WAV (after the timing). A
// bank or a song that FluidSynth cannot read, a song that renders no audio, or a WAV that cannot be
// written exits 1 with a message, and no line.
//
//   notara-fluid-time BANK.sf2 SONG.mid [--out FILE.wav] [--rate 44100]
#include <fluidsynth.h>

#include "host/ProgramHelp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kPeriod = 64;

double MonotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Interleaved stereo floats as a 16-bit WAV, written beside the target and renamed into place.
bool WriteWav(const std::string& path, const std::vector<float>& frames, int rate)
{
    const uint32_t dataBytes = uint32_t(frames.size() * 2);
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + dataBytes);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    PutLe(bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(bytes, 16, 4);
    PutLe(bytes, 1, 2);
    PutLe(bytes, 2, 2);
    PutLe(bytes, uint32_t(rate), 4);
    PutLe(bytes, uint32_t(rate) * 4, 4);
    PutLe(bytes, 4, 2);
    PutLe(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    PutLe(bytes, dataBytes, 4);
    for (const float v : frames) {
        const long s = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
        PutLe(bytes, uint32_t(uint16_t(int16_t(s))), 2);
    }
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

const char kUsage[] = "usage: notara-fluid-time BANK.sf2 SONG.mid [--out FILE.wav] [--rate 44100]\n"
                      "  renders the song with FluidSynth as fast as it can and prints its render time\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (notara::host::AnswerHelp(argc, argv, kUsage))
        return 0;
    std::vector<std::string> positional;
    std::string out;
    int rate = 44100;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "--" ends the options: what follows are the bank and the song, whatever their names.
        if (optionsEnded)
            positional.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--rate" && i + 1 < argc)
            rate = std::atoi(argv[++i]);
        else if (!arg.empty() && arg[0] == '-')
            return Usage();
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2 || rate < 8000 || rate > 192000)
        return Usage();

    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", double(rate));
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // The song's clock is the synth's own sample count, as in FluidSynth's fast file render.
    fluid_settings_setstr(settings, "player.timing-source", "sample");
    fluid_settings_setint(settings, "synth.lock-memory", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_player_t* player = synth != nullptr ? new_fluid_player(synth) : nullptr;
    int status = 1;
    if (player == nullptr) {
        std::fprintf(stderr, "notara-fluid-time: FluidSynth did not start\n");
    } else if (fluid_synth_sfload(synth, positional[0].c_str(), 1) == FLUID_FAILED) {
        std::fprintf(stderr, "notara-fluid-time: %s: not a SoundFont bank FluidSynth can load\n", positional[0].c_str());
    } else if (!fluid_is_midifile(positional[1].c_str()) || fluid_player_add(player, positional[1].c_str()) != FLUID_OK) {
        std::fprintf(stderr, "notara-fluid-time: %s: not a MIDI file FluidSynth can read\n", positional[1].c_str());
    } else {
        std::vector<float> rendered;
        if (!out.empty())
            rendered.reserve(size_t(rate) * 2 * 600);
        float left[kPeriod];
        float right[kPeriod];
        uint64_t frames = 0;
        uint64_t voiceFrames = 0;
        fluid_player_play(player);
        const double start = MonotonicSeconds();
        while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING) {
            if (fluid_synth_write_float(synth, kPeriod, left, 0, 1, right, 0, 1) != FLUID_OK)
                break;
            frames += kPeriod;
            voiceFrames += uint64_t(fluid_synth_get_active_voice_count(synth)) * kPeriod;
            if (!out.empty())
                for (int i = 0; i < kPeriod; ++i) {
                    rendered.push_back(left[i]);
                    rendered.push_back(right[i]);
                }
        }
        const double seconds = MonotonicSeconds() - start;
        // A song whose tracks FluidSynth could not read stops at once, having played nothing.
        if (fluid_player_get_total_ticks(player) <= 0 || frames == 0) {
            std::fprintf(stderr, "notara-fluid-time: %s: FluidSynth rendered nothing of it\n", positional[1].c_str());
        } else if (!out.empty() && !WriteWav(out, rendered, rate)) {
            std::fprintf(stderr, "notara-fluid-time: %s: not written\n", out.c_str());
        } else {
            std::printf("fluidsynth %.3f %.4f %.2f\n", double(frames) / rate, seconds,
                        double(voiceFrames) / double(frames));
            status = std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    if (player != nullptr)
        delete_fluid_player(player);
    if (synth != nullptr)
        delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return status;
}
