#include "importers/framework/ImportedSampleConverter.h"

#include <algorithm>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "platform/files/DirectoryIterator.h"
#include "platform/files/DiskFileFunctions.h"
#include "platform/pxl/MessageBox.h"
#include "platform/text/FormatString.h"
#include "platform/pxl/FileQuestion.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "settings/StreamingSettings.h"

namespace {

// Written once at start-up by the player, read by imports on the loading thread.
const ContentPath* lastLoadSavePath = nullptr;

// A folder stands at the path: a file of the folder's name does not count.
bool FolderExists(const ContentPath& folder)
{
    if (folder.IsEmpty() || folder.IsFile() || !DiskFileExists(folder))
        return false;
    ContentPath parent(folder);
    parent.RemoveLast(1);
    DirectoryIterator listing;
    if (listing.Begin(parent, folder.GetElementName(folder.GetCount() - 1)) != 0)
        return false;
    while (listing.Next() == 0)
        if (listing.IsDirectory())
            return true;
    return false;
}

bool Contains(const std::vector<SampleData*>& list, const SampleData* sample)
{
    return std::find(list.begin(), list.end(), sample) != list.end();
}

} // namespace

ImportedSampleConverter::ImportedSampleConverter(SamplerEngine& owner) : engine(owner) {}

void ImportedSampleConverter::SetLastLoadSavePath(const ContentPath* location)
{
    lastLoadSavePath = location;
}

HeapString ImportedSampleConverter::InitialFolder()
{
    HeapString text;
    const ContentPath* location = lastLoadSavePath;
    if (location != nullptr && !location->IsEmpty() && location->GetLocationKind() == kFileSystemLocation &&
        !location->IsFile())
        location->ToWindowsText(text);
    return text;
}

bool ImportedSampleConverter::Begin(const ContentPath& patchPath, const ContentPath& sampleFolder)
{
    patch = patchPath;
    folder = sampleFolder;
    written.clear();
    failed.clear();
    writeFailures = reloadFailures = 0;
    patchFailed = false;
    // An existing folder answers like a failure, so only the folder itself tells.
    CreateFolderPath(folder);
    return FolderExists(folder);
}

bool ImportedSampleConverter::ChoosePaths(const char* proposedName, const HeapString& defaultSubFolder)
{
    FileQuestion dialog;
    dialog.kind = FileQuestion::kSaveInstrument;
    dialog.saveMode = 1;
    dialog.onlyPatchAndSamples = true;
    dialog.noRemember = true;
    dialog.ownerWindow = 0;
    dialog.initialFolder = InitialFolder();
    dialog.initialName = HeapString(proposedName);
    dialog.initialName.MakeFileNameSafe(true);
    if (!AskFileQuestion(dialog))
        return false;
    ContentPath patchPath;
    patchPath.ParseNative(dialog.chosenPath, 0);
    if (!patchPath.IsFile())
        return false;
    HeapString element(dialog.sampleSubFolder);
    if (element.GetLength() == 0)
        element = defaultSubFolder;
    if (element.GetLength() == 0)
        element = patchPath.WithoutExtension().GetElementName(patchPath.GetCount() - 1);
    element.AppendText(" Samples");
    ContentPath sampleFolder = patchPath.GetFolder();
    sampleFolder.Append(ContentPath::ContentPathFromName(element, true));
    if (Begin(patchPath, sampleFolder))
        return true;
    HeapString text, message;
    sampleFolder.ToText(text, 0);
    FormatString(message, "The sample folder \"%s\" could not be made.", text.GetText() != nullptr ? text.GetText() : "");
    VT::PXL::MessageBox box;
    box.Show(message.GetText(), VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconWarning);
    return false;
}

ContentPath ImportedSampleConverter::UniquePath(const HeapString& wavName) const
{
    for (int32_t n = 0;; ++n) {
        HeapString name(wavName);
        if (n > 0) {
            HeapString suffix;
            FormatString(suffix, "(%d)", n);
            name.Append(suffix);
        }
        ContentPath path(folder);
        path.Append(ContentPath::ContentPathFromName(name, false));
        path.AppendExtension(HeapString("wav"), -1);
        const bool taken = std::any_of(written.begin(), written.end(),
                                       [&](const Written& w) { return w.path.Equals(path, false); });
        if (!taken)
            return path;
    }
}

bool ImportedSampleConverter::ExportZoneSample(Zone& zone, const HeapString& wavName)
{
    SampleData* sample = zone.sample;
    if (sample == nullptr)
        return false;
    if (Exported(sample) != nullptr) {
        // Every zone of a written sample streams it.
        if (zone.group != nullptr)
            zone.group->grain.type = PlaybackMode::kStreaming;
        return false;
    }
    if (sample->formatCode == kSampleFormatNone || Contains(failed, sample))
        return false;
    ContentPath path = UniquePath(wavName);
    if (sample->WriteWav(path, 0, false) != 0) {
        ++writeFailures;
        failed.push_back(sample);
        return false;
    }
    const Recorded values{sample->frames, sample->channels, sample->rateRatio};
    sample->ReleaseBuffers();
    if (zone.group != nullptr)
        zone.group->grain.type = PlaybackMode::kStreaming;
    written.push_back(Written{sample, std::move(path), values});
    return true;
}

