#include "importers/Importers.h"

#include "engine/core/ImporterTable.h"
#include "importers/akai/AkaiAccessLayer.h"
#include "samples/ContainerReaders.h"

namespace {

SoundFontHeaderReader* MakeSoundFontReader()
{
    return new TSf2Importer();
}

} // namespace

void RegisterImporters()
{
    ContainerReaderFactory factory;
    factory.makeSoundFont = &MakeSoundFontReader;
    RegisterContainerReaders(factory);
    InstallAkaiAccessLayer();
}

void UnregisterImporters()
{
    ResetImporters();
    RegisterContainerReaders(ContainerReaderFactory());
    RemoveAkaiAccessLayer();
}
