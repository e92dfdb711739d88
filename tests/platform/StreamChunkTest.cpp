#include "platform/files/DiskFile.h"

#include "tests/common/MappedTempDir.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

using notara::test::HaveTool;
using notara::test::Python3;
using notara::test::RunShell;

struct Chunk {
    std::string id;
    int64_t position;
    int64_t size;
};

std::string Le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

uint32_t Code(const std::string& text) { return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) | uint8_t(text[3]); }

class StreamChunkTest : public ::testing::Test {
protected:
    // Chunks of the top-level form, listed by python3 struct: id, body position, size.
    std::vector<Chunk> PythonChunks(const std::string& relative, bool bigEndian)
    {
        int status = -1;
        std::string out = RunShell(Python3() + " -c \"import struct,sys\n"
                                               "d=open(sys.argv[1],'rb').read()\n"
                                               "f='>I' if sys.argv[2]=='1' else '<I'\n"
                                               "p=12\n"
                                               "while p+8<=len(d):\n"
                                               "  s=struct.unpack(f,d[p+4:p+8])[0]\n"
                                               "  print(d[p:p+4].decode('latin-1'),p+8,s)\n"
                                               "  p+=8+s+(s&1)\" " +
                                       temp.File(relative) + (bigEndian ? " 1" : " 0"),
                                   &status);
        EXPECT_EQ(status, 0);
        std::vector<Chunk> chunks;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            Chunk c;
            c.id = line.substr(0, 4);
            std::istringstream rest(line.substr(5));
            rest >> c.position >> c.size;
            chunks.push_back(c);
        }
        return chunks;
    }
    // rifftree -s: the form's size (less its type word) and each sub chunk's id and size.
    std::vector<std::pair<std::string, int64_t>> RifftreeSizes(const std::string& relative)
    {
        int status = -1;
        std::string out = RunShell("rifftree -s " + temp.File(relative), &status);
        EXPECT_EQ(status, 0);
        std::vector<std::pair<std::string, int64_t>> sizes;
        // "RIFF(WAVE)-> (192 Bytes)" for the form, "            fmt ; (16 Bytes)" for a chunk.
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            size_t open = line.rfind('(');
            if (open == std::string::npos || line.find(" Bytes)", open) == std::string::npos)
                continue;
            int64_t size = std::stoll(line.substr(open + 1));
            if (line.size() > 12 && line[4] == '(' && line.compare(9, 3, ")->") == 0) {
                sizes.emplace_back(line.substr(0, 4) + "/" + line.substr(5, 4), size);
            } else {
                size_t start = line.find_first_not_of(' ');
                if (start != std::string::npos && line.size() > start + 4 && line[start + 4] == ';')
                    sizes.emplace_back(line.substr(start, 4), size);
            }
        }
        return sizes;
    }

    notara::test::MappedTempDir temp;
};

