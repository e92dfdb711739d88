#pragma once

// Record access for the readers of foreign instrument files. Such a reader loads the whole file
// into one MemoryBlock (the file image) and takes fixed-size records out of it by byte offset.
// Every copy here is clipped at the end of the image and zero-fills what the image does not hold,
// so a damaged file can make a record read as zeros but never makes a read leave the image.
//
// Numbers of files written on big-endian machines stay in file order after the copy; the swaps
// turn them into host order in place. The byte helpers read little- or big-endian values from
// any byte pointer, without laying a struct over file bytes.

#include <cstddef>
#include <cstdint>

#include "importers/records/ByteOrder.h"
#include "platform/memory/ChainNode.h"
#include "platform/memory/MemoryBlock.h"
#include "platform/text/HeapString.h"

class ContentPath;

// Loads the whole file into the image: false (the image unspecified) when the file cannot be
// opened or read, is empty, holds 2 GiB or more, or the memory cannot be had.
bool ReadFileImage(const ContentPath& location, MemoryBlock& image);

// Clipped, zero-filling record copies. Each zeroes the first default-size bytes of the
// destination (16, 8 or 12), then copies size bytes (the default size when size is 0) from the
// image at the offset, fewer when the image ends first. Answers the bytes copied: 0 for an offset
// at or beyond the end, and for a negative offset (nothing lies before the image). The
// destination holds at least the default size and at least size bytes.
int32_t CopyRecordAt(void* destination, const MemoryBlock& image, int32_t offset, int32_t size = 0);
int32_t CopyRecord8At(void* destination, const MemoryBlock& image, int32_t offset, int32_t size = 0);
int32_t CopyRecord12At(void* destination, const MemoryBlock& image, int32_t offset, int32_t size = 0);

// Byte-order reversal in place: the 32-bit words of an 8-, 12- or 16-byte chunk header; the EXS
// form reverses the words at bytes 4, 8 and 12 and leaves its first four bytes (the signature).
void SwapChunkHeader8(void* record);
void SwapChunkHeader12(void* record);
void SwapChunkHeader16(void* record);
void SwapExsChunkHeader(void* record);

// A record list of a reader: an owning chain whose head the owner embeds. A filled list ends in
// one empty node; the count is the number of nodes before it, and record i lies i links after
// the head. A second reading into a list replaces what it held.
template <class Item, class Delete = ItemDelete<Item>>
class ImportList
{
public:
    ImportList() = default;
    ImportList(const ImportList&) = delete;
    ImportList& operator=(const ImportList&) = delete;

    using Node = ChainNode<Item, Delete>;

    // Makes the list empty without releasing anything (a new head).
    void Init()
    {
        m_head.item = nullptr;
        m_head.next = nullptr;
        m_tail = &m_head;
    }
    // Deletes every record and node behind the head; the list is empty afterwards.
    void Release()
    {
        m_head.Destroy();
        m_tail = &m_head;
    }
    // Takes ownership of the record. Appends from the last node reached, so filling a list of n
    // records costs n steps, not n squared.
    void Append(Item* record) { m_tail = m_tail->Append(record)->next; }

    int32_t Count() const
    {
        int32_t count = 0;
        for (const Node* node = &m_head; node != nullptr && node->item != nullptr; node = node->next)
            ++count;
        return count;
    }
    // Record i, or null when the list holds fewer records.
    Item* At(int32_t index) const
    {
        const Node* node = &m_head;
        for (int32_t i = 0; i < index && node != nullptr; ++i)
            node = node->next;
        return (index < 0 || node == nullptr) ? nullptr : node->item;
    }
    const Node& Head() const { return m_head; }

private:
    Node m_head;
    Node* m_tail = &m_head;
};

// A fixed-size record of a list: its bytes as stored (after any swap), read through accessors.
template <std::size_t Size>
struct ImportRecord {
    uint8_t bytes[Size] = {};
    static constexpr std::size_t kSize = Size;

    // Values in host order (the record was swapped when the file is big-endian).
    uint16_t U16(std::size_t offset) const { return LoadLe16(bytes + offset); }
    uint32_t U32(std::size_t offset) const { return LoadLe32(bytes + offset); }
};

// Nine 16-bit fields.
using ImportRecord18 = ImportRecord<18>;
// 64 bytes kept as stored and a 32-bit word at byte 64.
using ImportRecord68 = ImportRecord<68>;

using RecordList18 = ImportList<ImportRecord18>;
using RecordList68 = ImportList<ImportRecord68>;
using PathStringList = ImportList<HeapString>;

// The most entries one list reader appends; a real chunk holds far fewer.
constexpr int32_t kMaxImportListEntries = 65536;

// Read count entries, the first at the offset, each next one stride bytes further, into the list
// (cleared first). An entry is appended only when it starts inside the image; one cut by the end
// keeps a zero tail. A stride of 0 or below reads at most the first entry (the others would only
// repeat it or run backwards). With swap, the 18-byte record's nine 16-bit fields and the
// 68-byte record's word at byte 64 are reversed.
void ReadRecordList18(const MemoryBlock& image, int32_t offset, int32_t count, int32_t stride,
                      bool swap, RecordList18& list);
void ReadRecordList68(const MemoryBlock& image, int32_t offset, int32_t count, int32_t stride,
                      bool swap, RecordList68& list);
// Read count path strings, each a 32-bit length (reversed with swap) and that many bytes of text,
// into the list (cleared first). A text keeps at most 255 bytes, up to its first zero byte. A
// length word or a text that does not lie wholly inside the image ends the list there.
void ReadPathStringList(const MemoryBlock& image, int32_t offset, int32_t count, bool swap,
                        PathStringList& list);
