#pragma once

// Writes monolith containers for the tests: nested folders, scrambled file positions, sample
// members (plain or keyed), overview areas, analysis chunks and patch members.

#include <cstdint>
#include <string>
#include <vector>

namespace notara::test {

struct MonolithNode
{
    // The stored name: at most 129 bytes are written; a 129-byte name has no terminator.
    std::string name;
    // 1 folder, 2 file, anything else is stored as is.
    uint16_t type = 2;
    std::vector<MonolithNode> children; // of a folder

    // A file's member. kind 0: sample member, 1: patch member, 2: the bytes as they are.
    int kind = 0;
    uint32_t magic = 0;            // 0 = the right magic for the kind
    uint16_t version = 1;
    uint32_t keyIndex = 255;       // 255 plain, else the audio is keyed with that key
    uint8_t format = 1;            // 1 WAV, 2 AIFF
    std::string audio;             // the embedded audio file (or the patch's bytes)
    std::string overviewArea;      // skipped by the reader
    std::string analysis;          // a slice chunk
    // Header lengths that differ from the bytes (damaged members); -1 = the real length.
    int64_t audioLength = -1;
    int64_t overviewLength = -1;
    int64_t analysisLength = -1;

    // Set by the writer: the member's header position (files) or block position (folders).
    mutable int64_t position = -1;
};

MonolithNode MonolithFolder(const std::string& name, std::vector<MonolithNode> children);
MonolithNode MonolithSample(const std::string& name, const std::string& audio, uint8_t format,
                            uint32_t keyIndex = 255);
MonolithNode MonolithPatch(const std::string& name, const std::string& patchBytes);

// The container whose root block holds the root's children. Positions land in the nodes.
std::string WriteMonolith(const MonolithNode& root);

// Little-endian helpers for damaging written bytes.
void PutLe32(std::string& bytes, int64_t offset, uint32_t value);
void PutLe16(std::string& bytes, int64_t offset, uint16_t value);

} // namespace notara::test
