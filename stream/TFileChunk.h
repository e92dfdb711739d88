#pragma once

#include "stream/TStr.h"

#include <cstdint>
#include <vector>

class TFile;

// One chunk of a RIFF or FORM tree: a four-character id, a 32-bit size and a body, where a
// container's body is followed by its children. The size field written is TotalSize, the body
// size plus each child with its 8-byte header.
class TFileChunk
{
public:
    TFileChunk() = default;
    TFileChunk(const TFileChunk&) = delete;
    TFileChunk& operator=(const TFileChunk&) = delete;
    virtual ~TFileChunk();

    virtual void WriteBody(TFile& file) = 0;
    virtual TStr GetId() const = 0;
    // The parent's, at the root little-endian.
    virtual int32_t GetByteOrder() const;
    virtual TFileChunk* FindChild(const TStr& id) const;
    // Takes ownership; answers the new number of children.
    virtual int32_t AddChild(TFileChunk* chunk);

    uint32_t GetSize() const { return m_size; }
    void SetSize(uint32_t size) { m_size = size; }
    uint32_t TotalSize() const;
    // File offset of the body.
    int64_t DataOffset() const;
    TFileChunk* GetParent() const { return m_parent; }

    // Header, body, children; a tree that writes other than TotalSize bytes raises error 20090.
    void Write(TFile& file);

private:
    std::vector<TFileChunk*> m_children;
    TFileChunk* m_parent = nullptr;
    uint32_t m_size = 0;
};

// A chunk whose body stays in the file: writing it only moves past the body, which its owner
// fills later.
class TLargeFileChunk : public TFileChunk
{
public:
    void WriteBody(TFile& file) override;
};
