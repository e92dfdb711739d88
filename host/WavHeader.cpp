// RIFF/WAVE header reading: "RIFF", u32 size, "WAVE", then chunks of a 4-byte id, a u32 length
// (little-endian) and the body, padded to an even length. "fmt " holds u16 tag, u16 channels,
// u32 rate, u32 byte rate, u16 block align, u16 bits. FORM/AIFF likewise with big-endian values:
// "COMM" holds u16 channels, u32 frames, u16 bits and an 80-bit rate; "SSND" u32 offset, u32 block
// size, then the samples.
#include "host/WavHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/ReplacementFile.h"

namespace notara::host {
namespace {

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[1] | p[0] << 8);
}

// The 80-bit extended value (sign, 15-bit exponent biased by 16383, 64-bit mantissa with its
// integer bit) as a whole rate; 0 for values that are no rate.
uint32_t ExtendedToRate(const uint8_t* p)
{
    if ((p[0] & 0x80) != 0)
        return 0;
    const int exponent = int(Be16(p) & 0x7FFF) - 16383;
    const uint64_t mantissa = uint64_t(Be32(p + 2)) << 32 | Be32(p + 6);
    if (exponent < 0 || exponent > 31)
        return 0;
    return uint32_t(mantissa >> (63 - exponent));
}

using HeaderReader = bool (*)(const uint8_t*, size_t, WavInfo&, std::string&, uint64_t);

// Reads the first 64 KiB of the file (where the chunk headers sit) with the reader; the file's
// size bounds the data chunk.
bool ReadHeaderFile(const std::string& path, WavInfo& info, std::string& error, HeaderReader reader)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = uint64_t(in.tellg());
    in.seekg(0);
    std::vector<uint8_t> bytes(size_t(fileSize < 65536 ? fileSize : 65536));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    if (!reader(bytes.data(), bytes.size(), info, error, fileSize)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

enum class ChunkStep
{
    kNext,
    kFound,
    kFailed
};

// Walks the chunks from offset 12 (a 4-byte id, a u32 length in the file's byte order, the body
// padded to an even length) while their headers lie in the bytes; visit(chunk, length, bytes of
// the body in data, bytes of the body in the file) decides. True when a visit found what it
// looked for; false when one failed or the chunks ran out.
template <class Visit>
bool WalkChunks(const uint8_t* data, size_t size, uint64_t fileSize, bool bigEndian, Visit visit)
{
    size_t pos = 12;
    while (size - pos >= 8) {
        const uint8_t* chunk = data + pos;
        const uint32_t length = bigEndian ? Be32(chunk + 4) : Le32(chunk + 4);
        const size_t available = size - pos - 8;
        switch (visit(chunk, length, available, fileSize - pos - 8)) {
        case ChunkStep::kFound: return true;
        case ChunkStep::kFailed: return false;
        case ChunkStep::kNext: break;
        }
        if (length > available)
            break;
        pos += 8 + size_t(length) + (length & 1u);
        if (pos > size)
            break;
    }
    return false;
}

} // namespace

bool ReadWavHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error,
                   uint64_t fileSize)
{
    if (fileSize < size)
        fileSize = size;
    info = WavInfo{};
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    bool failed = false;
    const bool found = WalkChunks(data, size, fileSize, false, [&](const uint8_t* chunk, uint32_t length,
                                                                   size_t available, uint64_t inFile) {
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || available < 16) {
                error = "a short fmt chunk";
                failed = true;
                return ChunkStep::kFailed;
            }
            info.formatTag = Le16(chunk + 8);
            info.channels = Le16(chunk + 10);
            info.sampleRate = Le32(chunk + 12);
            info.blockAlign = Le16(chunk + 20);
            info.bitsPerSample = Le16(chunk + 22);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "a data chunk before the fmt chunk";
                failed = true;
                return ChunkStep::kFailed;
            }
            info.dataBytes = length <= inFile ? length : uint32_t(inFile);
            return ChunkStep::kFound;
        }
        return ChunkStep::kNext;
    });
    if (!found && !failed)
        error = haveFormat ? "no data chunk" : "no fmt chunk";
    return found;
}

bool ReadWavFileHeader(const std::string& path, WavInfo& info, std::string& error)
{
    return ReadHeaderFile(path, info, error, ReadWavHeader);
}

