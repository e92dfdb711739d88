#pragma once

// Reading the directory of a monolith container: a tree of directory blocks whose entries name
// folders (type 1), files (type 2, sample or patch members) or anything else. All numbers are
// little-endian; positions are absolute and 32-bit, computed here in 64-bit.
//
//   directory block: u32 magic, u16 version (at most 256), 8 bytes, u32 entry count (0 makes the
//                    block unusable), 4 bytes, then count × 135-byte entries
//   entry:           129-byte name (ends at its first NUL or after 129 bytes), u32 position,
//                    u16 type; a file's position is stored XORed with kMonolithPositionXor
//   sample member:   u32 magic, u16 version, 4 bytes, u32 key index (255 plain), u8 format
//                    (1 WAV, 2 AIFF), 4 bytes, u32 audio, overview and analysis lengths; the
//                    audio file, the overview area and the analysis chunk follow the 31 bytes
//   patch member:    u32 magic, u16 version, 13 bytes, u32 patch length, 4 bytes; the patch
//                    follows the 27 bytes

#include <cstdint>

#include "platform/memory/ChainNode.h"

class ContentPath;
class Stream;

inline constexpr uint32_t kMonolithDirectoryMagic = 0x5E70AC54u;
inline constexpr uint32_t kMonolithSampleMagic = 0x16CCF80Au;
inline constexpr uint32_t kMonolithPatchMagic = 0x4916E63Cu;
inline constexpr uint32_t kMonolithMaxVersion = 256;
inline constexpr int64_t kMonolithDirectoryHeaderSize = 22;
inline constexpr int64_t kMonolithEntrySize = 135;
inline constexpr int32_t kMonolithNameSize = 129;
inline constexpr int64_t kMonolithSampleHeaderSize = 31;
inline constexpr int64_t kMonolithPatchHeaderSize = 27;
// Directory blocks one lookup or listing may read: a damaged container whose same-named folders
// point back at one block would otherwise multiply the walk without end.
inline constexpr int32_t kMonolithMaxBlockReads = 65536;

inline constexpr uint16_t kMonolithFolderEntry = 1;
inline constexpr uint16_t kMonolithFileEntry = 2;

// The parsed header of a sample member.
struct MonolithSampleHeader
{
    uint32_t magic = 0;
    uint16_t version = 0;
    uint32_t keyIndex = 0;
    uint8_t format = 0;          // 1 WAV, 2 AIFF
    uint32_t audioLength = 0;
    uint32_t overviewLength = 0;
    uint32_t analysisLength = 0;
};

// The parsed header of a patch member.
struct MonolithPatchHeader
{
    uint32_t magic = 0;
    uint16_t version = 0;
    uint32_t patchLength = 0;
};

// The directory object: owns no file; each operation reads the stream it is given and starts
// again at the root, reading every block on its way afresh.
class TMonolithDirectory
{
public:
    // Follows path (folder names, then the wanted entry) from the directory block at the
    // stream's position. True with *position at the entry's position (unscrambled for a file),
    // or at the block's own position for an empty path. Names compare ASCII case-insensitively.
    bool LocateMonolithEntry(Stream& stream, const ContentPath& path, int64_t* position);
    // A sample member from the root; its header is kept in sampleHeader. *dataPosition is the
    // member's position + 31.
    bool FindMonolithMember(Stream& stream, const ContentPath& innerPath, int64_t* dataPosition);
    // A patch member from the root; its header is kept in patchHeader. *dataPosition is the
    // member's position + 27.
    bool FindMonolithPatch(Stream& stream, const ContentPath& innerPath, int64_t* dataPosition);
    // Appends to chain the names of the entries of type (1 folders, 2 files) of the folder named
    // by folderPath (empty = the root), in stored order. Type 0 appends nothing.
    void ListMonolithEntries(Stream& stream, const ContentPath& folderPath, uint16_t type,
                             HeapStringChainNode& chain);

    MonolithSampleHeader sampleHeader;
    MonolithPatchHeader patchHeader;

private:
    bool Locate(Stream& stream, const ContentPath& path, int32_t first, int64_t* position);
    // Reads the directory block header at position; the entry count when usable, else 0.
    uint32_t ReadBlockHeader(Stream& stream, int64_t position);
    // Seeks to position 0 and locates; resets the block budget.
    bool LocateFromRoot(Stream& stream, const ContentPath& path, int64_t* position);
    // Locates a member from the root and reads its first size header bytes.
    bool ReadMemberHeader(Stream& stream, const ContentPath& innerPath, uint8_t* bytes, uint32_t size,
                          int64_t* position);

    int32_t m_blockReads = 0;
};
