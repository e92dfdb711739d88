#pragma once

// The importers of foreign instrument formats: registration at library start-up, and the readers
// they share with the sample pool.

#include "importers/exs/ExsFile.h"
#include "importers/exs/ExsImporter.h"
#include "importers/exs/ExsParameterMapping.h"
#include "importers/framework/GroupMatching.h"
#include "importers/framework/ImportHelpers.h"
#include "importers/framework/ImportSession.h"
#include "importers/framework/ImportedSampleConverter.h"
#include "importers/lm4/LM4Importer.h"
#include "importers/soundfont/TSf2Importer.h"

// Installs the container-reader factory of the sample pools and every importer row built so far.
// Pools made before this have no SoundFont reader.
void RegisterImporters();
// Removes the importer rows and the reader factory again.
void UnregisterImporters();
