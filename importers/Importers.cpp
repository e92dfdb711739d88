#include "importers/Importers.h"

#include "engine/core/ImporterTable.h"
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
}

void UnregisterImporters()
{
    ResetImporters();
    RegisterContainerReaders(ContainerReaderFactory());
}