const ImportedSampleConverter::Recorded* ImportedSampleConverter::Exported(const SampleData* sample) const
{
    for (const Written& w : written)
        if (w.sample == sample)
            return &w.values;
    return nullptr;
}

int32_t ImportedSampleConverter::RebindAll(Instrument& instrument)
{
    auto* pool = dynamic_cast<SamplePool*>(engine.samplePool);
    const auto bind = [pool](SampleData& sample, const ContentPath& path, int32_t preload) {
        sample.preloadBytes = preload;
        if (pool != nullptr) {
            sample.soundFontState = pool->soundFontState;
            sample.gigaState = pool->gigaState;
        }
        return sample.Load(path, true, 0);
    };

    for (int32_t z = 0; z < instrument.zoneCount; ++z)
        if (SampleData* sample = instrument.zones[z]->sample)
            sample->exportMark = 0;

    // Samples that play from memory: those never written, and those whose file did not load.
    std::vector<SampleData*> inMemory = failed;
    std::vector<SampleData*> rebound;
    const int32_t preload = GetQbsBufferSize();
    for (int32_t z = 0; z < instrument.zoneCount; ++z) {
        SampleData* sample = instrument.zones[z]->sample;
        if (sample == nullptr || sample->exportMark != 0)
            continue;
        sample->exportMark = 1;
        const auto it = std::find_if(written.begin(), written.end(), [&](const Written& w) { return w.sample == sample; });
        if (it == written.end())
            continue;
        const ContentPath original = sample->location;
        if (bind(*sample, it->path, preload) != 0) {
            ++reloadFailures;
            bind(*sample, original, 0);
            inMemory.push_back(sample);
        }
        rebound.push_back(sample);
    }

    // A group plays all its zones one way: one holding an in-memory sample plays from memory,
    // with its streamed samples loaded whole.
    if (!inMemory.empty()) {
        std::vector<SampleData*> loadedWhole;
        for (int32_t z = 0; z < instrument.zoneCount; ++z) {
            Zone* zone = instrument.zones[z];
            if (zone->group == nullptr || !Contains(inMemory, zone->sample))
                continue;
            Group* group = zone->group;
            if (group->grain.type != PlaybackMode::kStreaming)
                continue;
            group->grain.type = PlaybackMode::kSampler;
            for (int32_t o = 0; o < instrument.zoneCount; ++o) {
                SampleData* other = instrument.zones[o]->sample;
                if (instrument.zones[o]->group != group || other == nullptr || Contains(inMemory, other) ||
                    Contains(loadedWhole, other))
                    continue;
                const auto it = std::find_if(written.begin(), written.end(),
                                             [&](const Written& w) { return w.sample == other; });
                if (it != written.end() && bind(*other, it->path, 0) == 0)
                    loadedWhole.push_back(other);
            }
        }
    }

    // Zones bound while their sample had no data left were fitted to nothing, do not play yet and
    // gave their group no length: fitted to the reloaded data, they do.
    for (int32_t z = 0; z < instrument.zoneCount; ++z) {
        Zone* zone = instrument.zones[z];
        if (!Contains(rebound, zone->sample))
            continue;
        zone->SyncWithSample(0.0f);
        zone->playable = zone->sample->BuffersReady() ? 1 : 0;
        zone->ReportLengthToGroup(true, false);
    }
    return writeFailures + reloadFailures;
}

HeapString ImportedSampleConverter::Report() const
{
    HeapString message;
    const int32_t staying = writeFailures + reloadFailures;
    if (staying == 0 && !patchFailed)
        return message;
    HeapString text;
    if (patchFailed) {
        patch.ToText(text, 0);
        FormatString(message, "The patch \"%s\" could not be saved; the instrument stays in its slot.", text.GetText());
    }
    if (staying > 0) {
        folder.ToText(text, 0);
        HeapString line;
        FormatString(line, "%s%d sample%s could not be converted into \"%s\" and stay inside the original file.",
                     message.GetLength() > 0 ? "\n" : "", staying, staying == 1 ? "" : "s", text.GetText());
        message.Append(line);
    }
    return message;
}

void ImportedSampleConverter::ShowReport() const
{
    const HeapString message = Report();
    if (message.GetLength() == 0)
        return;
    VT::PXL::MessageBox box;
    box.Show(message.GetText(), VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconWarning);
}
