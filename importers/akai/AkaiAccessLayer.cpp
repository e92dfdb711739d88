#include "importers/akai/AkaiAccessLayer.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kIndexOutOfRange = 5;
constexpr int32_t kNoSuchSample = 6;
constexpr int32_t kBrokenChain = 7;
constexpr int32_t kNoDriveSelected = 8;
constexpr int32_t kNotReady = 9;
constexpr int32_t kSampleUnreadable = 13;
constexpr int32_t kProgramUnreadable = 14;
// The longest identity a drive name can hold ("s" and three texts of up to 31 characters).
constexpr size_t kMaxDriveNameLength = 255;

std::unique_ptr<AkaiAccessLayer>& InstalledLayer()
{
    static std::unique_ptr<AkaiAccessLayer> layer;
    return layer;
}

AkaiAccessLayer* RealLayer()
{
    return dynamic_cast<AkaiAccessLayer*>(GetAkaiAccess());
}

void CopyText(char* target, size_t targetSize, const std::string& text)
{
    if (targetSize == 0)
        return;
    const size_t n = std::min(text.size(), targetSize - 1);
    std::memcpy(target, text.data(), n);
    target[n] = 0;
}

// The partition and volume fields that every location record begins with.
std::pair<int32_t, int32_t> LocationOf(const AkaiVolumeRecord& record)
{
    return {record.partition, record.volume};
}

std::pair<int32_t, int32_t> LocationOf(const AkaiSampleRecord& record)
{
    return {record.first, record.second};
}

std::pair<int32_t, int32_t> LocationOf(const AkaiProgramRecord& record)
{
    return {record.first, record.second};
}

} // namespace

void CopyAkaiProgramHeader(AkaiProgramInfo& out, const AkaiProgramHeader& program)
{
    std::memcpy(out.name, program.name, sizeof out.name);
    out.name[12] = 0;
    std::memcpy(out.params1, program.parametersA, sizeof out.params1);
    out.gap = program.gap;
    std::memcpy(out.params2, program.parametersB, sizeof out.params2);
}

void CopyAkaiKeygroup(AkaiKeygroupInfo& out, const ChainedList<AkaiKeygroup>& keygroups, int32_t index)
{
    const AkaiKeygroup& keygroup = keygroups.At(index);
    std::memcpy(out.params, keygroup.parameters, sizeof out.params);
    for (int32_t z = 0; z < 4; ++z) {
        AkaiKeygroupZone& zone = out.zones[z];
        zone = AkaiKeygroupZone();
        if (z >= keygroup.zoneCount)
            continue;
        const AkaiZone& source = keygroup.zones[z];
        std::memcpy(zone.sampleName, source.sampleName, sizeof zone.sampleName);
        zone.sampleName[12] = 0;
        std::memcpy(zone.zoneParams, source.parameters, sizeof zone.zoneParams);
        zone.playbackMode = source.parameters[7] <= 4 ? source.parameters[7] : 0;
        zone.zoneByte1 = source.byte132;
        zone.zoneByte2 = source.byte136;
        zone.zoneWord = source.word140;
    }
    out.zoneCount = keygroup.zoneCount;
    std::memcpy(out.tail, keygroup.tail, sizeof out.tail);
}

template <typename Body>
int32_t AkaiAccessLayer::DriveCall(Body&& body)
{
    ScsiDriveList& drives = context_.drives;
    try {
        if (drives.scanned == 0) {
            drives.Scan();
            drives.scanned = 1;
            ++scanCount_;
        }
        if (drives.lastError != 0) {
            const int32_t error = drives.lastError;
            drives.lastError = 0;
            return error;
        }
        return body();
    } catch (const ChainedListExeption&) {
        return kBrokenChain;
    }
}

template <typename Body>
int32_t AkaiAccessLayer::DiskCall(Body&& body)
{
    ScsiDriveList& drives = context_.drives;
    if (drives.lastError != 0) {
        const int32_t error = drives.lastError;
        drives.lastError = 0;
        return error;
    }
    if (drives.driveSelected == 0)
        return kNoDriveSelected;
    try {
        if (!context_.Refresh())
            return kNotReady;
        return body();
    } catch (const ChainedListExeption&) {
        return kBrokenChain;
    }
}

template <typename Record, typename Body>
int32_t AkaiAccessLayer::AtLocation(const Record* record, Body&& body)
{
    return DiskCall([&] {
        if (record == nullptr)
            return kIndexOutOfRange;
        const auto [partitionField, volumeField] = LocationOf(*record);
        AkaiPartition* partition = nullptr;
        AkaiVolume* volume = nullptr;
        if (const int32_t result = Resolve(partitionField, volumeField, partition, volume))
            return result;
        return body(*partition, *volume);
    });
}

