#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace notara::host {

// What the host needs of a recorded WAV or AIFF file.
struct WavInfo
{
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataBytes = 0; // as the data chunk states it, capped at the bytes the file holds

    double Seconds() const
    {
        return blockAlign == 0 || sampleRate == 0 ? 0.0
                                                  : double(dataBytes / blockAlign) / double(sampleRate);
    }
};

// Reads the RIFF/WAVE chunk headers: "fmt " (at least 16 bytes) and "data" must be there. False
// with a message otherwise; a data chunk of 0 bytes is not an error here. `data` may be the first
// `size` bytes of a file of `fileSize` bytes (0: the same as size).
bool ReadWavHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error,
                   uint64_t fileSize = 0);
bool ReadWavFileHeader(const std::string& path, WavInfo& info, std::string& error);

// Reads the FORM/AIFF chunk headers (big-endian, padded to an even length) into the same record:
// "COMM" (at least 18 bytes: channels, frames, bits, an 80-bit extended rate) and "SSND" must be
// there, and the COMM frame count and the SSND size must fit the file. dataBytes is the sample
// bytes that the SSND chunk holds; formatTag stays 0.
bool ReadAiffHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error, uint64_t fileSize = 0);
bool ReadAiffFileHeader(const std::string& path, WavInfo& info, std::string& error);

// Removes the first `frames` sample frames of a WAV (or, with aiff, an AIFF) file (all of them
// when it holds fewer): the samples after them and any chunk after the samples move forward and
// the sizes in the headers shrink to match. The trimmed file is written beside the recording and
// renamed over it once whole, so a failure leaves the recording as it was. An odd byte count is
// avoided by removing one frame less. A non-zero *stop (a signal handler's flag) abandons the
// trim between slices. False with a message when the file cannot be read, written, replaced or
// is not of the kind, or when stopped.
bool TrimLeadingFrames(const std::string& path, bool aiff, uint64_t frames, std::string& error,
                       const volatile std::sig_atomic_t* stop = nullptr);

// The number of sample frames at the start of a WAV (aiff: AIFF) file of signed PCM samples whose
// bytes are all 0, counted up to `limit`. False with a message when the file cannot be read.
bool CountSilentLeadingFrames(const std::string& path, bool aiff, uint64_t limit, uint64_t& frames,
                              std::string& error);

// The recorder limits its samples to 32766 in magnitude: a 16-bit sample there or beyond was cut.
constexpr int16_t kClippedLevel = 32766;

// The number of 16-bit samples of a WAV (aiff: AIFF) file at the clipped level or beyond (other
// widths: 0). False with a message when the file cannot be read.
bool CountClippedSamples(const std::string& path, bool aiff, uint64_t& samples, std::string& error);

} // namespace notara::host
