#include "importers/Importers.h"

#include "engine/core/ImporterTable.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "importers/dls/DlsReader.h"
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

} // namespace

void RegisterImporters()
{
    ContainerReaderFactory factory;
    factory.makeSoundFont = &MakeSoundFontReader;
    factory.makeGiga = &MakeGigaReader;
    RegisterContainerReaders(factory);
    InstallAkaiAccessLayer();
}

void UnregisterImporters()
{
    ResetImporters();
    RegisterContainerReaders(ContainerReaderFactory());
    RemoveAkaiAccessLayer();
}
