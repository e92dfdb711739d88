// notara-pitch-measure: the measures of one note of a recording, for the end-to-end script of the
// grain modes (host/tests/grain_tuning_end_to_end.sh).
//
//   notara-pitch-measure <wav> <from seconds> <seconds> <lags> [<hop seconds>]
//
// Reads the left channel of a 16-bit or 32-bit float WAV file between the two times and prints
//   onset <seconds from `from` to the first sample above 1 % of the loudest>
//   length <seconds from the onset to the last sample above 1 % of the loudest>
//   rms <the RMS from 10 % to 90 % of that length>
//   energy <the sum of the squares over that length, times the frame's seconds>
//   window <seconds from the onset> <Hz, 0 when no pitch is found>
// with a window of 2 x lags frames every hop (50 ms unless given) of the sounding part (YIN, as
// the render tests measure it). Exits with 1 on a file it cannot read.
#include "host/ProgramHelp.h"
#include "tests/common/PitchTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

uint32_t Le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const unsigned char* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The left channel and the rate; false when the file is no PCM 16 or float 32 WAV.
bool ReadWav(const char* path, std::vector<float>& left, double& rate)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    int format = 0, channels = 0, bits = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = Le32(&bytes[at + 4]);
        const std::size_t body = at + 8;
        if (size > bytes.size() - body)
            return false;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
            format = Le16(&bytes[body]);
            channels = Le16(&bytes[body + 2]);
            rate = double(Le32(&bytes[body + 4]));
            bits = Le16(&bytes[body + 14]);
            if (format == 0xFFFE && size >= 26)
                format = Le16(&bytes[body + 24]);
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            if (channels < 1 || !(rate > 0.0) || !((format == 1 && bits == 16) || (format == 3 && bits == 32)))
                return false;
            const std::size_t frame = std::size_t(channels) * std::size_t(bits / 8);
            for (std::size_t i = body; i + frame <= body + size; i += frame) {
                if (format == 1) {
                    left.push_back(float(int16_t(Le16(&bytes[i]))) / 32768.0f);
                } else {
                    float v;
                    std::memcpy(&v, &bytes[i], sizeof v);
                    left.push_back(v);
                }
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    static const char kUsage[] =
        "usage: notara-pitch-measure <wav> <from seconds> <seconds> <lags> [<hop seconds>]\n"
        "  prints the pitch, length and level of the note in that stretch of the WAV file\n";
    if (notara::host::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (argc != 5 && argc != 6) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<float> all;
    double rate = 0.0;
    if (!ReadWav(argv[1], all, rate)) {
        std::fprintf(stderr, "%s: not a 16-bit or float WAV file\n", argv[1]);
        return 1;
    }
    const std::size_t from = std::size_t(std::max(0.0, std::atof(argv[2])) * rate);
    const std::size_t to = std::min(all.size(), from + std::size_t(std::max(0.0, std::atof(argv[3])) * rate));
    const std::size_t lags = std::size_t(std::max(16, std::atoi(argv[4])));
    const double hop = argc == 6 ? std::atof(argv[5]) : 0.05;
    if (from >= to) {
        std::printf("onset 0\nlength 0\nrms 0\n");
        return 0;
    }
    const std::vector<float> x(all.begin() + std::ptrdiff_t(from), all.begin() + std::ptrdiff_t(to));
    float peak = 0.0f;
    for (const float v : x)
        peak = std::max(peak, std::fabs(v));
    std::size_t onset = 0, last = 0;
    while (onset < x.size() && !(std::fabs(x[onset]) > 0.01f * peak))
        ++onset;
    for (std::size_t i = onset; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.01f * peak)
            last = i;
    const std::size_t length = last > onset ? last - onset : 0;
    const double rms = notara::test::Rms(x, onset + length / 10, onset + length * 9 / 10);
    double energy = 0.0;
    for (std::size_t i = onset; i <= onset + length && i < x.size(); ++i)
        energy += double(x[i]) * double(x[i]);
    std::printf("onset %.4f\nlength %.4f\nrms %.6g\nenergy %.6g\n", double(onset) / rate, double(length) / rate, rms,
                energy / rate);
    const std::vector<notara::test::PitchWindow> track =
        notara::test::TrackPitch(x, rate, onset, onset + length, std::size_t(std::clamp(hop, 0.001, 1.0) * rate), lags);
    for (const notara::test::PitchWindow& w : track)
        std::printf("window %.4f %.3f\n", w.seconds - double(onset) / rate, w.hz);
    return 0;
}