int32_t AkaiAccessLayer::Resolve(int32_t partitionField, int32_t volumeField, AkaiPartition*& partition,
                                 AkaiVolume*& volume)
{
    const int32_t p = partitionField & 0xFF;
    if (p >= context_.partitions.Count())
        return kIndexOutOfRange;
    partition = &context_.partitions.At(p);
    const int32_t v = volumeField & 0xFF;
    if (v >= partition->volumes.Count())
        return kIndexOutOfRange;
    volume = &partition->volumes.At(v);
    return kOk;
}

int32_t AkaiAccessLayer::GetDriveCount(int32_t* count)
{
    const int32_t result = DriveCall([&] {
        if (count != nullptr)
            *count = context_.drives.DriveCount();
        return kOk;
    });
    if (result != kOk && result != kBrokenChain && count != nullptr)
        *count = 0;
    return result;
}

int32_t AkaiAccessLayer::GetDriveInfo(int32_t index, AkaiDriveInfo* info)
{
    return DriveCall([&] {
        if (index < 0 || index >= context_.drives.DriveCount() || info == nullptr)
            return kIndexOutOfRange;
        const ScsiDrive& drive = context_.drives.DriveAt(index);
        *info = AkaiDriveInfo();
        CopyText(info->vendor, sizeof info->vendor, drive.vendor);
        CopyText(info->product, sizeof info->product, drive.product);
        CopyText(info->revision, sizeof info->revision, drive.revision);
        info->adapter = drive.adapter;
        info->target = drive.target;
        info->lun = drive.lun;
        info->isDirectAccess = drive.deviceType == 0 ? 1 : 0;
        info->driveLetter = drive.driveLetter;
        return kOk;
    });
}

int32_t AkaiAccessLayer::SelectDrive(int32_t driveIndex)
{
    return DriveCall([&] {
        if (driveIndex < 0 || driveIndex >= context_.drives.DriveCount())
            return kIndexOutOfRange;
        context_.drives.SelectDrive(driveIndex);
        return kOk;
    });
}

int32_t AkaiAccessLayer::GetDriveName(char* target, size_t targetSize, int32_t driveIndex)
{
    if (target != nullptr && targetSize > 0)
        target[0] = 0;
    if (driveIndex == -1)
        return kOk;
    AkaiDriveInfo info;
    const int32_t result = GetDriveInfo(driveIndex, &info);
    if (result != kOk)
        return result;
    if (target == nullptr || targetSize == 0)
        return kOk;
    if (info.driveLetter != 0)
        std::snprintf(target, targetSize, "d%c", std::toupper(static_cast<unsigned char>(info.driveLetter)));
    else
        std::snprintf(target, targetSize, "s%s%s%s", info.vendor, info.product, info.revision);
    return kOk;
}

int32_t AkaiAccessLayer::FindDrive(const char* driveName)
{
    int32_t count = 0;
    if (GetDriveCount(&count) != kOk || driveName == nullptr)
        return -1;
    const bool byIdentity = driveName[0] == 's';
    if (!byIdentity && driveName[0] != 'd')
        return -1;
    // Names are compared as bounded texts: no identity is longer than the bound.
    const std::string_view rest(driveName + 1, strnlen(driveName + 1, kMaxDriveNameLength + 1));
    for (int32_t index = 0; index < count; ++index) {
        AkaiDriveInfo info;
        if (GetDriveInfo(index, &info) != kOk)
            continue;
        if (byIdentity) {
            if (rest.size() <= kMaxDriveNameLength
                && rest == std::string(info.vendor) + info.product + info.revision)
                return index;
        } else if ((rest.empty() ? '\0' : rest[0]) == info.driveLetter) {
            return index;
        }
    }
    return -1;
}

int32_t AkaiAccessLayer::GetPartitionCount(int32_t* count)
{
    return DiskCall([&] {
        if (count != nullptr)
            *count = context_.partitions.Count();
        return kOk;
    });
}

int32_t AkaiAccessLayer::GetVolumeCount(int32_t partition, int32_t* count)
{
    return DiskCall([&] {
        if (partition < 0 || partition >= context_.partitions.Count())
            return kIndexOutOfRange;
        if (count != nullptr)
            *count = context_.partitions.At(partition).volumes.Count();
        return kOk;
    });
}