bool ReadAiffHeader(const uint8_t* data, size_t size, WavInfo& info, std::string& error, uint64_t fileSize)
{
    if (fileSize < size)
        fileSize = size;
    info = WavInfo{};
    if (size < 12 || std::memcmp(data, "FORM", 4) != 0 || std::memcmp(data + 8, "AIFF", 4) != 0) {
        error = "not a FORM/AIFF file";
        return false;
    }
    bool haveCommon = false;
    bool failed = false;
    uint32_t frames = 0;
    auto fail = [&](const char* text) {
        error = text;
        failed = true;
        return ChunkStep::kFailed;
    };
    const bool found = WalkChunks(data, size, fileSize, true, [&](const uint8_t* chunk, uint32_t length,
                                                                  size_t available, uint64_t inFile) {
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            if (length < 18 || available < 18)
                return fail("a short COMM chunk");
            info.channels = Be16(chunk + 8);
            frames = Be32(chunk + 10);
            info.bitsPerSample = Be16(chunk + 14);
            info.sampleRate = ExtendedToRate(chunk + 16);
            info.blockAlign = uint16_t(info.channels * ((info.bitsPerSample + 7u) / 8u));
            haveCommon = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            if (!haveCommon)
                return fail("an SSND chunk before the COMM chunk");
            if (length < 8 || available < 8)
                return fail("a short SSND chunk");
            const uint64_t offset = Be32(chunk + 8);
            if (length > inFile || offset > length - 8u)
                return fail("an SSND chunk longer than the file");
            if (uint64_t(frames) * info.blockAlign > length - 8u - offset)
                return fail("more frames in COMM than the file holds");
            info.dataBytes = frames * uint32_t(info.blockAlign);
            return ChunkStep::kFound;
        }
        return ChunkStep::kNext;
    });
    if (!found && !failed)
        error = haveCommon ? "no SSND chunk" : "no COMM chunk";
    return found;
}

bool ReadAiffFileHeader(const std::string& path, WavInfo& info, std::string& error)
{
    return ReadHeaderFile(path, info, error, ReadAiffHeader);
}

namespace {

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * (3 - i)));
}

// Where the sample bytes and the size fields of a file lie.
struct SampleLayout
{
    uint64_t samplesAt = 0;   // offset of the first sample byte
    uint64_t chunkAt = 0;     // offset of the data (SSND) chunk's header
    uint64_t frameCountAt = 0; // AIFF: offset of the COMM frame count; 0 for WAV
};

bool FindSampleLayout(const uint8_t* data, size_t size, bool aiff, SampleLayout& layout)
{
    return WalkChunks(data, size, size, aiff, [&](const uint8_t* chunk, uint32_t, size_t available, uint64_t) {
        const uint64_t at = uint64_t(chunk - data);
        if (aiff && std::memcmp(chunk, "COMM", 4) == 0) {
            layout.frameCountAt = at + 10;
        } else if (!aiff && std::memcmp(chunk, "data", 4) == 0) {
            layout.chunkAt = at;
            layout.samplesAt = at + 8;
            return ChunkStep::kFound;
        } else if (aiff && std::memcmp(chunk, "SSND", 4) == 0) {
            if (available < 8)
                return ChunkStep::kFailed;
            layout.chunkAt = at;
            layout.samplesAt = at + 16 + Be32(chunk + 8);
            return ChunkStep::kFound;
        }
        return ChunkStep::kNext;
    });
}

// pread until count bytes came; false on an error or an early end.
bool ReadExactly(int fd, uint8_t* bytes, size_t count, uint64_t at)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, bytes + done, count - done, off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

