#include "tests/samples/MonolithWriter.h"

#include <algorithm>

#include "samples/MonolithDirectory.h"
#include "samples/MonolithKeys.h"

namespace notara::test {

void PutLe32(std::string& bytes, int64_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(offset + i)] = char(value >> (8 * i));
}

void PutLe16(std::string& bytes, int64_t offset, uint16_t value)
{
    bytes[std::size_t(offset)] = char(value);
    bytes[std::size_t(offset + 1)] = char(value >> 8);
}

MonolithNode MonolithFolder(const std::string& name, std::vector<MonolithNode> children)
{
    MonolithNode node;
    node.name = name;
    node.type = kMonolithFolderEntry;
    node.children = std::move(children);
    return node;
}

MonolithNode MonolithSample(const std::string& name, const std::string& audio, uint8_t format, uint32_t keyIndex)
{
    MonolithNode node;
    node.name = name;
    node.audio = audio;
    node.format = format;
    node.keyIndex = keyIndex;
    return node;
}

MonolithNode MonolithPatch(const std::string& name, const std::string& patchBytes)
{
    MonolithNode node;
    node.name = name;
    node.kind = 1;
    node.audio = patchBytes;
    return node;
}

namespace {

uint32_t Length(int64_t stated, const std::string& bytes)
{
    return uint32_t(stated >= 0 ? stated : int64_t(bytes.size()));
}

void WriteMember(std::string& out, const MonolithNode& node)
{
    node.position = int64_t(out.size());
    if (node.kind == 2) {
        out += node.audio;
        return;
    }
    if (node.kind == 1) {
        std::string header(kMonolithPatchHeaderSize, '\0');
        PutLe32(header, 0, node.magic != 0 ? node.magic : kMonolithPatchMagic);
        PutLe16(header, 4, node.version);
        PutLe32(header, 19, Length(node.audioLength, node.audio));
        out += header + node.audio;
        return;
    }
    std::string header(kMonolithSampleHeaderSize, '\0');
    PutLe32(header, 0, node.magic != 0 ? node.magic : kMonolithSampleMagic);
    PutLe16(header, 4, node.version);
    PutLe32(header, 10, node.keyIndex);
    header[14] = char(node.format);
    PutLe32(header, 19, Length(node.audioLength, node.audio));
    PutLe32(header, 23, Length(node.overviewLength, node.overviewArea));
    PutLe32(header, 27, Length(node.analysisLength, node.analysis));
    out += header;
    std::string audio = node.audio;
    if (const uint8_t* key = MonolithKey(node.keyIndex)) {
        const int64_t start = int64_t(out.size());
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = char(uint8_t(audio[i]) ^ key[(start + int64_t(i)) % 16]);
    }
    out += audio + node.overviewArea + node.analysis;
}

// Writes the folder's block at the end of out, then its children, then fills in the entries.
void WriteFolder(std::string& out, const MonolithNode& folder)
{
    const int64_t block = int64_t(out.size());
    folder.position = block;
    const std::size_t count = folder.children.size();
    std::string header(kMonolithDirectoryHeaderSize, '\0');
    PutLe32(header, 0, kMonolithDirectoryMagic);
    PutLe16(header, 4, folder.version);
    PutLe32(header, 14, uint32_t(count));
    out += header + std::string(count * kMonolithEntrySize, '\0');
    for (const MonolithNode& child : folder.children) {
        if (child.type == kMonolithFolderEntry)
            WriteFolder(out, child);
        else
            WriteMember(out, child);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const MonolithNode& child = folder.children[i];
        const int64_t entry = block + kMonolithDirectoryHeaderSize + int64_t(i) * kMonolithEntrySize;
        std::copy_n(child.name.begin(), std::min<std::size_t>(child.name.size(), kMonolithNameSize),
                    out.begin() + entry);
        const uint32_t position = uint32_t(child.position);
        PutLe32(out, entry + kMonolithNameSize,
                child.type == kMonolithFileEntry ? position ^ kMonolithPositionXor : position);
        PutLe16(out, entry + kMonolithNameSize + 4, child.type);
    }
}

} // namespace

std::string WriteMonolith(const MonolithNode& root)
{
    std::string out;
    WriteFolder(out, root);
    return out;
}

} // namespace notara::test
