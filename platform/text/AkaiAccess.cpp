#include "platform/text/AkaiAccess.h"

#include <atomic>
#include <cmath>

namespace {

constexpr int32_t kIndexOutOfRange = 5;
constexpr int32_t kNoDriveSelected = 8;

constinit std::atomic<AkaiAccess*> installedAccess{nullptr};

} // namespace

void SetAkaiAccess(AkaiAccess* access)
{
    installedAccess.store(access, std::memory_order_release);
}

AkaiAccess* GetAkaiAccess()
{
    return installedAccess.load(std::memory_order_acquire);
}

int32_t AkaiFindDrive(const char* driveName)
{
    AkaiAccess* access = GetAkaiAccess();
    return access != nullptr ? access->FindDrive(driveName) : -1;
}

int32_t AkaiGetDriveName(char* target, size_t targetSize, int32_t driveIndex)
{
    AkaiAccess* access = GetAkaiAccess();
    if (access != nullptr)
        return access->GetDriveName(target, targetSize, driveIndex);
    if (target != nullptr && targetSize > 0)
        target[0] = 0;
    return driveIndex == -1 ? 0 : kIndexOutOfRange;
}

int32_t AkaiSelectDrive(int32_t driveIndex)
{
    AkaiAccess* access = GetAkaiAccess();
    return access != nullptr ? access->SelectDrive(driveIndex) : kIndexOutOfRange;
}

int32_t AkaiGetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record)
{
    AkaiAccess* access = GetAkaiAccess();
    return access != nullptr ? access->GetVolumeInfo(partition, volume, record) : kNoDriveSelected;
}

int32_t AkaiGetSampleInfo(const AkaiVolumeRecord* volume, const char* sampleName, AkaiSampleRecord* record)
{
    AkaiAccess* access = GetAkaiAccess();
    return access != nullptr ? access->GetSampleInfo(volume, sampleName, record) : kNoDriveSelected;
}

int32_t AkaiReadProgram(const AkaiVolumeRecord* volume, const char* programName, AkaiProgramRecord* record)
{
    AkaiAccess* access = GetAkaiAccess();
    return access != nullptr ? access->ReadProgram(volume, programName, record) : kNoDriveSelected;
}

int32_t AkaiAccess::GetSampleLoops(const AkaiSampleInfo*, int32_t*, AkaiLoop*)
{
    return kNoDriveSelected;
}

int32_t AkaiAccess::ReadSampleData(const AkaiSampleInfo*, void*, int32_t, int32_t*)
{
    return kNoDriveSelected;
}

int32_t AkaiGetSampleLoops(const AkaiSampleInfo* sample, int32_t* count, AkaiLoop* loops)
{
    AkaiAccess* access = GetAkaiAccess();
    return access != nullptr ? access->GetSampleLoops(sample, count, loops) : kNoDriveSelected;
}

int32_t AkaiReadSampleData(const AkaiSampleInfo* sample, void* buffer, int32_t byteOffset, int32_t* byteCount)
{
    AkaiAccess* access = GetAkaiAccess();
    return access != nullptr ? access->ReadSampleData(sample, buffer, byteOffset, byteCount) : kNoDriveSelected;
}

double AkaiTuneToRatio(int8_t semitones, int8_t fine)
{
    // The fine value is signed whatever the semitones: read unsigned, -1 would add a semitone.
    const auto cents = static_cast<int16_t>(fine * (1.0 / 2.54));
    return std::pow(2.0, semitones * (1.0 / 12.0) + cents * (1.0 / 1200.0));
}
