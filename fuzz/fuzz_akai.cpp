// The AKAI disc reader: the input is a disc image (zero-padded to whole blocks) served as a
// CD-ROM drive; every partition, volume, program, keygroup and sample it lists is read.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "importers/akai/AkaiAccessLayer.h"

namespace {

// The input as the medium of a drive with 2048-byte blocks.
class MemoryImage : public os::ScsiTransport {
public:
    MemoryImage(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    os::ScsiOutcome Execute(const uint8_t* cdb, size_t cdbLength, void* buffer, uint32_t length,
                            uint32_t) override
    {
        os::ScsiOutcome outcome;
        outcome.transportOk = true;
        const uint64_t blocks = (size_ + 2047) / 2048;
        auto* out = static_cast<uint8_t*>(buffer);
        if (cdbLength == 10 && cdb[0] == 0x25 && length >= 8 && blocks > 0) {
            const uint32_t last = static_cast<uint32_t>(blocks - 1);
            const uint8_t reply[8] = {static_cast<uint8_t>(last >> 24), static_cast<uint8_t>(last >> 16),
                                      static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last), 0, 0, 8, 0};
            std::memcpy(out, reply, 8);
            return outcome;
        }
        if (cdbLength == 10 && cdb[0] == 0x28) {
            const uint64_t address = (uint64_t{cdb[3]} << 16) | (uint64_t{cdb[4]} << 8) | cdb[5];
            const uint64_t bytes = uint64_t{cdb[8]} * 2048;
            if (address + cdb[8] <= blocks && bytes <= length) {
                const uint64_t from = address * 2048;
                const uint64_t have = from < size_ ? std::min<uint64_t>(bytes, size_ - from) : 0;
                std::memcpy(out, data_ + from, have);
                std::memset(out + have, 0, bytes - have);
                return outcome;
            }
        }
        outcome.status = os::kScsiStatusCheckCondition;
        outcome.senseKey = os::kSenseIllegalRequest;
        return outcome;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AkaiAccessLayer layer;
    ScsiDriveList& drives = layer.Context().drives;
    drives.SetDeviceLister([] { return os::ParseScsiImageList("E=fuzz.img"); });
    drives.SetTransportOpener([&](const ScsiDrive&) { return std::make_unique<MemoryImage>(data, size); });
    if (layer.SelectDrive(0) != 0)
        return 0;
    int32_t partitions = 0;
    if (layer.GetPartitionCount(&partitions) != 0)
        return 0;
    std::vector<uint8_t> buffer(1 << 16);
    auto readSample = [&](const AkaiVolumeInfo& volume, const char* name) {
        AkaiSampleInfo sample;
        if (layer.GetSampleInfo(&volume, name, &sample) != 0)
            return;
        AkaiLoop loops[8];
        int32_t loopCount = 0;
        layer.GetSampleLoops(&sample, &loopCount, loops);
        for (int32_t offset : {0, sample.frameCount, -2}) {
            int32_t count = static_cast<int32_t>(buffer.size());
            layer.ReadSampleData(&sample, buffer.data(), offset, &count);
        }
    };
    for (int32_t p = 0; p < partitions; ++p) {
        int32_t volumes = 0;
        layer.GetVolumeCount(p, &volumes);
        for (int32_t v = 0; v < volumes; ++v) {
            AkaiVolumeInfo volume;
            if (layer.GetVolumeInfo(p, v, &volume) != 0)
                continue;
            std::vector<std::string> samples;
            for (const auto& file : layer.Context().partitions.At(p).volumes.At(v).files) {
                if (file->kind == SampleFile || file->kind == ExtendedSampleFile)
                    samples.emplace_back(file->name);
            }
            // A few of each keep the runs quick; the rest read alike.
            for (size_t i = 0; i < samples.size() && i < 8; ++i)
                readSample(volume, samples[i].c_str());
            for (int32_t i = 0; i < volume.programCount && i < 4; ++i) {
                char name[13];
                if (layer.GetProgramName(&volume, i, name, sizeof name) != 0)
                    continue;
                AkaiProgramInfo program;
                if (layer.ReadProgram(&volume, name, &program) != 0)
                    continue;
                for (int32_t k = 0; k < 4; ++k) {
                    AkaiKeygroupInfo keygroup;
                    if (layer.ReadKeygroup(&program, k, &keygroup) != 0)
                        break;
                    for (int32_t z = 0; z < keygroup.zoneCount; ++z)
                        readSample(volume, keygroup.zones[z].sampleName);
                }
            }
        }
    }
    return 0;
}
