#include "host/CollectionSources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/ContentRegistration.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "importers/dls/DlsCollection.h"
#include "importers/dls/DlsReader.h"
#include "importers/samplecell/SampleCellConversions.h"
#include "importers/samplecell/SampleCellFile.h"
#include "model/Multi.h"
#include "os/scsi/ScsiDiscovery.h"
#include "platform/memory/MemoryBlock.h"
#include "platform/text/AkaiAccess.h"
#include "platform/text/HeapString.h"

namespace notara::host {

namespace fs = std::filesystem;

namespace {

constexpr char kFirstImageLetter = 'E';

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

CollectionSource NewSource(const fs::path& file, const std::string& format)
{
    CollectionSource source;
    source.file = file;
    source.format = format;
    source.location = LocationOf(file);
    return source;
}

std::string Text(const HeapString& text)
{
    return text.GetText() != nullptr ? text.GetText() : "";
}

} // namespace

std::string FormatByExtension(const fs::path& file)
{
    static const struct
    {
        std::string_view extension;
        const char* format;
    } kFormats[] = {{".SF2", "SoundFont"}, {".GIG", "Giga"},        {".DLS", "Giga"},
                    {".EXS", "EXS"},       {".TXT", "LM4"},         {".FXP", "HALion"},
                    {".INS", "SampleCell"}, {".BNK", "SampleCell bank"}};
    const std::string extension = Upper(file.extension().string());
    for (const auto& row : kFormats) {
        if (extension == row.extension)
            return row.format;
    }
    return "";
}

bool LooksLikeSoundFont(const fs::path& file)
{
    char head[12] = {};
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr)
        return false;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return got == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

std::vector<char> SetUpAkaiImages(const std::vector<fs::path>& images)
{
    const char* configured = std::getenv("NOTARA_AKAI_IMAGES");
    std::string list = configured != nullptr ? configured : "";
    std::vector<os::ScsiDeviceRecord> records = os::ParseScsiImageList(list);
    std::vector<char> letters;
    for (const fs::path& image : images) {
        char letter = 0;
        std::error_code ec;
        for (const os::ScsiDeviceRecord& record : records) {
            if (record.letter != 0 && fs::equivalent(record.devicePath, image, ec)) {
                letter = char(std::toupper(static_cast<unsigned char>(record.letter)));
                break;
            }
        }
        for (char c = kFirstImageLetter; letter == 0 && c <= 'Z'; ++c) {
            const bool taken = std::any_of(records.begin(), records.end(), [c](const os::ScsiDeviceRecord& r) {
                return std::toupper(static_cast<unsigned char>(r.letter)) == c;
            });
            if (!taken) {
                letter = c;
                os::ScsiDeviceRecord added;
                added.devicePath = image.string();
                added.letter = c;
                records.push_back(added);
                list += (list.empty() ? "" : ";") + std::string(1, c) + "=" + image.string();
            }
        }
        letters.push_back(letter);
    }
    setenv("NOTARA_AKAI_IMAGES", list.c_str(), 1);
    return letters;
}

CollectionSource ReadGigaSource(const fs::path& file)
{
    CollectionSource source = NewSource(file, "Giga");
    DlsReader reader;
    const int32_t parsed = reader.Parse(source.location);
    const DlsCollection* collection = reader.GetCollection();
    if (parsed == kDlsLaterGigaVersion && collection != nullptr) {
        source.error = GigaVersionRefusal(collection->fileVersion);
        return source;
    }
    if ((parsed != kDlsParsed && parsed != kDlsStoppedAtUnknownId) || collection == nullptr ||
        !collection->instruments.has_value()) {
        source.error = "no readable Giga file";
        return source;
    }
    for (size_t i = 0; i < collection->instruments->size(); ++i) {
        CollectionEntry entry;
        entry.name = Text((*collection->instruments)[i].name);
        // The loader finds the instrument by its index; its location still needs a name.
        if (entry.name.empty())
            entry.name = "Instrument " + std::to_string(i + 1);
        entry.where = "instrument " + std::to_string(i);
        entry.location.MakeGigaLocation(source.location, HeapString(), HeapString(entry.name.c_str()), -1,
                                        int32_t(i));
        source.entries.push_back(std::move(entry));
    }
    return source;
}

CollectionSource ReadSingleInstrumentSource(const fs::path& file, const std::string& format)
{
    CollectionSource source = NewSource(file, format);
    CollectionEntry entry;
    entry.name = file.stem().string();
    entry.where = "-";
    entry.location = source.location;
    source.entries.push_back(std::move(entry));
    return source;
}

CollectionSource ReadSampleCellBankSource(const fs::path& file)
{
    CollectionSource source = NewSource(file, "SampleCell");
    source.bank = true;
    SampleCellBankFile bank;
    {
        MemoryBlock image(true);
        if (ReadSampleCellImage(source.location, image) != 0 || ParseSampleCellBank(image, bank) != 0 ||
            bank.hasFila) {
            source.error = "no readable SampleCell bank";
            return source;
        }
    }
    for (size_t i = 0; i < bank.instruments.size(); ++i) {
        CollectionEntry entry;
        entry.where = "bank member " + std::to_string(i);
        ContentPath member;
        if (bank.hasFilp && i < bank.files.size())
            member = SampleCellMakePath(bank.files[i], source.location.GetFolder());
        else if (bank.hasFpth && i < bank.paths.size())
            member.SetFromText(bank.paths[i], 0);
        HeapString name;
        if (member.IsFile())
            member.GetFileName().WithoutExtension().ToWindowsText(name);
        entry.name = Text(name);
        if (entry.name.empty())
            entry.name = "Member " + std::to_string(i + 1);
        if (i >= size_t(Multi::kSlots))
            entry.leftOut = "left out (a bank loads 32 instruments at most)";
        entry.bankMember = int32_t(i);
        source.entries.push_back(std::move(entry));
    }
    return source;
}

CollectionSource ReadAkaiSource(const fs::path& file, char letter)
{
    CollectionSource source = NewSource(file, "AKAI");
    source.driveLetter = letter;
    const char driveName[3] = {'d', letter, 0};
    const int32_t drive = letter != 0 ? AkaiFindDrive(driveName) : -1;
    int32_t partitions = 0;
    if (drive < 0 || AkaiSelectDrive(drive) != 0 || AkaiGetPartitionCount(&partitions) != 0 || partitions < 1) {
        source.error = letter == 0 ? "no drive letter is left for another AKAI image"
                                   : "no known instrument extension, and not an AKAI disc image either";
        return source;
    }
    for (int32_t p = 0; p < partitions; ++p) {
        int32_t volumes = 0;
        if (AkaiSelectDrive(drive) != 0 || AkaiGetVolumeCount(p, &volumes) != 0)
            continue;
        for (int32_t v = 0; v < volumes; ++v) {
            AkaiVolumeInfo volume;
            if (AkaiSelectDrive(drive) != 0 || AkaiGetVolumeInfo(p, v, &volume) != 0)
                continue;
            volume.name[sizeof volume.name - 1] = 0;
            for (int32_t k = 0; k < volume.programCount; ++k) {
                char name[13] = {};
                if (AkaiSelectDrive(drive) != 0 || AkaiGetProgramName(&volume, k, name, sizeof name) != 0)
                    continue;
                CollectionEntry entry;
                entry.name = name;
                char where[80];
                std::snprintf(where, sizeof where, "drive %c partition %c volume %03d (%s) program %d", letter,
                              char('A' + p % 26), v, volume.name, k);
                entry.where = where;
                entry.location.MakeAkaiLocation(drive, p, v, nullptr, nullptr, name);
                source.entries.push_back(std::move(entry));
            }
        }
    }
    if (source.entries.empty())
        source.error = "no known instrument extension; read as an AKAI disc image, it holds no programs";
    return source;
}

} // namespace notara::host
