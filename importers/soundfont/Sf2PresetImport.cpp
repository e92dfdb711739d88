// The SoundFont preset import: finds the preset of a location in its bank, checks everything that
// needs no instrument first (so a failure leaves the slot as it was), then walks the preset's
// zones into the slot's instrument.

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "importers/framework/ImportSession.h"
#include "importers/framework/ImportedSampleConverter.h"
#include "importers/soundfont/TSf2Importer.h"
#include "model/Instrument.h"
#include "model/Multi.h"
#include "platform/files/DiskFile.h"
#include "platform/pxl/FatalError.h"
#include "platform/pxl/MessageBox.h"
#include "platform/pxl/ProgressReport.h"
#include "platform/text/FormatString.h"
#include "samples/SamplePool.h"
#include "settings/StreamingSettings.h"

namespace {

// The sample pool's bank reader, which keeps the bank indexed between imports; a reader of the
// call's own when the pool has none.
TSf2Importer* PoolImporter(SamplerEngine& engine)
{
    if (auto* pool = dynamic_cast<SamplePool*>(engine.samplePool))
        if (auto* importer = dynamic_cast<TSf2Importer*>(pool->soundFontState))
            return importer;
    return dynamic_cast<TSf2Importer*>(engine.voicePool.soundFontState);
}

} // namespace

HeapString SoundFontWavName(int32_t poolIndex, const ContentPath& location)
{
    HeapString element, name;
    location.GetFileName().ToText(element, 0);
    FormatString(name, "%d_%s", poolIndex, element.GetText() != nullptr ? element.GetText() : "");
    name.MakeFileNameSafe(true);
    return name;
}

int32_t TSf2Importer::FindPreset(const char* name) const
{
    if (name == nullptr || std::strlen(name) > 20)
        return -1;
    for (int32_t i = 0; i < PresetCount(); ++i) {
        if (std::strncmp(presetHeaders[size_t(i)].name, name, 20) == 0)
            return i;
    }
    return -1;
}

bool TSf2Importer::BuildProgram(Stream& file, int32_t firstBag, int32_t bagCount)
{
    if (bagCount < 1)
        return false;
    const int64_t records = PresetBagCount();
    if (firstBag < 0 || int64_t(firstBag) + bagCount + 1 > records)
        return false;
    std::vector<uint8_t> bags(size_t(bagCount + 1) * Sf2Bag::kRecordBytes);
    if (file.Seek(pbagChunk.position + int64_t(firstBag) * Sf2Bag::kRecordBytes, false) != 0 ||
        file.Read(bags.data(), uint32_t(bags.size()), 0) != uint32_t(bags.size()))
        return false;

    presetGlobalPending = true;
    presetGlobalZone.Reset();
    firstSampleLoad = true;
    const float step = float(1.0 / double(bagCount));
    if (progress != nullptr)
        progress->scale = step;
    for (int32_t i = 0; i < bagCount; ++i) {
        if (progress != nullptr && progress->Update(nullptr, float(i) * step, 0.0f, true, nullptr))
            importCancelled = true;
        const Sf2Bag bag = ParseBag(bags.data() + size_t(i) * Sf2Bag::kRecordBytes);
        const Sf2Bag next = ParseBag(bags.data() + size_t(i + 1) * Sf2Bag::kRecordBytes);
        ReadPresetZone(file, bag.generatorIndex, int64_t(next.generatorIndex) - int64_t(bag.generatorIndex));
    }
    return true;
}

