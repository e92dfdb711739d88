// The SoundFont part of notara-collection: a bank's presets as numbered entries, and what the
// import of one left out.
//
// Every preset becomes instrument bank * 128 + program + 1 (General MIDI program p is p + 1, the
// standard drum kit 16385). A preset whose name an earlier one has would import that one (the
// loader finds presets by name), and a program above 127 would take a number of the next bank:
// both are left out with the reason. The patches name their samples inside the bank, so the bank
// must stay where it is.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "host/CollectionSources.h"
#include "host/ContentRegistration.h"
#include "importers/soundfont/TSf2Importer.h"
#include "platform/text/HeapString.h"

namespace notara::host {

namespace {

constexpr int32_t kHighestProgram = 127;

std::string ReportText(const Sf2ImportReport& r)
{
    // skipped: zones not made, by why (a bad record index, a sample number of no sample, a ROM or
    // compressed sample, a range outside the preset zone's, a sample that did not load); a stereo
    // half whose link names no matching partner plays alone; clamped: values held to their range.
    char text[256];
    std::snprintf(text, sizeof text, "skipped %d (index %d, sample %d, rom %d, range %d, load %d)", r.Skipped(),
                  r.skippedBadIndex, r.skippedBadSampleId, r.skippedRomSample, r.skippedOutOfRange,
                  r.skippedNotLoaded);
    std::string report = text;
    if (r.pairsRefused > 0)
        report += ", " + std::to_string(r.pairsRefused) + (r.pairsRefused == 1 ? " stereo half" : " stereo halves") +
                  " without a matching partner play" + (r.pairsRefused == 1 ? "s" : "") + " alone";
    report += ", clamped " + std::to_string(r.clamped);
    if (r.instrumentFull)
        report += ", full";
    return report;
}

} // namespace

int32_t SoundFontNumber(uint32_t bank, uint32_t program)
{
    return int32_t(bank * 128 + program + 1);
}

CollectionSource ReadSoundFontSource(const std::filesystem::path& file)
{
    CollectionSource source;
    source.file = file;
    source.format = "SoundFont";
    source.location = LocationOf(file);
    TSf2Importer bank;
    if (!bank.OpenFile(source.location) || !bank.ReadSf2SampleHeaders(source.location)) {
        source.error = "no readable SoundFont bank";
        return source;
    }
    // A SoundFont 3 bank keeps its samples compressed (Ogg Vorbis): none of its presets would have
    // a zone that plays. SoundFont 2 has no such type: a sample that carries the flag all the same
    // is left out alone (the zones that play it are skipped), and the bank is read.
    std::vector<std::string> flagged;
    for (const Sf2SampleHeader& header : bank.SampleHeaders()) {
        if ((header.sampleType & Sf2SampleHeader::kTypeCompressed) == 0 ||
            (header.sampleType & Sf2SampleHeader::kTypeRom) != 0)
            continue;
        if (bank.FormatVersion() >= 3) {
            source.error = "a SoundFont 3 bank with compressed samples, which this system does not read "
                           "(a SoundFont 2 bank, .sf2 with plain samples, plays)";
            return source;
        }
        flagged.push_back(header.name);
    }
    if (!flagged.empty()) {
        constexpr size_t kNamed = 3;
        std::string names;
        for (size_t i = 0; i < std::min(flagged.size(), kNamed); ++i)
            names += (i == 0 ? "\"" : ", \"") + flagged[i] + "\"";
        if (flagged.size() > kNamed)
            names += " and " + std::to_string(flagged.size() - kNamed) + " more";
        source.notes.push_back((flagged.size() == 1 ? "the sample " : "the samples ") + names +
                               (flagged.size() == 1 ? " is" : " are") +
                               " marked as compressed, which a SoundFont 2 bank does not use; the zones that play " +
                               (flagged.size() == 1 ? "it" : "them") + " are left out");
    }
    for (int32_t p = 0; p < bank.PresetCount(); ++p) {
        const Sf2PresetHeader& preset = bank.Preset(p);
        CollectionEntry entry;
        entry.fixedNumber = true;
        entry.name = preset.name;
        entry.where = "bank " + std::to_string(preset.bank) + " program " + std::to_string(preset.preset);
        if (preset.preset > kHighestProgram) {
            // bank and program are 16-bit fields: the number would be another bank's program's.
            entry.leftOut = "left out (program " + std::to_string(preset.preset) +
                            " lies beyond 127, where bank × 128 + program + 1 numbers no instrument of its own)";
        } else {
            entry.number = SoundFontNumber(preset.bank, preset.preset);
            if (bank.FindPreset(preset.name) != p)
                entry.leftOut = "left out (its name is an earlier preset's)";
        }
        entry.location.MakeSoundFontLocation(source.location, HeapString(), HeapString(), HeapString(preset.name));
        source.entries.push_back(std::move(entry));
    }
    return source;
}

std::string SoundFontImportReport(const SamplerEngine& engine)
{
    const auto* importer = dynamic_cast<const TSf2Importer*>(engine.voicePool.soundFontState);
    return importer != nullptr ? ReportText(importer->LastReport()) : "";
}

} // namespace notara::host
