#pragma once

// The process-wide table of importers of foreign instrument formats. The importers live in a
// higher subsystem and install their rows at library start-up; the patch loader sends each
// location or extension to its row, and a row without an importer fails before anything changes.

#include <cstdint>

class ContentPath;
class SamplerEngine;

enum class ImporterKind
{
    Akai,
    SoundFont,
    Giga,
    Lm4,
    Exs,
    Halion,
    SampleCell,
    SampleCellBank
};

struct ImportArgs
{
    bool akaiOption = false;
};

// Imports into the slot (0..31, resolved by the loader); the loader's result code.
using InstrumentImporterFn = int32_t (*)(SamplerEngine&, int32_t slot, const ContentPath&, const ImportArgs&);
// Imports a whole bank into a cleared multi.
using BankImporterFn = int32_t (*)(SamplerEngine&, const ContentPath&);

// Start-up and shut-down only, before and after any load.
void SetImporter(ImporterKind kind, InstrumentImporterFn fn);
void SetBankImporter(BankImporterFn fn);
void ResetImporters();

InstrumentImporterFn GetImporter(ImporterKind kind);
BankImporterFn GetBankImporter();
