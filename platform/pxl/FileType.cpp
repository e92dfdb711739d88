#include "platform/pxl/FileType.h"

#include <strings.h>

#include <algorithm>
#include <memory>

namespace VT::PXL {

namespace {

struct FileTypeRegistry
{
    bool initialised = false;
    std::vector<std::unique_ptr<FileType>> types;
    std::vector<std::unique_ptr<FileTypeFilter>> filters;
    FileTypeBatch openBatch;  // id -1 when no batch is open
    int32_t batchCounter = 0; // batches begun and not rolled back
    FileTypeBatch initBatch;  // the batch of the standard registrations, undone at shut-down
    FileType* standardTypes[kStandardFileTypeCount] = {};
    FileTypeFilter* standardFilters[kStandardFileTypeFilterCount] = {};
    int32_t publishedTypeCount = 0;
    int32_t publishedFilterCount = 0;
};

constinit FileTypeRegistry registry;

struct StandardType
{
    const char* name;
    const char* pluralName;
    const char* extension;
    const char* typeCode;
};

constexpr StandardType kStandardTypes[kStandardFileTypeCount] = {
    {"Unknown", "All Files", "*", "????"},
    {"Directory", "Directories", "*", "????"},
    {"Volume", "Volumes", "*", "????"},
    {"WAV File", "WAV Files", "wav", "WAVE"},
    {"AIFF File", "AIFF Files", "aif", "AIFF"},
    {"SD2 File", "SD2 Files", "sd2", "Sd2f"},
    {"MIDI File", "MIDI Files", "mid", "Midi"},
    {"Executable File", "Executable Files", "exe", "APPL"},
    {"Dynamic Link Library", "Dynamic Link Libraries", "dll", "Shlb"},
    {"GIF File", "GIF Files", "gif", "GIF "},
    {"Bitmap File", "Bitmap Files", "bmp", "BMPf"},
    {"Picture File", "Picture Files", "pic", "PICT"},
};

} // namespace

const char* FileType::GetDefaultExtension() const
{
    if (extensions.empty() || extensions.front().IsNull())
        return "";
    return extensions.front().GetText();
}

bool IsFileTypeBatchOpen()
{
    return registry.openBatch.id >= 0;
}

FileTypeBatch BeginFileTypeBatch()
{
    if (IsFileTypeBatchOpen())
        return FileTypeBatch{};
    FileTypeBatch batch{registry.batchCounter, static_cast<int32_t>(registry.types.size()),
                        static_cast<int32_t>(registry.filters.size())};
    ++registry.batchCounter;
    registry.openBatch = batch;
    return batch;
}

void EndFileTypeBatch(const FileTypeBatch& batch)
{
    const FileTypeBatch& open = registry.openBatch;
    if (batch.id >= 0 && batch.id == open.id && batch.typeCount == open.typeCount &&
        batch.filterCount == open.filterCount && registry.batchCounter == batch.id + 1)
        registry.openBatch = FileTypeBatch{};
}

void RollbackFileTypeBatch(const FileTypeBatch& batch)
{
    if (IsFileTypeBatchOpen() || batch.id < 0 || registry.batchCounter != batch.id + 1 ||
        batch.typeCount < 0 || batch.filterCount < 0)
        return;
    auto& types = registry.types;
    auto& filters = registry.filters;
    if (static_cast<size_t>(batch.filterCount) < filters.size())
        filters.resize(static_cast<size_t>(batch.filterCount));
    if (static_cast<size_t>(batch.typeCount) < types.size())
    {
        // Filters that stay must not keep pointers to the types about to go.
        const auto gone = [&](const FileType* type) {
            return std::any_of(types.begin() + batch.typeCount, types.end(),
                               [type](const std::unique_ptr<FileType>& t) { return t.get() == type; });
        };
        for (auto& filter : filters)
            std::erase_if(filter->members, gone);
        types.resize(static_cast<size_t>(batch.typeCount));
    }
    --registry.batchCounter;
}

FileTypeFilter* CreateFileTypeFilter(const char* name, const char* pluralName)
{
    if (!registry.initialised || !IsFileTypeBatchOpen())
        return nullptr;
    auto filter = std::make_unique<FileTypeFilter>();
    filter->name = HeapString(name);
    filter->pluralName = HeapString(pluralName);
    registry.filters.push_back(std::move(filter));
    return registry.filters.back().get();
}

FileType* RegisterFileType(const char* name, const char* pluralName, const char* extension,
                           const char* /*typeCode*/)
{
    if (!registry.initialised || !IsFileTypeBatchOpen())
        return nullptr;
    FileTypeFilter* filter = CreateFileTypeFilter(name, pluralName);
    auto type = std::make_unique<FileType>();
    type->name = HeapString(name);
    type->pluralName = HeapString(pluralName);
    type->extensions.emplace_back(extension != nullptr ? extension : "");
    type->filter = filter;
    registry.types.push_back(std::move(type));
    FileType* registered = registry.types.back().get();
    AddFileTypeToFilter(registered, filter);
    return registered;
}

void AddFileTypeToFilter(FileType* type, FileTypeFilter* filter)
{
    if (type != nullptr && filter != nullptr)
        filter->members.push_back(type);
}

void AddFileTypeExtension(FileType* type, const char* extension)
{
    if (type != nullptr)
        type->extensions.emplace_back(extension != nullptr ? extension : "");
}

bool InitFileTypes()
{
    if (registry.initialised)
        return true;
    registry.initialised = true;
    const FileTypeBatch batch = BeginFileTypeBatch();
    for (int i = 0; i < kStandardFileTypeCount; ++i)
    {
        const StandardType& t = kStandardTypes[i];
        registry.standardTypes[i] = RegisterFileType(t.name, t.pluralName, t.extension, t.typeCode);
    }
    AddFileTypeExtension(registry.standardTypes[kFileTypeAiff], "aiff");
    AddFileTypeExtension(registry.standardTypes[kFileTypeExecutable], "com");

    FileTypeFilter** filters = registry.standardFilters;
    filters[kFilterAllFiles] = registry.standardTypes[kFileTypeUnknown]->filter;
    filters[kFilterAudioFiles] = CreateFileTypeFilter("Audio File", "Audio Files");
    AddFileTypeToFilter(registry.standardTypes[kFileTypeWav], filters[kFilterAudioFiles]);
    AddFileTypeToFilter(registry.standardTypes[kFileTypeAiff], filters[kFilterAudioFiles]);
    filters[kFilterSampleFiles] = CreateFileTypeFilter("Sample File", "Sample Files");
    filters[kFilterBitmapFiles] = CreateFileTypeFilter("Bitmap File", "Bitmap Files");
    filters[kFilterMidiSequences] = CreateFileTypeFilter("Midi Sequence", "Midi Sequences");
    AddFileTypeToFilter(registry.standardTypes[kFileTypeMidi], filters[kFilterMidiSequences]);

    EndFileTypeBatch(batch);
    registry.initBatch = batch;
    registry.publishedTypeCount = static_cast<int32_t>(registry.types.size());
    registry.publishedFilterCount = static_cast<int32_t>(registry.filters.size());
    return true;
}

bool DeInitFileTypes()
{
    if (!registry.initialised)
        return false;
    RollbackFileTypeBatch(registry.initBatch);
    registry.filters.clear();
    registry.types.clear();
    // The lists are empty, so no batch can refer into them any more.
    registry.openBatch = FileTypeBatch{};
    registry.initBatch = FileTypeBatch{};
    std::fill(std::begin(registry.standardTypes), std::end(registry.standardTypes), nullptr);
    std::fill(std::begin(registry.standardFilters), std::end(registry.standardFilters), nullptr);
    registry.publishedTypeCount = 0;
    registry.publishedFilterCount = 0;
    registry.initialised = false;
    return false;
}

FileType* GetStandardFileType(int index)
{
    if (index < 0 || index >= kStandardFileTypeCount)
        return nullptr;
    return registry.standardTypes[index];
}

FileTypeFilter* GetStandardFileTypeFilter(int index)
{
    if (index < 0 || index >= kStandardFileTypeFilterCount)
        return nullptr;
    return registry.standardFilters[index];
}

FileType* GetFileTypeOrUnknown(FileType* type)
{
    return type != nullptr ? type : GetStandardFileType(kFileTypeUnknown);
}

FileType* FindFileTypeByExtension(const char* extension)
{
    if (extension == nullptr)
        extension = "";
    FileType* found = nullptr;
    for (const auto& type : registry.types)
    {
        for (const HeapString& candidate : type->extensions)
        {
            const char* text = candidate.IsNull() ? "" : candidate.GetText();
            if (strcasecmp(text, extension) != 0)
                continue;
            if (found != nullptr)
                return nullptr; // ambiguous
            found = type.get();
        }
    }
    return found != nullptr ? found : GetStandardFileType(kFileTypeUnknown);
}

int32_t GetFileTypeCount()
{
    return registry.publishedTypeCount;
}

int32_t GetFileTypeFilterCount()
{
    return registry.publishedFilterCount;
}

} // namespace VT::PXL
