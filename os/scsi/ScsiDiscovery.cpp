#include "os/scsi/ScsiDiscovery.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace os {

namespace {

struct ImageList {
    std::mutex mutex;
    bool loaded = false;
    std::vector<ScsiDeviceRecord> images;
};

ImageList& Images()
{
    static ImageList list;
    return list;
}

std::string Padded(std::string text, size_t width)
{
    text.resize(std::min(text.size(), width));
    text.resize(width, ' ');
    return text;
}

ScsiDeviceRecord ImageRecord(const std::string& path, char letter)
{
    ScsiDeviceRecord record;
    record.deviceType = 5;
    record.vendor = "IMAGE   ";
    const size_t slash = path.find_last_of('/');
    record.product = Padded(slash == std::string::npos ? path : path.substr(slash + 1), 16);
    record.revision = "1   ";
    record.devicePath = path;
    record.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    record.image = true;
    return record;
}

std::string ReadLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The mount sources of the mount table (field 10 of each line of mountinfo).
std::vector<std::string> MountSources(const std::string& mountInfo)
{
    std::vector<std::string> sources;
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type, source;
        rest >> type >> source;
        sources.push_back(source);
    }
    return sources;
}

} // namespace

std::vector<ScsiDeviceRecord> ParseScsiImageList(const std::string& text)
{
    std::vector<ScsiDeviceRecord> records;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        std::string entry = text.substr(start, end - start);
        char letter = 0;
        if (entry.size() >= 2 && entry[1] == '=' && std::isalpha(static_cast<unsigned char>(entry[0]))) {
            letter = entry[0];
            entry.erase(0, 2);
        }
        if (!entry.empty())
            records.push_back(ImageRecord(entry, letter));
        start = end + 1;
    }
    return records;
}

void AddScsiImage(const std::string& path, char letter)
{
    ConfiguredScsiImages();
    ImageList& list = Images();
    std::lock_guard lock(list.mutex);
    list.images.push_back(ImageRecord(path, letter));
}

void ResetScsiImages()
{
    ImageList& list = Images();
    std::lock_guard lock(list.mutex);
    list.loaded = false;
    list.images.clear();
}

std::vector<ScsiDeviceRecord> ConfiguredScsiImages()
{
    ImageList& list = Images();
    std::lock_guard lock(list.mutex);
    if (!list.loaded) {
        const char* text = std::getenv("NOTARA_AKAI_IMAGES");
        list.images = ParseScsiImageList(text != nullptr ? text : "");
        list.loaded = true;
    }
    return list.images;
}

std::vector<ScsiDeviceRecord> ListSysfsScsiDevices(const std::string& sysfsClass, const std::string& mountInfo)
{
    std::vector<ScsiDeviceRecord> records;
    const std::vector<std::string> sources = MountSources(mountInfo);
    for (const std::string& sg : Entries(sysfsClass)) {
        const std::string device = sysfsClass + "/" + sg + "/device/";
        const std::string type = ReadLine(device + "type");
        if (type.empty())
            continue;
        ScsiDeviceRecord record;
        record.deviceType = std::atoi(type.c_str());
        record.vendor = Padded(ReadLine(device + "vendor"), 8);
        record.product = Padded(ReadLine(device + "model"), 16);
        record.revision = Padded(ReadLine(device + "rev"), 4);
        record.devicePath = "/dev/" + sg;
        for (const std::string& block : Entries(device + "block")) {
            if (record.deviceType == 5 && block.rfind("sr", 0) == 0)
                record.devicePath = "/dev/" + block;
            const std::string prefix = "/dev/" + block;
            for (const std::string& source : sources) {
                if (source.rfind(prefix, 0) == 0)
                    record.mounted = true;
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<ScsiDeviceRecord> DiscoverScsiDevices()
{
    std::vector<ScsiDeviceRecord> records = ConfiguredScsiImages();
    for (ScsiDeviceRecord& record : ListSysfsScsiDevices())
        records.push_back(std::move(record));
    return records;
}

} // namespace os