TEST_F(StreamChunkTest, FindsTheChunksOfSoxWaveFiles)
{
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool("rifftree"));
    ASSERT_TRUE(HaveTool(Python3()));
    struct Fixture {
        const char* name;
        const char* options;
    };
    const Fixture fixtures[] = {
        {"tone16.wav", "-r 8000 -c 1 -b 16"},
        // Odd data size (9 bytes) with its pad byte.
        {"odd8.wav", "-r 8000 -c 1 -b 8"},
        // WAVE_FORMAT_EXTENSIBLE: fmt of 40 bytes and a fact chunk.
        {"ext24.wav", "-r 44100 -c 3 -b 24"},
    };
    for (const Fixture& fixture : fixtures) {
        const std::string name = fixture.name;
        const char* length = name == "odd8.wav" ? "0.00113" : "0.01";
        int status = -1;
        RunShell("cd " + temp.Path().string() + " && sox -n " + fixture.options + " " + name + " synth " + length +
                     " sine 440 2>&1",
                 &status);
        ASSERT_EQ(status, 0) << name;

        DiskFile file;
        ASSERT_EQ(file.Open(temp.ContentPathOf(name), false, false, false, 0), kFileOk);
        ChunkInfo riff;
        riff.id = FourCC("RIFF");
        riff.type = FourCC("WAVE");
        ASSERT_TRUE(file.FindChunk(riff, false, 2)) << name;
        EXPECT_EQ(riff.position, 12);

        auto sizes = RifftreeSizes(name);
        auto chunks = PythonChunks(name, false);
        ASSERT_FALSE(sizes.empty()) << name;
        EXPECT_EQ(sizes[0].first, "RIFF/WAVE");
        EXPECT_EQ(sizes[0].second, riff.size);
        ASSERT_EQ(sizes.size(), chunks.size() + 1) << name;
        for (size_t i = 0; i < chunks.size(); ++i) {
            ChunkInfo info;
            info.id = Code(chunks[i].id);
            ASSERT_TRUE(file.FindChunkWithin(info, riff, false, false, 2)) << name << " " << chunks[i].id;
            EXPECT_EQ(info.position, chunks[i].position) << name << " " << chunks[i].id;
            EXPECT_EQ(info.size, chunks[i].size) << name << " " << chunks[i].id;
            EXPECT_EQ(sizes[i + 1].first, chunks[i].id);
            EXPECT_EQ(sizes[i + 1].second, info.size);
            EXPECT_EQ(file.Tell(), info.position);
        }
        ChunkInfo missing;
        missing.id = FourCC("smpl");
        EXPECT_FALSE(file.FindChunkWithin(missing, riff, false, false, 2)) << name;
    }
}

TEST_F(StreamChunkTest, FindsTheChunksOfASoxAiffFile)
{
    ASSERT_TRUE(HaveTool("sox"));
    ASSERT_TRUE(HaveTool(Python3()));
    int status = -1;
    RunShell("cd " + temp.Path().string() + " && sox -n -r 8000 -c 1 -b 16 tone.aiff synth 0.01 sine 440 2>&1", &status);
    ASSERT_EQ(status, 0);
    DiskFile file;
    ASSERT_EQ(file.Open(temp.ContentPathOf("tone.aiff"), false, false, false, 0), kFileOk);
    ChunkInfo form;
    form.id = FourCC("FORM");
    form.type = FourCC("AIFF");
    ASSERT_TRUE(file.FindChunk(form, true, 2));
    EXPECT_EQ(form.position, 12);
    EXPECT_EQ(form.size, file.GetSize() - 12);
    auto chunks = PythonChunks("tone.aiff", true);
    ASSERT_GE(chunks.size(), 2u);
    for (const Chunk& c : chunks) {
        ChunkInfo info;
        info.id = Code(c.id);
        ASSERT_TRUE(file.FindChunkWithin(info, form, true, false, 2)) << c.id;
        EXPECT_EQ(info.position, c.position) << c.id;
        EXPECT_EQ(info.size, c.size) << c.id;
    }
    // Read as little-endian the sizes are nonsense: no match, no crash.
    ChunkInfo wrong;
    wrong.id = FourCC("SSND");
    EXPECT_FALSE(file.FindChunkWithin(wrong, form, false, false, 2));
}

