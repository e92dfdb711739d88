#pragma once

#include <string>
#include <vector>

// The drives that may hold an AKAI disc: the configured disc images first, in their order, then
// the SCSI devices the kernel lists under /sys/class/scsi_generic, in name order.
//
// Images come from the environment variable NOTARA_AKAI_IMAGES, read on first use: entries
// separated by ';', each an image path, or "X=" and a path to give the image the drive letter X
// ("E=/data/disc1.iso;/data/disc2.img"). AddScsiImage adds more.
namespace os {

struct ScsiDeviceRecord {
    // The SCSI peripheral device type: 0 direct access, 5 CD-ROM.
    int deviceType = 31;
    // The INQUIRY texts, 8, 16 and 4 characters, blank-padded.
    std::string vendor;
    std::string product;
    std::string revision;
    // The node or image file that commands go to.
    std::string devicePath;
    // The drive letter of an image (upper case), 0 for none.
    char letter = 0;
    // A direct-access device with a partition in the mount table.
    bool mounted = false;
    bool image = false;
};

// Adds an image after those configured; a letter of 0 gives none. Letters are upper-cased.
void AddScsiImage(const std::string& path, char letter);
// Forgets the added images; NOTARA_AKAI_IMAGES is read again on next use.
void ResetScsiImages();
// The configured images as device records.
std::vector<ScsiDeviceRecord> ConfiguredScsiImages();
// Parses a NOTARA_AKAI_IMAGES text.
std::vector<ScsiDeviceRecord> ParseScsiImageList(const std::string& text);

// The SCSI devices below `sysfsClass` (a folder of sg entries), marked mounted from `mountInfo`.
std::vector<ScsiDeviceRecord> ListSysfsScsiDevices(const std::string& sysfsClass = "/sys/class/scsi_generic",
                                                   const std::string& mountInfo = "/proc/self/mountinfo");

// Images, then devices.
std::vector<ScsiDeviceRecord> DiscoverScsiDevices();

} // namespace os
