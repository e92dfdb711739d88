// Monolith containers: the input is the container and also its overview file beside it. The
// directory is listed two levels deep, every file found is looked up as a sample member and a
// patch member, and the first few load through SampleData::Load, plain and with the shared
// records of a patch load.
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/files/DiskFile.h"
#include "samples/MonolithDirectory.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"

namespace {

std::vector<std::string> List(TMonolithDirectory& directory, DiskFile& file, const ContentPath& folder, uint16_t type)
{
    HeapStringChainNode chain;
    directory.ListMonolithEntries(file, folder, type, chain);
    std::vector<std::string> names;
    for (HeapStringChainNode* node = &chain; node != nullptr && node->item != nullptr; node = node->next)
        names.emplace_back(node->item->GetText() != nullptr ? node->item->GetText() : "");
    return names;
}

ContentPath Child(const ContentPath& folder, const std::string& name, bool isFolder)
{
    ContentPath path = folder;
    path.Append(ContentPath::ContentPathFromName(HeapString(name.c_str()), isFolder));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace notara::fuzz;
    const ContentPath container = HostContentPath(WriteScratchFile("input.vps", data, size));
    WriteScratchFile("input.vov", data, size);

    DiskFile file;
    if (file.Open(container, false, false, false, 0) != kFileOk)
        return 0;
    TMonolithDirectory directory;
    std::vector<ContentPath> members;
    std::vector<ContentPath> folders{ContentPath()};
    for (const std::string& name : List(directory, file, ContentPath(), kMonolithFolderEntry)) {
        if (folders.size() < 4)
            folders.push_back(Child(ContentPath(), name, true));
    }
    for (const ContentPath& folder : folders) {
        for (const std::string& name : List(directory, file, folder, kMonolithFileEntry)) {
            if (members.size() < 6)
                members.push_back(Child(folder, name, false));
        }
    }
    members.push_back(Child(ContentPath(), "a.wav", false));
    for (const ContentPath& member : members) {
        int64_t position = 0;
        directory.FindMonolithMember(file, member, &position);
        directory.FindMonolithPatch(file, member, &position);
    }
    file.Close();

    for (size_t i = 0; i < members.size() && i < 3; ++i) {
        ContentPath location;
        if (!location.MakeMonolithLocation(container, members[i]))
            continue;
        SampleData plain;
        plain.Load(location, true, 0);
        sampleFileCacheOn = 1;
        SampleData shared;
        shared.outputRate = 48000;
        shared.toFloat = 1;
        shared.Load(location, true, 0);
        ResetSampleFileCache();
    }
    return 0;
}
