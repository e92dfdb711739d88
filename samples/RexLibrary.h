#pragma once

// REX loop files. Their decoder is an outside library that exists only for Windows; this build
// finds no library, so REX and RX2 samples answer "not this format" (5) and are refused as an
// unsupported format, not as damaged files. The slice records a
// REX application chunk carries inside an AIFF file need no library and are read here.

#include <cstdint>
#include <vector>

class ContentPath;
struct SampleData;

// The library's binding state, one for the process (no object is created). Only the loading
// thread binds; two REX reads never overlap.
class TRexLibrary
{
public:
    static constexpr int32_t kEntryPointCount = 14;
    // Result codes of the binding (the library's own calls answer 1 for success).
    static constexpr int kOk = 1;
    static constexpr int kNotFound = 103;

    // Binding while bound ends the process. This platform is supported, but no library file is
    // loaded by name: the answer is kNotFound and the binding stays unbound.
    static int Bind();
    // The use count must be exactly 1, else the process ends.
    static void Unbind();

    static bool IsBound();
    static int32_t UseCount();
};

// Unbinds on destruction when the bind it was given succeeded.
class RexLibraryUse
{
public:
    explicit RexLibraryUse(bool bound) : m_bound(bound) {}
    ~RexLibraryUse();
    RexLibraryUse(const RexLibraryUse&) = delete;
    RexLibraryUse& operator=(const RexLibraryUse&) = delete;

    bool IsBound() const { return m_bound; }

private:
    bool m_bound;
};

// One slice record of a REX application chunk; w0 is a slice length in frames.
struct RexAiffSlice
{
    uint32_t w0 = 0;
    uint32_t w1 = 0;
    uint32_t end = 0;
};

// Appends the slice records of the AIFF file's "APPL" chunk signed "REX " to list, and a closing
// record (0, 0, frames) when the last end is below the sample's frames. 0 when the chunk was
// found and read; −1 otherwise, with the list unchanged.
int ReadRexSlicesFromAiff(const SampleData& sample, std::vector<RexAiffSlice>& list,
                          const ContentPath& location);
