// Container and AKAI locations of ContentPath.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/text/AkaiAccess.h"
#include "platform/text/ContentPath.h"
#include "platform/text/ContentPathNames.h"

using content_path_detail::HasText;

namespace {

// The AKAI layer's drive names fit this buffer.
constexpr size_t kDriveNameSize = 256;
constexpr size_t kAkaiSampleNameLength = 12;

ContentPathElement Folder(const char* name)
{
    return ContentPathElement(kFolderElement, HeapString(name));
}

ContentPathElement File(const HeapString& name, int32_t index)
{
    ContentPathElement file(kFileElement, name);
    file.index = index;
    return file;
}

// Decimal digits of an element name; names that are not a plain number read as 0 .. the first
// non-digit, as the run-time library's atoi does, without overflowing.
int32_t ReadDecimal(const char* text)
{
    int32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value > 99999999)
            break;
        value = value * 10 + (*text - '0');
    }
    return value;
}

// Walks the elements inside a sound font or giga container: the first names the folder by its
// first letter, and each later one is handed to takeSample in folder "s" or takePreset in folder
// "p". False on an unnamed element or another folder.
template <typename TakeSample, typename TakePreset>
bool WalkContainerFolder(const std::vector<ContentPathElement>& inner, char& folderLetter, TakeSample takeSample,
                         TakePreset takePreset)
{
    for (const ContentPathElement& element : inner) {
        if (!HasText(element.name))
            return false;
        if (folderLetter == 0)
            folderLetter = element.name.GetText()[0];
        else if (folderLetter == 's')
            takeSample(element);
        else if (folderLetter == 'p')
            takePreset(element);
        else
            return false;
    }
    return true;
}

} // namespace

int32_t ContentPath::FindContainerElement() const
{
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const int16_t type = m_elements[i].type;
        if (type > kAkaiSourceElement)
            return -1;
        if (type > kUnusedElement)
            return static_cast<int32_t>(i);
    }
    return -1;
}

ContentPath ContentPath::GetContainerFile() const
{
    ContentPath container;
    const int32_t at = FindContainerElement();
    if (at < 0)
        return container;
    container.m_elements.assign(m_elements.begin(), m_elements.begin() + at + 1);
    ContentPathElement& last = container.m_elements.back();
    if (last.type != kAkaiSourceElement)
        last.type = kFileElement;
    return container;
}

ContentPath ContentPath::GetInnerPath() const
{
    ContentPath inner;
    const int32_t at = FindContainerElement();
    if (at >= 0)
        inner.m_elements.assign(m_elements.begin() + at + 1, m_elements.end());
    return inner;
}

bool ContentPath::MakeContainerLocation(const ContentPath& container, const ContentPath& inner, int32_t kind)
{
    int16_t containerType = 0;
    switch (kind) {
    case kSoundFontLocation: containerType = kSoundFontElement; break;
    case kMonolithLocation: containerType = kMonolithElement; break;
    case kGigaLocation: containerType = kGigaElement; break;
    default: return false;
    }
    if (container.IsEmpty()) {
        Clear();
        return false;
    }
    // Built aside, so that either argument may be this path.
    ContentPath location(container);
    location.m_elements.back().type = containerType;
    location.Append(inner);
    *this = std::move(location);
    return true;
}

bool ContentPath::MakeMonolithLocation(const ContentPath& container, const ContentPath& inner)
{
    // An absolute inner path is refused silently.
    return MakeContainerLocation(container, inner, kMonolithLocation);
}

bool ContentPath::MakeSoundFontLocation(const ContentPath& container, const HeapString& sampleName,
                                        const HeapString& partnerName, const HeapString& presetName)
{
    if (container.IsEmpty()) {
        Clear();
        return false;
    }
    ContentPath location(container);
    location.m_elements.back().type = kSoundFontElement;
    bool result = true;
    if (HasText(sampleName) || HasText(partnerName)) {
        if (!HasText(sampleName)) {
            result = false; // a partner needs its sample; the path stays at the bank
        } else {
            ContentPathElement sample = File(sampleName, -1);
            if (HasText(partnerName))
                sample.secondName = partnerName;
            location.m_elements.push_back(Folder("s"));
            location.m_elements.push_back(std::move(sample));
        }
    } else if (HasText(presetName)) {
        location.m_elements.push_back(Folder("p"));
        location.m_elements.push_back(File(presetName, -1));
    }
    *this = std::move(location);
    return result;
}

