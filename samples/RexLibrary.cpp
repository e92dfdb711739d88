#include "samples/RexLibrary.h"

#include "platform/files/DiskFile.h"
#include "platform/pxl/FatalError.h"
#include "samples/SampleData.h"

namespace {

struct RexBinding
{
    void* module = nullptr;
    int32_t useCount = 0;
    void* entryPoints[TRexLibrary::kEntryPointCount] = {};
};

RexBinding& Binding()
{
    static RexBinding binding;
    return binding;
}

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Bytes of the slice data before the first entry, and the offset of the count byte.
constexpr int64_t kRexSliceTable = 1020;
constexpr int64_t kRexSliceCount = 11;
constexpr int64_t kRexSliceEntry = 12;

} // namespace

int TRexLibrary::Bind()
{
    RexBinding& binding = Binding();
    if (binding.module != nullptr || binding.useCount != 0)
        VT::PXL::FatalError(__FILE__, __LINE__, nullptr);
    for (void* entry : binding.entryPoints) {
        if (entry != nullptr)
            VT::PXL::FatalError(__FILE__, __LINE__, nullptr);
    }
    // The decoder library exists for Windows only: there is no file to load on this platform,
    // and nothing is looked up by name, so no other library can stand in for it.
    return kNotFound;
}

void TRexLibrary::Unbind()
{
    RexBinding& binding = Binding();
    if (binding.useCount != 1)
        VT::PXL::FatalError(__FILE__, __LINE__, nullptr);
    --binding.useCount;
    for (void*& entry : binding.entryPoints)
        entry = nullptr;
    binding.module = nullptr;
}

bool TRexLibrary::IsBound()
{
    return Binding().module != nullptr;
}

int32_t TRexLibrary::UseCount()
{
    return Binding().useCount;
}

RexLibraryUse::~RexLibraryUse()
{
    if (m_bound)
        TRexLibrary::Unbind();
}

int SampleData::ReadRex(const ContentPath&, bool)
{
    // Without the decoder the file is not damaged, only unreadable here: the answer is "not
    // this format", so the loader tries its other readers and then refuses the file as an
    // unsupported format.
    const RexLibraryUse use(TRexLibrary::Bind() == TRexLibrary::kOk);
    if (!use.IsBound())
        return 5;
    // A bound library would decode the file here; no such library exists on this platform.
    return 5;
}

int ReadRexSlicesFromAiff(const SampleData& sample, std::vector<RexAiffSlice>& list, const ContentPath& location)
{
    DiskFile file;
    if (file.Open(location, false, false, false, 0) != kFileOk)
        return -1;
    ChunkInfo form;
    form.id = FourCC("FORM");
    form.type = FourCC("AIFF");
    if (!file.FindChunk(form, true, 2))
        return -1;
    ChunkInfo appl;
    appl.id = FourCC("APPL");
    appl.type = FourCC("REX ");
    if (!file.FindChunkWithin(appl, form, true, true, 2))
        return -1;
    // The data after the signature: its size must be sound and lie in the file before it is read,
    // and it must reach the count byte.
    const int64_t size = appl.size;
    if (size < kRexSliceEntry || appl.position + size > file.GetSize())
        return -1;
    std::vector<uint8_t> data(static_cast<std::size_t>(size));
    if (file.Seek(appl.position, false) != kFileOk || file.Read(data.data(), uint32_t(size), 0) != uint32_t(size))
        return -1;

    const uint32_t count = data[kRexSliceCount];
    const uint32_t frames = uint32_t(sample.frames);
    uint32_t previous = 0;
    uint32_t last = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const int64_t offset = kRexSliceTable + kRexSliceEntry * int64_t(k);
        if (offset + kRexSliceEntry > size)
            break;
        const uint8_t* entry = data.data() + offset;
        const uint32_t w2 = Be32(entry + 8);
        const uint32_t end = w2 == 0 ? frames : previous;
        previous = w2;
        if (end > frames)
            return 0;
        list.push_back({Be32(entry), Be32(entry + 4), end});
        last = end;
    }
    if (last < frames)
        list.push_back({0, 0, frames});
    return 0;
}
