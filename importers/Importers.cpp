#include "importers/Importers.h"

#include "engine/core/ImporterTable.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "importers/akai/AkaiImporter.h"
#include "importers/dls/DlsReader.h"
#include "importers/dls/GigaImporter.h"
#include "importers/exs/ExsImporter.h"
#include "importers/halion/HalionImporter.h"
#include "importers/lm4/LM4Importer.h"
#include "importers/samplecell/SampleCellImporter.h"
#include "samples/ContainerReaders.h"

namespace {

SoundFontHeaderReader* MakeSoundFontReader()
{
    return new TSf2Importer();
}

GigaWaveReader* MakeGigaReader()
{
    return new DlsReader();
}

int32_t ImportSoundFontPreset(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs&)
{
    return SoundFontPathImport(engine, slot, location);
}

} // namespace

void RegisterImporters()
{
    ContainerReaderFactory factory;
    factory.makeSoundFont = &MakeSoundFontReader;
    factory.makeGiga = &MakeGigaReader;
    RegisterContainerReaders(factory);
    SetImporter(ImporterKind::SoundFont, &ImportSoundFontPreset);
    SetImporter(ImporterKind::Giga, &GigaImporter);
    SetImporter(ImporterKind::Lm4, &LM4Importer);
    SetImporter(ImporterKind::Exs, &ExsImporter);
    SetImporter(ImporterKind::Akai, &AkaiImporter);
    SetImporter(ImporterKind::Halion, &HalionImporter);
    SetImporter(ImporterKind::SampleCell, &SampleCellImporter);
    SetBankImporter(&SampleCellBankImporter);
    InstallAkaiAccessLayer();
}

void UnregisterImporters()
{
    ResetImporters();
    RegisterContainerReaders(ContainerReaderFactory());
    RemoveAkaiAccessLayer();
}
