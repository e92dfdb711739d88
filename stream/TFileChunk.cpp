#include "stream/TFileChunk.h"

#include "stream/TFile.h"

TFileChunk::~TFileChunk()
{
    for (TFileChunk* child : m_children)
        delete child;
}

int32_t TFileChunk::GetByteOrder() const
{
    return m_parent != nullptr ? m_parent->GetByteOrder() : kFileByteOrderLittleEndian;
}

TFileChunk* TFileChunk::FindChild(const TStr& id) const
{
    for (TFileChunk* child : m_children)
        if (child->GetId().Equals(id))
            return child;
    return nullptr;
}

int32_t TFileChunk::AddChild(TFileChunk* chunk)
{
    m_children.push_back(chunk);
    chunk->m_parent = this;
    return static_cast<int32_t>(m_children.size());
}

uint32_t TFileChunk::TotalSize() const
{
    uint32_t total = m_size;
    for (const TFileChunk* child : m_children)
        total += child->TotalSize() + 8;
    return total;
}

int64_t TFileChunk::DataOffset() const
{
    if (m_parent == nullptr)
        return 8;
    int64_t offset = m_parent->DataOffset() + m_parent->m_size;
    for (const TFileChunk* sibling : m_parent->m_children) {
        if (sibling == this)
            break;
        offset += int64_t(sibling->TotalSize()) + 8;
    }
    return offset + 8;
}

void TFileChunk::Write(TFile& file)
{
    const TStr id = GetId();
    char four[4] = {' ', ' ', ' ', ' '};
    for (int32_t i = 0; i < 4 && i < id.Length(); ++i)
        four[i] = id.Text()[i];
    file.RawWrite(four, 4);
    const uint32_t total = TotalSize();
    file.WriteUInt32(total);
    const int64_t start = file.Tell();
    WriteBody(file);
    for (TFileChunk* child : m_children)
        child->Write(file);
    if (start < 0 || file.Tell() != start + int64_t(total))
        RaiseResourceError(kChunkSizeErrorId);
}

void TLargeFileChunk::WriteBody(TFile& file)
{
    file.Seek(GetSize(), VT::PXL::IStorage::kFromCurrent);
}
