#include "tests/common/FakeAkaiAccess.h"

#include <cstring>

namespace notara::test {

FakeAkaiAccess::FakeAkaiAccess(std::vector<std::string> driveNames, int32_t partitions, int32_t volumes)
    : previous_(GetAkaiAccess()), drives_(std::move(driveNames)), partitions_(partitions), volumes_(volumes)
{
    SetAkaiAccess(this);
}

FakeAkaiAccess::~FakeAkaiAccess()
{
    SetAkaiAccess(previous_);
}

int32_t FakeAkaiAccess::FindDrive(const char* driveName)
{
    calls.push_back(std::string("find ") + driveName);
    for (size_t i = 0; i < drives_.size(); ++i) {
        if (drives_[i] == driveName)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t FakeAkaiAccess::GetDriveName(char* target, size_t targetSize, int32_t driveIndex)
{
    target[0] = 0;
    if (driveIndex == -1)
        return 0;
    if (driveIndex < 0 || driveIndex >= static_cast<int32_t>(drives_.size()))
        return 5;
    std::strncpy(target, drives_[static_cast<size_t>(driveIndex)].c_str(), targetSize - 1);
    target[targetSize - 1] = 0;
    return 0;
}

int32_t FakeAkaiAccess::SelectDrive(int32_t driveIndex)
{
    calls.push_back("select " + std::to_string(driveIndex));
    if (driveIndex < 0 || driveIndex >= static_cast<int32_t>(drives_.size()))
        return 5;
    selectedDrive = driveIndex;
    return 0;
}

int32_t FakeAkaiAccess::GetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record)
{
    calls.push_back("volume " + std::to_string(partition) + " " + std::to_string(volume));
    if (selectedDrive < 0)
        return 8;
    if (partition < 0 || partition >= partitions_ || volume < 0 || volume >= volumes_)
        return 5;
    record->partition = partition;
    record->volume = volume;
    return 0;
}

int32_t FakeAkaiAccess::GetSampleInfo(const AkaiVolumeRecord* volume, const char* sampleName,
                                      AkaiSampleRecord* record)
{
    calls.push_back("sample " + std::to_string(volume->partition) + " " + std::to_string(volume->volume) + " " +
                    sampleName);
    if (selectedDrive < 0)
        return 8;
    if (missingName == sampleName)
        return 5;
    record->first = 0;
    record->second = 0;
    return 0;
}

int32_t FakeAkaiAccess::ReadProgram(const AkaiVolumeRecord* volume, const char* programName,
                                    AkaiProgramRecord* record)
{
    calls.push_back("program " + std::to_string(volume->partition) + " " + std::to_string(volume->volume) + " " +
                    programName);
    if (selectedDrive < 0)
        return 8;
    if (missingName == programName)
        return 14;
    record->first = 0;
    record->second = 0;
    return 0;
}

} // namespace notara::test