bool ContentPath::MakeGigaLocation(const ContentPath& container, const HeapString& sampleName,
                                   const HeapString& instrumentName, int32_t sampleNumber,
                                   int32_t instrumentNumber)
{
    if (container.IsEmpty()) {
        Clear();
        return false;
    }
    ContentPath location(container);
    location.m_elements.back().type = kGigaElement;
    if (HasText(sampleName)) {
        location.m_elements.push_back(Folder("s"));
        location.m_elements.push_back(File(sampleName, sampleNumber));
    } else if (HasText(instrumentName)) {
        location.m_elements.push_back(Folder("p"));
        location.m_elements.push_back(File(instrumentName, instrumentNumber));
    }
    *this = std::move(location);
    return true;
}

bool ContentPath::MakeAkaiLocation(int32_t driveIndex, int32_t partitionIndex, int32_t volumeNumber,
                                   const char* sampleName, const char* partnerName, const char* programName)
{
    Clear();
    if (driveIndex == -1)
        return false;
    char driveName[kDriveNameSize] = {};
    if (AkaiGetDriveName(driveName, sizeof driveName, driveIndex) != 0)
        return false;
    driveName[kDriveNameSize - 1] = 0;

    // The drive name is the kind letter followed by the source's own name.
    ContentPathElement source(kAkaiSourceElement, HeapString(driveName[0] != 0 ? driveName + 1 : ""));
    source.subtype = driveName[0] == 'd' ? kAkaiLetterDrive
                   : driveName[0] == 's' ? kAkaiScsiDevice
                   : driveName[0] == 'i' ? kAkaiSourceI
                                         : 0;
    m_elements.push_back(std::move(source));

    if (partitionIndex == -1)
        return true;
    if (partitionIndex < 0 || partitionIndex > 25)
        return false;
    const char partition[2] = {static_cast<char>('A' + partitionIndex), 0};
    m_elements.push_back(Folder(partition));

    if (volumeNumber == -1)
        return true;
    char volume[16];
    std::snprintf(volume, sizeof volume, "%03d", volumeNumber);
    m_elements.push_back(Folder(volume));

    const bool hasSample = sampleName != nullptr && sampleName[0] != 0;
    const bool hasPartner = partnerName != nullptr && partnerName[0] != 0;
    const bool hasProgram = programName != nullptr && programName[0] != 0;
    if (hasSample) {
        if (hasProgram)
            return false;
        ContentPathElement sample = File(HeapString(sampleName), -1);
        if (hasPartner)
            sample.secondName = HeapString(partnerName);
        m_elements.push_back(Folder("s"));
        m_elements.push_back(std::move(sample));
        return true;
    }
    if (hasPartner)
        return false;
    if (!hasProgram)
        return true;
    m_elements.push_back(Folder("p"));
    m_elements.push_back(File(HeapString(programName), -1));
    return true;
}

bool ContentPath::ParseSoundFontLocation(ContentPath& container, char& folderLetter, HeapString& sampleName,
                                         HeapString& partnerName, HeapString& presetName) const
{
    container.Clear();
    folderLetter = 0;
    sampleName.Clear();
    partnerName.Clear();
    presetName.Clear();
    if (GetLocationKind() != kSoundFontLocation)
        return false;
    const ContentPath inner = GetInnerPath();
    container = GetContainerFile();
    return WalkContainerFolder(
        inner.m_elements, folderLetter,
        [&](const ContentPathElement& sample) {
            sampleName = sample.name;
            partnerName = sample.secondName;
        },
        [&](const ContentPathElement& preset) { presetName = preset.name; });
}