int32_t AkaiAccessLayer::GetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record)
{
    return DiskCall([&] {
        if (partition < 0 || partition >= context_.partitions.Count())
            return kIndexOutOfRange;
        AkaiPartition& found = context_.partitions.At(partition);
        if (volume < 0 || volume >= found.volumes.Count() || record == nullptr)
            return kIndexOutOfRange;
        auto* info = static_cast<AkaiVolumeInfo*>(record);
        info->partition = partition;
        info->volume = volume;
        AkaiVolume& entry = found.volumes.At(volume);
        std::memcpy(info->name, entry.name, sizeof entry.name);
        info->sampleCount = 0;
        info->programCount = 0;
        info->totalLength = 0;
        for (const auto& file : entry.GetFiles()) {
            if (file->kind == ProgramFile || file->kind == ExtendedProgramFile)
                ++info->programCount;
            else
                ++info->sampleCount;
            // 341 files of up to 16 MiB pass 2^31: the sum wraps as an unsigned one.
            info->totalLength = static_cast<int32_t>(static_cast<uint32_t>(info->totalLength) + file->size);
        }
        return kOk;
    });
}

int32_t AkaiAccessLayer::GetProgramName(const AkaiVolumeInfo* volumeInfo, int32_t index, char* name, size_t nameSize)
{
    return AtLocation(volumeInfo, [&](AkaiPartition&, AkaiVolume& volume) {
        if (index < 0 || index >= volumeInfo->programCount)
            return kIndexOutOfRange;
        int32_t seen = 0;
        for (const auto& file : volume.GetFiles()) {
            if (file->kind != ProgramFile && file->kind != ExtendedProgramFile)
                continue;
            if (++seen == index + 1) {
                if (name != nullptr)
                    CopyText(name, nameSize, file->name);
                return kOk;
            }
        }
        return kIndexOutOfRange;
    });
}

int32_t AkaiAccessLayer::ReadProgram(const AkaiVolumeRecord* location, const char* programName,
                                     AkaiProgramRecord* record)
{
    return AtLocation(location, [&](AkaiPartition& partition, AkaiVolume& volume) {
        if (!context_.LoadProgram(volume, partition.startBlock, programName))
            return kProgramUnreadable;
        if (record == nullptr)
            return kOk;
        auto* info = static_cast<AkaiProgramInfo*>(record);
        CopyAkaiProgramHeader(*info, context_.programHeader);
        info->first = location->partition;
        info->second = location->volume;
        return kOk;
    });
}

int32_t AkaiAccessLayer::ReadKeygroup(const AkaiProgramInfo* program, int32_t index, AkaiKeygroupInfo* keygroup)
{
    return AtLocation(program, [&](AkaiPartition& partition, AkaiVolume& volume) {
        char name[13];
        std::memcpy(name, program->name, sizeof name);
        name[12] = 0;
        if (!context_.LoadProgram(volume, partition.startBlock, name))
            return kProgramUnreadable;
        if (index < 0 || index >= context_.programHeader.keygroups.Count())
            return kIndexOutOfRange;
        if (keygroup != nullptr)
            CopyAkaiKeygroup(*keygroup, context_.programHeader.keygroups, index);
        return kOk;
    });
}

int32_t AkaiAccessLayer::LoadSample(const char (&sampleName)[13], AkaiPartition& partition, AkaiVolume& volume)
{
    char name[13];
    std::memcpy(name, sampleName, sizeof name);
    name[12] = 0;
    switch (context_.LoadSampleHeader(volume, partition.startBlock, name)) {
    case 0: return kOk;
    case 3: return kNoSuchSample;
    default: return kSampleUnreadable;
    }
}

int32_t AkaiAccessLayer::GetSampleInfo(const AkaiVolumeRecord* location, const char* sampleName,
                                       AkaiSampleRecord* record)
{
    return AtLocation(location, [&](AkaiPartition& partition, AkaiVolume& volume) {
        if (record == nullptr)
            return kIndexOutOfRange;
        char wanted[13] = {};
        if (sampleName != nullptr)
            std::strncpy(wanted, sampleName, 12);
        if (const int32_t result = LoadSample(wanted, partition, volume))
            return result;
        const AkaiSampleHeader& header = context_.sampleHeader;
        auto* info = static_cast<AkaiSampleInfo*>(record);
        info->rootKey = header.rootKey;
        std::memcpy(info->name, header.name, sizeof info->name);
        info->frameCount = static_cast<int32_t>(header.frameCount);
        info->startMarker = static_cast<int32_t>(header.startMarker);
        info->endMarker = static_cast<int32_t>(header.endMarker);
        info->headerRate = header.headerRate;
        info->fineTune = static_cast<int8_t>(header.fineTune);
        info->semitoneTune = static_cast<int8_t>(header.semitoneTune);
        info->sampleRate = header.rateFlag != 0 ? 44100 : 22050;
        uint32_t loopStart = 0;
        uint32_t loopLength = 0;
        header.FindLoop(loopStart, loopLength);
        info->loopStart = static_cast<int32_t>(loopStart);
        info->loopLength = static_cast<int32_t>(loopLength);
        info->first = location->partition;
        info->second = location->volume;
        if (header.loopMode <= 3)
            info->playbackMode = header.loopMode + 1;
        return kOk;
    });
}

