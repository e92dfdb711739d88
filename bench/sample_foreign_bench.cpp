// Samples inside containers loaded whole through their readers (MB/s of file data):
// - a 24-bit stereo wave of 32 MiB inside a Giga file, through the pool's Giga reader and the
//   load finish, stored as packed 24-bit and converted to float;
// - a stereo pair of two 16 MiB samples (32 MiB in all) on an AKAI disc image that answers as a
//   CD-ROM drive, through the AKAI layer and the sample source.
// Both files are generated in the temporary folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/TempFiles.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "importers/dls/DlsReader.h"
#include "platform/memory/PrivateHeap.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"
#include "tests/common/GigaTestFile.h"

using namespace notara::test;

namespace {

constexpr uint32_t kGigaFrames = 5592404; // 6 bytes each: just under 32 MiB
constexpr size_t kBlock = 8192;
constexpr uint32_t kImageBlocks = 4200;
constexpr uint32_t kAkaiFrames = 8388000;  // the largest sample the directory's size field allows
constexpr uint32_t kSampleBlocks = 2048;

std::string TempFile(const char* stem, const std::vector<char>& bytes)
{
    std::string name = benchtemp::Pattern((std::string("notara-") + stem + "-").c_str());
    const int fd = mkstemp(name.data());
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("sample_foreign_bench: writing a file");
        std::abort();
    }
    close(fd);
    benchtemp::RemoveAtExit(name);
    return name;
}

ContentPath HostFile(const std::string& file)
{
    ContentPath path;
    path.ParseNative(HeapString(file.c_str()), kSlashSyntax);
    return path;
}

const std::string& GigaPath()
{
    static const std::string path = [] {
        std::string data(size_t(kGigaFrames) * 6, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 2654435761u) >> 13);
        // Wave names count as the collection's until an instrument was read.
        const std::string instrument = RiffList("lins", RiffList("ins ", InshChunk(0, 0, 0)));
        const std::string file =
            GigaFile(1, instrument + PtblChunk(1) + RiffList("wvpl", WaveList("Wave", 2, 24, data)));
        std::string name = TempFile("giga-bench", std::vector<char>(file.begin(), file.end()));
        return name;
    }();
    return path;
}

void Put16(std::vector<char>& image, size_t at, uint32_t value)
{
    image[at] = char(value);
    image[at + 1] = char(value >> 8);
}

// One partition of one volume "BENCH" holding the samples "L" and "R", each of kAkaiFrames.
const std::string& AkaiImagePath()
{
    static const std::string path = [] {
        std::vector<char> image(size_t{kImageBlocks} * kBlock);
        for (size_t i = 0; i < image.size(); i += 7)
            image[i] = char(i >> 3);
        std::memset(image.data(), 0, 4 * kBlock);
        Put16(image, 0, kImageBlocks);
        image[2 * kBlock + 1280] = 1;
        Put16(image, 2 * kBlock + 1282, kImageBlocks);
        const auto name = [&](size_t at, char letter) {
            for (size_t i = 0; i < 12; ++i)
                image[at + i] = i == 0 ? char(letter - 'A' + 11) : 10; // the disc's character codes
        };
        name(202, 'B');
        Put16(image, 202 + 12, 1);
        Put16(image, 202 + 14, 3);
        const char letters[2] = {'L', 'R'};
        for (uint32_t s = 0; s < 2; ++s) {
            const size_t entry = 3 * kBlock + 24 * s;
            const uint32_t block = 4 + s * kSampleBlocks;
            const uint32_t size = 150 + 2 * kAkaiFrames;
            name(entry, letters[s]);
            image[entry + 16] = 's';
            image[entry + 17] = char(size);
            image[entry + 18] = char(size >> 8);
            image[entry + 19] = char(size >> 16);
            Put16(image, entry + 20, block);
            Put16(image, entry + 22, 1);
            const size_t header = size_t(block) * kBlock;
            std::memset(image.data() + header, 0, 150);
            image[header] = 3;
            image[header + 1] = 1; // 44100 Hz
            image[header + 2] = 60;
            name(header + 3, letters[s]);
            Put16(image, header + 26, kAkaiFrames & 0xFFFF);
            Put16(image, header + 28, kAkaiFrames >> 16);
            Put16(image, header + 34, (kAkaiFrames - 1) & 0xFFFF);
            Put16(image, header + 36, (kAkaiFrames - 1) >> 16);
        }
        std::string file = TempFile("akai-bench", image);
        return file;
    }();
    return path;
}

// Arguments: toFloat (0 or 1).
void BM_GigaWave24Stereo32MiB(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    const ContentPath file = HostFile(GigaPath());
    ContentPath location;
    location.MakeGigaLocation(file, HeapString("Wave"), HeapString(), 0, -1);
    DlsReader reader;
    int64_t bytes = 0;
    for (auto _ : state) {
        SampleData sample;
        sample.gigaState = static_cast<GigaWaveReader*>(&reader);
        sample.toFloat = uint8_t(state.range(0));
        if (const int result = sample.ReadGiga(location, true); result != 0 || sample.frames != int32_t(kGigaFrames)) {
            state.SkipWithError(("the wave did not load: " + std::to_string(result)).c_str());
            return;
        }
        bytes += int64_t(kGigaFrames) * 6;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GigaWave24Stereo32MiB)->ArgNames({"toFloat"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AkaiStereoPair32MiB(benchmark::State& state)
{
    if (!PrivateHeap::Exists())
        PrivateHeap::Create();
    AkaiAccessLayer layer;
    ScsiDriveList& drives = layer.Context().drives;
    drives.SetDeviceLister([] { return os::ParseScsiImageList(AkaiImagePath()); });
    drives.SetTransportOpener(
        [](const ScsiDrive& drive) { return std::make_unique<os::ImageScsiTarget>(drive.devicePath); });
    AkaiAccess* previous = GetAkaiAccess();
    SetAkaiAccess(&layer);
    ContentPath location;
    location.MakeAkaiLocation(0, 0, 0, "L", "R", nullptr);
    int64_t bytes = 0;
    for (auto _ : state) {
        SampleData sample;
        if (const int result = sample.ReadAkai(location, true);
            result != 0 || sample.channels != 2 || sample.frames != int32_t(kAkaiFrames)) {
            state.SkipWithError(("the pair did not load: " + std::to_string(result) + ", " +
                                 std::to_string(sample.frames) + " frames").c_str());
            break;
        }
        bytes += 4 * int64_t(kAkaiFrames);
    }
    SetAkaiAccess(previous);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_AkaiStereoPair32MiB)->Unit(benchmark::kMillisecond);

} // namespace