int32_t SoundFontPathImport(SamplerEngine& engine, int32_t slot, const ContentPath& location)
{
    ContentPath bank;
    char letter = 0;
    HeapString sampleName, partnerName, presetName;
    if (!location.ParseSoundFontLocation(bank, letter, sampleName, partnerName, presetName))
        return 9;
    if (letter != 'p' || presetName.GetText() == nullptr || presetName.GetText()[0] == '\0')
        return 9;
    if (slot < 0 || slot >= Multi::kSlots)
        return 10;

    std::unique_ptr<TSf2Importer> own;
    TSf2Importer* importer = PoolImporter(engine);
    if (importer == nullptr) {
        own = std::make_unique<TSf2Importer>();
        importer = own.get();
    }
    importer->engine = &engine;
    importer->slotIndex = slot;
    importer->patchPath.Clear();
    importer->sampleFolder.Clear();
    importer->report = Sf2ImportReport();

    // Everything that needs no instrument first: a failure here leaves the slot untouched.
    if (!importer->OpenFile(bank) || !importer->ReadSf2SampleHeaders(bank))
        return 10;
    DiskFile file;
    if (file.Open(bank, false, false, false, 0) != 0)
        return 10;
    const int32_t preset = importer->FindPreset(presetName.GetText());
    if (preset < 0)
        return 10;
    const int32_t firstBag = importer->Preset(preset).presetBagIndex;
    const int32_t bagCount = importer->PresetBagEnd(preset) - firstBag;
    if (bagCount < 1 || int64_t(firstBag) + bagCount + 1 > importer->PresetBagCount())
        return 10;

    // A conversion asks for its paths before the slot is touched: a cancel keeps the slot.
    std::unique_ptr<ImportedSampleConverter> converter;
    if (GetQbsActivateOnLoad(3)) {
        converter = std::make_unique<ImportedSampleConverter>(engine);
        // The sample folder is named by the patch unless the dialog names it.
        if (!converter->ChoosePaths(importer->Preset(preset).name, HeapString()))
            return 10;
        importer->patchPath = converter->PatchPath();
        importer->sampleFolder = converter->Folder();
    }
    importer->converter = converter.get();

    ImportSession session(engine, slot, "SF2 imported #%d", "SF2 imported <empty>", 3);
    if (session.ObtainInstrument(true) == nullptr)
        return 10;
    importer->importCancelled = false;
    session.OpenProgress();
    importer->session = &session;
    importer->progress = session.Progress();
    const bool built = importer->BuildProgram(file, firstBag, bagCount);
    importer->session = nullptr;
    importer->progress = nullptr;
    importer->converter = nullptr;
    file.Close();
    const Sf2ImportReport& report = importer->LastReport();
    VT::PXL::DebugPrintf("SF2 import \"%s\": %d zones, %d skipped (index %d, sampleID %d, ROM %d, range %d, "
                         "not loaded %d), %d pairs refused, %d clamped%s\n",
                         presetName.GetText(), report.zonesMade, report.Skipped(), report.skippedBadIndex,
                         report.skippedBadSampleId, report.skippedRomSample, report.skippedOutOfRange,
                         report.skippedNotLoaded, report.pairsRefused, report.clamped,
                         report.instrumentFull ? ", instrument full" : "");
    if (!built) {
        session.Abort();
        return 10;
    }
    if (importer->importCancelled)
        return session.Abort();
    if (report.instrumentFull) {
        VT::PXL::MessageBox box;
        box.Show("The instrument is full: the rest of the preset was not imported.",
                 VT::PXL::MessageBox::kButtonsOk | VT::PXL::MessageBox::kIconWarning);
    }
    if (converter == nullptr)
        return session.Finish(HeapString(importer->Preset(preset).name));
    converter->RebindAll(*session.GetInstrument());
    const int32_t result = session.Finish(HeapString(importer->Preset(preset).name));
    if (result == 0 && engine.ImportedSampleExport(slot, importer->patchPath, importer->sampleFolder, 0) != 0)
        converter->PatchFailed();
    importer->report.samplesNotWritten = converter->WriteFailures();
    importer->report.samplesNotReloaded = converter->ReloadFailures();
    importer->report.patchNotSaved = converter->HasPatchFailed();
    VT::PXL::DebugPrintf("SF2 conversion \"%s\": %d samples not written, %d not reloaded%s\n", presetName.GetText(),
                         report.samplesNotWritten, report.samplesNotReloaded,
                         report.patchNotSaved ? ", patch not saved" : "");
    converter->ShowReport();
    return result;
}