TEST_F(StreamChunkTest, HostileSizes)
{
    // RIFF with an odd chunk, then "data".
    std::string odd = "RIFF" + Le32(4 + 8 + 3 + 1 + 8 + 2) + "WAVE" + "odd " + Le32(3) + "abc" + '\0' + "data" + Le32(2) + "xy";
    temp.Put("odd.wav", odd);
    // A chunk whose size is negative, and one whose size runs past the end of the file.
    std::string negative = "RIFF" + Le32(100) + "WAVE" + "bad " + Le32(0xFFFFFFF0u) + "data" + Le32(2) + "xy";
    temp.Put("negative.wav", negative);
    std::string beyond = "RIFF" + Le32(100) + "WAVE" + "big " + Le32(0x7FFFFFFF) + "data" + Le32(2) + "xy";
    temp.Put("beyond.wav", beyond);
    // A form that claims 0x7FFFFFFF bytes: its end lies past 2^31.
    std::string huge = "RIFF" + Le32(0x7FFFFFFF) + "WAVE" + "junk" + Le32(4) + "abcd" + "data" + Le32(2) + "xy";
    temp.Put("huge.wav", huge);

    auto Search = [&](const std::string& name, const char* id, int32_t alignment, ChunkInfo* found = nullptr) {
        DiskFile file;
        EXPECT_EQ(file.Open(temp.ContentPathOf(name), false, false, false, 0), kFileOk);
        ChunkInfo riff;
        riff.id = FourCC("RIFF");
        riff.type = FourCC("WAVE");
        if (!file.FindChunk(riff, false, alignment))
            return false;
        ChunkInfo info;
        info.id = Code(id);
        bool ok = file.FindChunkWithin(info, riff, false, false, alignment);
        if (found != nullptr)
            *found = info;
        return ok;
    };
    ChunkInfo info;
    EXPECT_TRUE(Search("odd.wav", "data", 2, &info));
    EXPECT_EQ(info.position, 32);
    EXPECT_EQ(info.size, 2);
    // Without alignment the pad byte is taken for the next header.
    EXPECT_FALSE(Search("odd.wav", "data", 0));
    EXPECT_FALSE(Search("negative.wav", "data", 2));
    EXPECT_FALSE(Search("beyond.wav", "data", 2));
    EXPECT_TRUE(Search("huge.wav", "data", 2, &info));
    EXPECT_EQ(info.position, 32);

    // At the top level: a negative size, and a non-matching chunk of 0x7FFFFFFF bytes.
    DiskFile file;
    ASSERT_EQ(file.Open(temp.ContentPathOf("negative.wav"), false, false, false, 0), kFileOk);
    ASSERT_EQ(file.Seek(12, false), kFileOk);
    ChunkInfo top;
    top.id = FourCC("data");
    top.type = FourCC("xy\0\0");
    EXPECT_FALSE(file.FindChunk(top, false, 2));
    file.Close();
    ASSERT_EQ(file.Open(temp.ContentPathOf("beyond.wav"), false, false, false, 0), kFileOk);
    ASSERT_EQ(file.Seek(12, false), kFileOk);
    EXPECT_FALSE(file.FindChunk(top, false, 2));
    // A short header.
    file.Close();
    temp.Put("short.wav", "RIFF\x10\0");
    ASSERT_EQ(file.Open(temp.ContentPathOf("short.wav"), false, false, false, 0), kFileOk);
    ChunkInfo riff;
    riff.id = FourCC("RIFF");
    riff.type = FourCC("WAVE");
    EXPECT_FALSE(file.FindChunk(riff, false, 2));
}

TEST_F(StreamChunkTest, ParentNearTheEndOfAFileBeyond2GiB)
{
    // A sparse file whose LIST chunk starts just below 2 GiB, so that its position plus its size
    // passes 2^31.
    const int64_t at = 0x7FFFFFF0;
    std::string list = "LIST" + Le32(0x7FFFFFFF) + "INFO" + "name" + Le32(3) + "abc" + '\0' + "want" + Le32(4) + "wxyz";
    int fd = open(temp.File("big.wav").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, list.data(), list.size(), at), ssize_t(list.size()));
    close(fd);
    DiskFile file;
    ASSERT_EQ(file.Open(temp.ContentPathOf("big.wav"), false, false, true, 0), kFileOk);
    ASSERT_EQ(file.Seek(at, false), kFileOk);
    ChunkInfo parent;
    parent.id = FourCC("LIST");
    parent.type = FourCC("INFO");
    ASSERT_TRUE(file.FindChunk(parent, false, 2));
    EXPECT_EQ(parent.position, at + 12);
    EXPECT_EQ(parent.size, 0x7FFFFFFB);
    ChunkInfo child;
    child.id = FourCC("want");
    ASSERT_TRUE(file.FindChunkWithin(child, parent, false, false, 2));
    EXPECT_EQ(child.position, at + 12 + 12 + 8);
    EXPECT_EQ(child.size, 4);
}

} // namespace
