#include "model/SliceList.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/files/DiskFile.h"

namespace {

uint32_t LoadLittle32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t LoadBig32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

void StoreLittle32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

bool SliceList::CopyFrom(const SliceList& other)
{
    if (&other == this)
        return true;
    rate = other.rate;
    index1 = other.index1;
    index2 = other.index2;
    lastAnalysisType = other.lastAnalysisType;
    for (int i = 0; i < kLoopTableSize; ++i)
        loops[i] = other.loops[i];
    const int32_t n = other.Count();
    if (!Resize(n, other.HeaderValue()))
        return false;
    if (n > 0)
        std::memcpy(Entries(), other.Entries(), sizeof(Entry) * size_t(n));
    return true;
}

bool SliceList::Resize(int32_t n, int32_t headerValue)
{
    m_block.Free();
    if (n <= 0)
        return n == 0;
    // Header pair, n entries and the spare one.
    const size_t bytes = 8 + sizeof(Entry) * (size_t(n) + 1);
    if (m_block.Alloc(bytes, true) != kMemoryOk || !m_block.IsAllocated()) {
        m_block.Free();
        return false;
    }
    Header()[0] = headerValue;
    Header()[1] = n;
    return true;
}

void SliceList::SetPosition(int32_t index, int32_t position)
{
    if (index >= 0 && index < Count())
        Entries()[index].position = position;
}

void SliceList::SetValue(int32_t index, float value)
{
    if (index >= 0 && index < Count())
        Entries()[index].value = value;
}

void SliceList::ScalePositions(double factor)
{
    if (!std::isfinite(factor) || factor == 0.0)
        return;
    Entry* entries = Data() ? Entries() : nullptr;
    for (int32_t i = 0, n = Count(); i < n; ++i) {
        const double scaled = std::trunc(double(entries[i].position) / factor);
        entries[i].position = scaled >= double(INT32_MAX) ? INT32_MAX
                            : scaled <= double(INT32_MIN) ? INT32_MIN
                                                          : static_cast<int32_t>(scaled);
    }
}

int32_t SliceList::FindNearest(int32_t position, int32_t hint, int mode) const
{
    const int32_t n = Count();
    if (n <= 0)
        return position;
    const Entry* e = Entries();
    int32_t k = hint >= n ? n - 1 : (hint < 0 ? 0 : hint);
    if (e[k].position == position)
        return k;
    // Differences in 64 bits: positions span the whole int32 range.
    const int64_t a = position;
    if (e[k].position < position) {
        while (k + 1 < n && e[k].position < position)
            ++k;
        if (k >= 1) {
            if (mode == 2)
                return k - 1;
            if (mode == 0 && (a - e[k - 1].position) < (int64_t(e[k].position) - a))
                return k - 1;
        }
        return k;
    }
    while (k - 1 >= 0 && position < e[k].position)
        --k;
    if (k + 1 < n) {
        if (mode == 1)
            return k + 1;
        if (mode == 0 && (int64_t(e[k + 1].position) - a) < (a - e[k].position))
            return k + 1;
    }
    return k;
}

int32_t SliceList::FindByTime(int32_t position, int mode) const
{
    const int32_t n = Count();
    if (n <= 0)
        return -1;
    int64_t hint = 0;
    const int64_t last = Entries()[n - 1].position;
    if (n >= 2 && last > 0) {
        const int64_t scaled = int64_t(position) * (n - 1);
        // Floor division: positions before 0 give hints below 0, clamped below.
        hint = scaled / last;
        if (scaled % last != 0 && scaled < 0)
            --hint;
        if (hint < 0)
            hint = 0;
        if (hint > n - 1)
            hint = n - 1;
    }
    return FindNearest(position, static_cast<int32_t>(hint), mode);
}

int AnalyzeSampleMarkers(SliceList& list, const SampleBuffer16&, ProgressReport*)
{
    list.Release();
    return 0;
}

int AnalyzeSampleMarkers(SliceList& list, const SampleBuffer24&, ProgressReport*)
{
    list.Release();
    return 0;
}

int AnalyzeSampleMarkers(SliceList& list, const SampleBufferFloat&, ProgressReport*)
{
    list.Release();
    return 0;
}

void SliceList::EncodeChunk(uint8_t* out) const
{
    const int32_t n = Count();
    StoreLittle32(out, kChunkMagic);
    StoreLittle32(out + 4, kChunkVersion);
    StoreLittle32(out + 8, uint32_t(n));
    StoreLittle32(out + 12, uint32_t(HeaderValue()));
    for (int32_t i = 0; i < n; ++i) {
        StoreLittle32(out + 16 + 8 * size_t(i), uint32_t(Entries()[i].position));
        StoreLittle32(out + 20 + 8 * size_t(i), FloatBits(Entries()[i].value));
    }
}

// Checks magic, version and n of a chunk whose first headBytes bytes (16 or more) are at head,
// with left bytes from the chunk's start to the end of the data. 0 with n and the byte order set.
static int ProbeChunk(const uint8_t* head, int64_t headBytes, int64_t left, int32_t& n, bool& swapped)
{
    if (headBytes < 16 || left < 16)
        return 2;
    if (LoadLittle32(head) == SliceList::kChunkMagic)
        swapped = false;
    else if (LoadBig32(head) == SliceList::kChunkMagic)
        swapped = true;
    else
        return 2;
    const bool big = swapped;
    auto load = [big](const uint8_t* p) { return big ? LoadBig32(p) : LoadLittle32(p); };
    const uint32_t version = load(head + 4);
    n = int32_t(load(head + 8));
    // An empty list writes only 16 bytes, so its own chunk cannot supply the 24-byte probe; it
    // is accepted when it holds n = 0.
    if (headBytes < 24)
        return (version == SliceList::kChunkVersion && n == 0) ? 0 : 2;
    if (version != SliceList::kChunkVersion)
        return 3;
    if (n < 0 || 16 + 8 * int64_t(n) > left)
        return 2;
    return 0;
}

int SliceList::DecodeChunk(const uint8_t* bytes, int64_t size)
{
    Release();
    int32_t n = 0;
    bool swapped = false;
    const int result = ProbeChunk(bytes, size < 24 ? size : 24, size, n, swapped);
    if (result != 0 || n == 0)
        return result;
    auto load = [swapped](const uint8_t* p) { return swapped ? LoadBig32(p) : LoadLittle32(p); };
    if (!Resize(n, int32_t(load(bytes + 12))))
        return 2;
    Entry* entries = Entries();
    for (int32_t i = 0; i < n; ++i) {
        entries[i].position = int32_t(load(bytes + 16 + 8 * size_t(i)));
        entries[i].value = BitsFloat(load(bytes + 20 + 8 * size_t(i)));
    }
    return 0;
}

int SliceList::WriteChunk(Stream& stream) const
{
    std::vector<uint8_t> bytes(static_cast<size_t>(ChunkSize()));
    EncodeChunk(bytes.data());
    stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return 0;
}

int SliceList::ReadChunk(DiskFile& stream, int64_t position)
{
    stream.readKey = nullptr;
    Release();
    if (position < 0 || stream.Seek(position, false) != kFileOk)
        return 2;
    const int64_t left = stream.GetSize() - position;
    if (left < 16)
        return 2;
    uint8_t probe[24];
    const uint32_t got = stream.Read(probe, left < 24 ? 16 : 24, 0);
    if (got < 16)
        return 2;
    // The probe decides magic, version and n against the bytes left before anything large is
    // read: a damaged n never sizes an allocation beyond the file.
    int32_t n = 0;
    bool swapped = false;
    const int probeResult = ProbeChunk(probe, got, left, n, swapped);
    if (probeResult != 0 || n == 0)
        return probeResult;
    const int64_t size = 16 + 8 * int64_t(n);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (stream.Seek(position, false) != kFileOk
        || stream.Read(bytes.data(), static_cast<uint32_t>(size), 0) != uint32_t(size))
        return 2;
    return DecodeChunk(bytes.data(), size);
}
