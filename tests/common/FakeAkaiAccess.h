#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/AkaiAccess.h"

namespace notara::test {

// An AKAI layer with a fixed drive list, installed for the object's lifetime. Every disc has
// `partitions` partitions of `volumes` volumes; sample and program names listed as missing fail
// to read.
class FakeAkaiAccess : public AkaiAccess {
public:
    // Drive names in the layer's own form: "dE" for a lettered drive, "s" + vendor, product and
    // revision for a SCSI device.
    explicit FakeAkaiAccess(std::vector<std::string> driveNames, int32_t partitions = 4, int32_t volumes = 8);
    ~FakeAkaiAccess() override;
    FakeAkaiAccess(const FakeAkaiAccess&) = delete;
    FakeAkaiAccess& operator=(const FakeAkaiAccess&) = delete;

    int32_t FindDrive(const char* driveName) override;
    int32_t GetDriveName(char* target, size_t targetSize, int32_t driveIndex) override;
    int32_t SelectDrive(int32_t driveIndex) override;
    int32_t GetVolumeInfo(int32_t partition, int32_t volume, AkaiVolumeRecord* record) override;
    int32_t GetSampleInfo(const AkaiVolumeRecord* volume, const char* sampleName, AkaiSampleRecord* record) override;
    int32_t ReadProgram(const AkaiVolumeRecord* volume, const char* programName, AkaiProgramRecord* record) override;

    std::string missingName = "MISSING";
    int32_t selectedDrive = -1;
    // One line per call that reached the layer, e.g. "select 1", "volume 2 5", "sample 2 5 KICK".
    std::vector<std::string> calls;

private:
    AkaiAccess* previous_;
    std::vector<std::string> drives_;
    int32_t partitions_;
    int32_t volumes_;
};

} // namespace notara::test