bool WriteExactly(int fd, const uint8_t* bytes, size_t count, uint64_t at)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t put = pwrite(fd, bytes + done, count - done, off_t(at + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

} // namespace

bool TrimLeadingFrames(const std::string& path, bool aiff, uint64_t frames, std::string& error,
                       const volatile std::sig_atomic_t* stop)
{
    WavInfo info;
    if (!(aiff ? ReadAiffFileHeader(path, info, error) : ReadWavFileHeader(path, info, error)))
        return false;
    if (info.blockAlign == 0)
        return true;
    const uint64_t held = info.dataBytes / info.blockAlign;
    frames = frames < held ? frames : held;
    uint64_t removed = frames * info.blockAlign;
    if ((removed & 1u) != 0)
        removed -= info.blockAlign, --frames;
    if (frames == 0)
        return true;

    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sourceInfo;
    if (source < 0 || fstat(source, &sourceInfo) != 0) {
        error = path + ": cannot be opened (" + std::strerror(errno) + ")";
        if (source >= 0)
            close(source);
        return false;
    }
    const uint64_t fileSize = uint64_t(sourceInfo.st_size);
    std::vector<uint8_t> head(size_t(fileSize < 65536 ? fileSize : 65536));
    SampleLayout layout;
    if (!ReadExactly(source, head.data(), head.size(), 0) ||
        !FindSampleLayout(head.data(), head.size(), aiff, layout) || (aiff && layout.frameCountAt == 0) ||
        layout.samplesAt + removed > fileSize) {
        error = path + ": its sample chunk cannot be found";
        close(source);
        return false;
    }

    // The trimmed file is written beside the recording and renamed over it once whole: a failed
    // or interrupted trim leaves the complete, untrimmed recording.
    // The recording is read while its trimmed copy is written: never in place.
    os::ReplacementFile trimmed;
    const int target = trimmed.Create(path, 0666, false);
    if (target < 0) {
        error = path + ": cannot be trimmed, no file can be written beside it (" +
                (errno == ENOTSUP ? std::string("it would have to be written in place")
                                  : os::DescribeReplaceError(errno)) +
                "); it keeps its lead-in";
        close(source);
        return false;
    }
    // Everything before the samples, then everything after the removed frames, in slices.
    std::vector<uint8_t> slice(1 << 20);
    const struct
    {
        uint64_t from;
        uint64_t to;
    } ranges[] = {{0, layout.samplesAt}, {layout.samplesAt + removed, fileSize}};
    const char* failure = nullptr;
    int failureCode = 0;
    uint64_t written = 0;
    for (const auto& range : ranges) {
        for (uint64_t from = range.from; from < range.to && failure == nullptr;) {
            if (stop != nullptr && *stop != 0) {
                failure = "interrupted";
                break;
            }
            const size_t count = size_t(std::min<uint64_t>(slice.size(), range.to - from));
            if (!ReadExactly(source, slice.data(), count, from)) {
                failure = "cannot be read";
                failureCode = errno;
            } else if (!WriteExactly(target, slice.data(), count, written)) {
                failure = "cannot be written";
                failureCode = errno;
            }
            from += count;
            written += count;
        }
    }
    close(source);

    uint8_t field[4];
    auto rewrite = [&](uint64_t at, uint32_t value) {
        if (aiff)
            PutBe32(field, value);
        else
            PutLe32(field, value);
        if (failure == nullptr && !WriteExactly(target, field, 4, at)) {
            failure = "cannot be written";
            failureCode = errno;
        }
    };
    const auto fieldAt = [&](uint64_t at) { return aiff ? Be32(head.data() + at) : Le32(head.data() + at); };
    rewrite(4, uint32_t(fieldAt(4) - removed));
    // A WAV data chunk states its length; what the file holds of it counts.
    rewrite(layout.chunkAt + 4, aiff ? uint32_t(fieldAt(layout.chunkAt + 4) - removed) : uint32_t(info.dataBytes - removed));
    if (aiff)
        rewrite(layout.frameCountAt, uint32_t(fieldAt(layout.frameCountAt) - frames));
    if (failure == nullptr && stop != nullptr && *stop != 0)
        failure = "interrupted";
    if (failure == nullptr && !trimmed.Commit()) {
        failure = "cannot be replaced";
        failureCode = errno;
    }
    if (failure != nullptr) {
        trimmed.Discard();
        error = path + ": the trimmed recording " + failure +
                (failureCode != 0 ? " (" + os::DescribeReplaceError(failureCode) + ")" : "") +
                "; the recording is kept whole with its lead-in";
        return false;
    }
    return true;
}

namespace {

// Reads the sample frames of a WAV (aiff: AIFF) file in order, up to `limit` of them, and hands
// each to `visit` (its bytes as they lie in the file) until it answers false. False with a
// message when the file cannot be read.
template <typename Visit>
bool VisitFrames(const std::string& path, bool aiff, uint64_t limit, std::string& error, WavInfo& info, Visit visit)
{
    if (!(aiff ? ReadAiffFileHeader(path, info, error) : ReadWavFileHeader(path, info, error)))
        return false;
    if (info.blockAlign == 0)
        return true;
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> head(65536);
    file.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(size_t(file.gcount()));
    SampleLayout layout;
    if (!FindSampleLayout(head.data(), head.size(), aiff, layout)) {
        error = path + ": its sample chunk cannot be found";
        return false;
    }
    const uint64_t held = info.dataBytes / info.blockAlign;
    limit = limit < held ? limit : held;
    file.clear();
    file.seekg(std::streamoff(layout.samplesAt));
    std::vector<char> slice(size_t(info.blockAlign) * 4096);
    for (uint64_t done = 0; done < limit;) {
        const uint64_t count = std::min<uint64_t>(4096, limit - done);
        file.read(slice.data(), std::streamsize(count * info.blockAlign));
        if (!file) {
            error = path + ": cannot be read";
            return false;
        }
        for (uint64_t f = 0; f < count; ++f)
            if (!visit(reinterpret_cast<const uint8_t*>(slice.data() + f * info.blockAlign)))
                return true;
        done += count;
    }
    return true;
}

} // namespace

bool CountSilentLeadingFrames(const std::string& path, bool aiff, uint64_t limit, uint64_t& frames,
                              std::string& error)
{
    frames = 0;
    WavInfo info;
    return VisitFrames(path, aiff, limit, error, info, [&](const uint8_t* frame) {
        for (uint16_t b = 0; b < info.blockAlign; ++b)
            if (frame[b] != 0)
                return false;
        ++frames;
        return true;
    });
}

bool CountClippedSamples(const std::string& path, bool aiff, uint64_t& samples, std::string& error)
{
    samples = 0;
    WavInfo info;
    return VisitFrames(path, aiff, UINT64_MAX, error, info, [&](const uint8_t* frame) {
        if (info.bitsPerSample != 16)
            return false;
        for (uint16_t c = 0; c < info.channels; ++c) {
            const uint8_t* at = frame + 2 * c;
            const int16_t value = aiff ? int16_t(uint16_t(at[0] << 8 | at[1])) : int16_t(uint16_t(at[1] << 8 | at[0]));
            if (value >= kClippedLevel || value <= -kClippedLevel)
                ++samples;
        }
        return true;
    });
}

} // namespace notara::host
