#pragma once
// The instruments that files of the importable formats hold, as notara-collection lists and makes
// them: one entry per instrument, with its number-to-be, format, place inside the file, name and
// the location the engine's loader imports it from.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/ContentPath.h"

class SamplerEngine;

namespace notara::host {

struct CollectionEntry
{
    int32_t number = 0;        // 0 until numbered
    bool fixedNumber = false;  // a SoundFont preset: bank * 128 + program + 1
    std::string where;         // the place inside the file
    std::string name;
    ContentPath location;      // what the loader imports (empty for a bank member)
    int32_t bankMember = -1;   // a SampleCell bank's instrument: its slot after the bank import
    std::string leftOut;       // non-empty: why the entry is not made
};

struct CollectionSource
{
    std::filesystem::path file;  // absolute
    std::string format;          // "SoundFont", "Giga", "EXS", "LM4", "HALion", "SampleCell", "AKAI"
    bool bank = false;           // a SampleCell bank: one import fills the members' slots
    ContentPath location;        // the file's own location (the bank's for a bank)
    std::string error;           // non-empty: the file gives no instrument, and why
    std::vector<std::string> notes; // what of a file that gives instruments is left out, and why
    char driveLetter = 0;        // an AKAI image's drive letter
    std::vector<CollectionEntry> entries;
};

// The format of a file by its extension as the loader picks its importer ("SoundFont", "Giga",
// "EXS", "LM4", "HALion", "SampleCell", "SampleCell bank"); empty for any other file, which
// may be an AKAI disc image.
std::string FormatByExtension(const std::filesystem::path& file);
// True when the file begins as a SoundFont bank does (a RIFF chunk of form "sfbk"), whatever its
// name: a ".sf3" bank, or one without an extension.
bool LooksLikeSoundFont(const std::filesystem::path& file);

// Gives each AKAI image candidate a drive letter of the disc images the library reads
// (NOTARA_AKAI_IMAGES): the letter the variable already gives that image, else the next one
// free from E on. Sets the variable before any drive is scanned; returns the letter of each
// candidate, 0 where no letter is left.
std::vector<char> SetUpAkaiImages(const std::vector<std::filesystem::path>& images);

// Reads the file's instruments. The importers must be registered (for AKAI images: after
// SetUpAkaiImages gave it the letter).
CollectionSource ReadSoundFontSource(const std::filesystem::path& file);
CollectionSource ReadGigaSource(const std::filesystem::path& file);
CollectionSource ReadSingleInstrumentSource(const std::filesystem::path& file, const std::string& format);
CollectionSource ReadSampleCellBankSource(const std::filesystem::path& file);
CollectionSource ReadAkaiSource(const std::filesystem::path& file, char letter);

// A SoundFont preset's number in the collection.
int32_t SoundFontNumber(uint32_t bank, uint32_t program);
// What the engine's last SoundFont import left out, as one text; empty when none ran.
std::string SoundFontImportReport(const SamplerEngine& engine);

} // namespace notara::host