int32_t AkaiAccessLayer::GetSampleLoops(const AkaiSampleInfo* sample, int32_t* count, AkaiLoop* loops)
{
    return AtLocation(sample, [&](AkaiPartition& partition, AkaiVolume& volume) {
        if (const int32_t result = LoadSample(sample->name, partition, volume))
            return result;
        const AkaiSampleHeader& header = context_.sampleHeader;
        if (count != nullptr)
            *count = header.loopCount;
        for (uint32_t i = 0; loops != nullptr && i < header.loopCount; ++i) {
            loops[i].start = static_cast<int32_t>(header.loops[i].position - header.loops[i].length);
            loops[i].length = static_cast<int32_t>(header.loops[i].length);
            loops[i].time = header.loops[i].time;
        }
        return kOk;
    });
}

int32_t AkaiAccessLayer::ReadSampleData(const AkaiSampleInfo* sample, void* buffer, int32_t byteOffset,
                                        int32_t* byteCount)
{
    return AtLocation(sample, [&](AkaiPartition& partition, AkaiVolume& volume) {
        if (const int32_t result = LoadSample(sample->name, partition, volume))
            return result;
        if (byteOffset < 0)
            return kSampleUnreadable;
        uint32_t count = 0;
        if (byteCount != nullptr)
            count = *byteCount > 0 ? static_cast<uint32_t>(*byteCount) : 0;
        char name[13];
        std::memcpy(name, sample->name, sizeof name);
        name[12] = 0;
        const int read = context_.ReadSampleFrames(volume, partition.startBlock, name, buffer,
                                                   static_cast<uint32_t>(byteOffset),
                                                   byteCount != nullptr ? &count : nullptr);
        if (byteCount != nullptr)
            *byteCount = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
        return read == 0 ? kOk : kSampleUnreadable;
    });
}

int32_t AkaiGetDriveCount(int32_t* count)
{
    if (AkaiAccessLayer* layer = RealLayer())
        return layer->GetDriveCount(count);
    if (count != nullptr)
        *count = 0;
    return kOk;
}

int32_t AkaiGetDriveInfo(int32_t index, AkaiDriveInfo* info)
{
    AkaiAccessLayer* layer = RealLayer();
    return layer != nullptr ? layer->GetDriveInfo(index, info) : kIndexOutOfRange;
}

int32_t AkaiGetPartitionCount(int32_t* count)
{
    AkaiAccessLayer* layer = RealLayer();
    return layer != nullptr ? layer->GetPartitionCount(count) : kNoDriveSelected;
}

int32_t AkaiGetVolumeCount(int32_t partition, int32_t* count)
{
    AkaiAccessLayer* layer = RealLayer();
    return layer != nullptr ? layer->GetVolumeCount(partition, count) : kNoDriveSelected;
}

int32_t AkaiGetProgramName(const AkaiVolumeInfo* volume, int32_t index, char* name, size_t nameSize)
{
    AkaiAccessLayer* layer = RealLayer();
    return layer != nullptr ? layer->GetProgramName(volume, index, name, nameSize) : kNoDriveSelected;
}

int32_t AkaiReadKeygroup(const AkaiProgramInfo* program, int32_t index, AkaiKeygroupInfo* keygroup)
{
    AkaiAccessLayer* layer = RealLayer();
    return layer != nullptr ? layer->ReadKeygroup(program, index, keygroup) : kNoDriveSelected;
}

void InstallAkaiAccessLayer()
{
    std::unique_ptr<AkaiAccessLayer>& layer = InstalledLayer();
    if (layer == nullptr)
        layer = std::make_unique<AkaiAccessLayer>();
    SetAkaiAccess(layer.get());
}

void RemoveAkaiAccessLayer()
{
    std::unique_ptr<AkaiAccessLayer>& layer = InstalledLayer();
    if (GetAkaiAccess() == layer.get())
        SetAkaiAccess(nullptr);
    layer.reset();
}
