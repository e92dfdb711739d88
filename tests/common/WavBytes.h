#pragma once

// Byte writers for test files made in memory: little- and big-endian integers, and a canonical
// 44-byte WAV file around sample data the caller has laid out.
#include <cstdint>
#include <string>

namespace notara::test {

inline void PutLe(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

inline void PutBe(std::string& out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

// A WAV file holding `data` (interleaved frames): format tag 1 (integer PCM) or 3 (float).
inline std::string WavFileBytes(int formatTag, int channels, int bits, int rate,
                                const std::string& data)
{
    const int blockAlign = channels * bits / 8;
    std::string out = "RIFF";
    PutLe(out, 4 + 24 + 8 + data.size(), 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, uint64_t(formatTag), 2);
    PutLe(out, uint64_t(channels), 2);
    PutLe(out, uint64_t(rate), 4);
    PutLe(out, uint64_t(rate) * uint64_t(blockAlign), 4);
    PutLe(out, uint64_t(blockAlign), 2);
    PutLe(out, uint64_t(bits), 2);
    out += "data";
    PutLe(out, data.size(), 4);
    return out + data;
}

} // namespace notara::test