bool ContentPath::ParseGigaLocation(ContentPath& container, char& folderLetter, HeapString& sampleName,
                                    HeapString& instrumentName, int32_t& sampleNumber,
                                    int32_t& instrumentNumber) const
{
    container.Clear();
    folderLetter = 0;
    sampleName.Clear();
    instrumentName.Clear();
    sampleNumber = -1;
    instrumentNumber = -1;
    if (GetLocationKind() != kGigaLocation)
        return false;
    const ContentPath inner = GetInnerPath();
    container = GetContainerFile();
    return WalkContainerFolder(
        inner.m_elements, folderLetter,
        [&](const ContentPathElement& sample) {
            sampleName = sample.name;
            sampleNumber = sample.index;
        },
        [&](const ContentPathElement& instrument) {
            instrumentName = instrument.name;
            instrumentNumber = instrument.index;
        });
}

bool ContentPath::SplitMonolithLocation(ContentPath& containerFile, ContentPath& inner) const
{
    containerFile.Clear();
    inner.Clear();
    if (GetLocationKind() != kMonolithLocation)
        return false;
    containerFile = GetContainerFile();
    inner = GetInnerPath();
    return true;
}

bool ContentPath::ResolveAkaiLocation(int32_t& driveIndex, AkaiVolumeRecord& volume, char& folderLetter,
                                      AkaiSampleRecord* sample, AkaiSampleRecord* partnerSample,
                                      AkaiProgramRecord* program, bool query) const
{
    volume.partition = -1;
    volume.volume = -1;
    for (AkaiSampleRecord* record : {sample, partnerSample}) {
        if (record != nullptr) {
            record->first = -1;
            record->second = -1;
        }
    }
    if (program != nullptr) {
        program->first = -1;
        program->second = -1;
    }
    folderLetter = 0;

    if (GetLocationKind() != kAkaiLocation)
        return false;
    const ContentPath source = GetContainerFile();
    if (source.GetCount() != 1)
        return false;
    const HeapString driveName = source.m_elements.front().GetAkaiSourceName();
    driveIndex = AkaiFindDrive(driveName.GetText() != nullptr ? driveName.GetText() : "");
    if (driveIndex == -1)
        return false;

    const ContentPath inner = GetInnerPath();
    if (inner.IsEmpty())
        return true;
    if (AkaiSelectDrive(driveIndex) != 0)
        return false;

    // Copies a sample name into an unset record and, with query, has the AKAI layer read it.
    auto fillSample = [&](AkaiSampleRecord* record, const HeapString& name) {
        if (record->second != -1)
            return false;
        std::strncpy(record->name, name.GetText(), kAkaiSampleNameLength);
        record->name[kAkaiSampleNameLength] = 0;
        return !query || AkaiGetSampleInfo(&volume, record->name, record) == 0;
    };

    for (const ContentPathElement& element : inner.m_elements) {
        if (!HasText(element.name))
            return false;
        const char* name = element.name.GetText();
        if (volume.partition == -1) {
            const int letter = std::toupper(static_cast<unsigned char>(name[0]));
            if (letter < 'A' || letter > 'Z')
                return false;
            volume.partition = letter - 'A';
        } else if (volume.volume == -1) {
            volume.volume = ReadDecimal(name);
            if (query && AkaiGetVolumeInfo(volume.partition, volume.volume, &volume) != 0)
                return false;
        } else if (folderLetter == 0) {
            folderLetter = name[0];
        } else if (folderLetter == 's') {
            if (sample == nullptr || partnerSample == nullptr)
                return false;
            if (!fillSample(sample, element.name))
                return false;
            if (HasText(element.secondName) && !fillSample(partnerSample, element.secondName))
                return false;
        } else if (folderLetter == 'p') {
            if (program == nullptr || program->second != -1)
                return false;
            if (query && AkaiReadProgram(&volume, name, program) != 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}
