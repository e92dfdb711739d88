#pragma once

// Readers of container formats that live in a higher subsystem (the importers) and that each
// sample pool owns one of. The higher subsystem registers its makers at library start-up; a pool
// made before that, or after they are removed, has none.

#include <cstdint>
#include <memory>
#include <string>

class ContentPath;
class SoundFontHeaderReader;
class Stream;

// One loop entry of a wave's sampler chunk: frames of the file's grid, end the last frame of the
// loop.
struct GigaWaveLoop
{
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t playCount = 0; // 0: endless
};

// What the sample reader takes of one wave of a Giga or DLS file.
struct GigaWaveFormat
{
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;
    uint32_t sampleRate = 0;
    uint8_t unityNote = 0;     // 0 .. 127
    uint32_t loopCount = 0;    // loop entries of the wave; the first kMaxLoops are in loops
    static constexpr uint32_t kMaxLoops = 8;
    GigaWaveLoop loops[kMaxLoops] = {};
};

// The pool's reader of Giga and DLS files, shared by every sample of the pool so that a file is
// parsed once for all its waves. Loading thread only.
class GigaWaveReader
{
public:
    virtual ~GigaWaveReader() = default;
    // A stream over the data of one wave, bound to this reader and not open. Opening it with a
    // Giga location parses the container (or takes it from the cache) and selects the wave; it
    // delivers the wave's data as little-endian PCM of the wave's width.
    virtual std::unique_ptr<Stream> MakeWaveFile() = 0;
    // The wave an opened stream of MakeWaveFile selected, -1 for none.
    virtual int32_t OpenedWave(const Stream& file) const = 0;
    // The wave's format, sampler data and loops; false for an index outside the waves.
    virtual bool GetWaveFormat(int32_t wave, GigaWaveFormat& format) = 0;
    // Frames of the wave's data; 0 when it cannot be had.
    virtual uint32_t GetWaveFrameCount(int32_t wave) = 0;
    // For a stream of MakeWaveFile whose open failed: the version of a Giga file of the later
    // layout that it refused (the file is there, but this system does not read it); 0 otherwise.
    virtual uint16_t RefusedVersion(const Stream& file) const
    {
        (void)file;
        return 0;
    }
};

// What a Giga file of the later layout is told as: "a Giga file of version N, which this system
// does not read".
std::string GigaVersionRefusal(uint32_t version);

struct ContainerReaderFactory
{
    SoundFontHeaderReader* (*makeSoundFont)() = nullptr;
    GigaWaveReader* (*makeGiga)() = nullptr;
};

// Replaces the makers; an empty factory removes them.
void RegisterContainerReaders(const ContainerReaderFactory& factory);
const ContainerReaderFactory& GetContainerReaders();
