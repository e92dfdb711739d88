// AKAI disc reading over an image file that answers as a CD-ROM drive (a generated 64 MiB image
// in the temporary folder). Byte ranges: ReadBytes of 1 MiB ranges at odd offsets (MB/s, with the
// commands per MiB as a counter: whole blocks in runs of 32 plus at most two partial blocks).
// Sample data: AkaiReadSampleData over the image's largest sample (the 24-bit file size of the
// directory allows just under 16 MiB) in 64 KiB requests, each reloading the header (MB/s).
// Keygroups: AkaiReadKeygroup over a 255-keygroup program, each call reloading it (calls/s).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/TempFiles.h"
#include "importers/akai/AkaiAccessLayer.h"

namespace {

constexpr size_t kBlock = 8192;
constexpr uint32_t kImageBlocks = 8192; // 64 MiB
constexpr uint32_t kFrames = 8388000;
constexpr uint32_t kSampleBlock = 4;
constexpr uint32_t kProgramBlock = 2100;

void Put16(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    Put16(image, at, value & 0xFFFF);
    Put16(image, at + 2, value >> 16);
}

void PutName(std::vector<uint8_t>& image, size_t at, const char* name)
{
    for (size_t i = 0; i < 12; ++i) {
        const char c = i < std::strlen(name) ? name[i] : ' ';
        image[at + i] = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 11) : 10;
    }
}

void PutEntry(std::vector<uint8_t>& image, size_t at, const char* name, char type, uint32_t size, uint32_t block)
{
    PutName(image, at, name);
    image[at + 16] = static_cast<uint8_t>(type);
    image[at + 17] = static_cast<uint8_t>(size);
    image[at + 18] = static_cast<uint8_t>(size >> 8);
    image[at + 19] = static_cast<uint8_t>(size >> 16);
    Put16(image, at + 20, block);
    Put16(image, at + 22, 1);
}

const std::string& ImagePath()
{
    static const std::string path = [] {
        std::vector<uint8_t> image(size_t{kImageBlocks} * kBlock);
        for (size_t i = 0; i < image.size(); i += 7)
            image[i] = static_cast<uint8_t>(i >> 3);
        std::memset(image.data(), 0, 4 * kBlock);
        Put16(image, 0, kImageBlocks);
        image[2 * kBlock + 1280] = 1;
        Put16(image, 2 * kBlock + 1282, kImageBlocks);
        PutName(image, 202, "BENCH");
        Put16(image, 202 + 12, 1);
        Put16(image, 202 + 14, 3);
        const uint32_t programSize = 150 * 256;
        PutEntry(image, 3 * kBlock, "BIG", 's', 150 + 2 * kFrames, kSampleBlock);
        PutEntry(image, 3 * kBlock + 24, "KEYS", 'p', programSize, kProgramBlock);

        const size_t sample = kSampleBlock * kBlock;
        std::memset(image.data() + sample, 0, 150);
        image[sample] = 3;
        image[sample + 1] = 1;
        PutName(image, sample + 3, "BIG");
        Put32(image, sample + 26, kFrames);
        Put32(image, sample + 34, kFrames - 1);

        const size_t program = size_t{kProgramBlock} * kBlock;
        std::memset(image.data() + program, 0, programSize);
        PutName(image, program + 3, "KEYS");
        image[program + 42] = 255;
        for (size_t k = 1; k <= 255; ++k) {
            image[program + 150 * k] = 2;
            PutName(image, program + 150 * k + 34, "BIG");
        }
        std::string name = benchtemp::Pattern("notara-akai-bench-");
        const int fd = mkstemp(name.data());
        if (fd < 0 || write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
            std::perror("akai_media_bench: writing the image");
            std::abort();
        }
        close(fd);
        benchtemp::RemoveAtExit(name);
        return name;
    }();
    return path;
}

// Counts commands on their way to the image.
class CountingImage : public os::ImageScsiTarget {
public:
    CountingImage(const std::string& path, uint64_t& count) : ImageScsiTarget(path), count_(count) {}
    os::ScsiOutcome Execute(const uint8_t* cdb, size_t length, void* data, uint32_t size, uint32_t timeout) override
    {
        ++count_;
        return ImageScsiTarget::Execute(cdb, length, data, size, timeout);
    }

private:
    uint64_t& count_;
};

struct Layer {
    AkaiAccessLayer layer;
    uint64_t commands = 0;

    Layer()
    {
        ScsiDriveList& drives = layer.Context().drives;
        drives.SetDeviceLister([] { return os::ParseScsiImageList(ImagePath()); });
        drives.SetTransportOpener([this](const ScsiDrive& drive) {
            return std::make_unique<CountingImage>(drive.devicePath, commands);
        });
        layer.SelectDrive(0);
    }
};

void BM_ReadBytes1MiB(benchmark::State& state)
{
    Layer setup;
    ScsiDriveList& drives = setup.layer.Context().drives;
    std::vector<uint8_t> buffer(1 << 20);
    uint32_t position = 1000;
    drives.UpdateBlockSize();
    setup.commands = 0;
    for (auto _ : state) {
        if (!drives.ReadBytes(buffer.data(), static_cast<uint32_t>(buffer.size()), position))
            state.SkipWithError("read failed");
        position = (position + (3u << 20) + 777) % (60u << 20);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
    state.counters["commands/MiB"] = static_cast<double>(setup.commands) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadBytes1MiB)->Unit(benchmark::kMillisecond);

void BM_ReadSampleData64KiB(benchmark::State& state)
{
    Layer setup;
    AkaiVolumeInfo volume;
    AkaiSampleInfo sample;
    if (setup.layer.GetVolumeInfo(0, 0, &volume) != 0 || setup.layer.GetSampleInfo(&volume, "BIG", &sample) != 0) {
        state.SkipWithError("no sample");
        return;
    }
    std::vector<uint8_t> buffer(64 << 10);
    int32_t offset = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        int32_t count = static_cast<int32_t>(buffer.size());
        if (setup.layer.ReadSampleData(&sample, buffer.data(), offset, &count) != 0)
            state.SkipWithError("read failed");
        bytes += count;
        offset += count;
        if (count == 0)
            offset = 0;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadSampleData64KiB)->Unit(benchmark::kMicrosecond);

void BM_ReadKeygroup(benchmark::State& state)
{
    Layer setup;
    AkaiVolumeInfo volume;
    AkaiProgramInfo program;
    if (setup.layer.GetVolumeInfo(0, 0, &volume) != 0 || setup.layer.ReadProgram(&volume, "KEYS", &program) != 0) {
        state.SkipWithError("no program");
        return;
    }
    AkaiKeygroupInfo keygroup;
    int32_t index = 0;
    for (auto _ : state) {
        if (setup.layer.ReadKeygroup(&program, index, &keygroup) != 0)
            state.SkipWithError("read failed");
        index = (index + 1) % 255;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReadKeygroup)->Unit(benchmark::kMicrosecond);

} // namespace
