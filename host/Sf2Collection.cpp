// The SoundFont part of notara-collection: a bank's presets as numbered entries, and what the
// import of one left out.
//
// Every preset becomes instrument bank * 128 + program + 1 (General MIDI program p is p + 1, the
// standard drum kit 16385). A preset whose name an earlier one has would import that one (the
// loader finds presets by name), and a program above 127 would take a number of the next bank:
// both are left out with the reason. The patches name their samples inside the bank, so the bank
// must stay where it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "host/CollectionSources.h"
#include "host/ContentRegistration.h"
#include "importers/soundfont/TSf2Importer.h"
#include "os/FileSystem.h"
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

// Why a bank the importer refused gives no instrument, where the file itself tells: the system's
// reason when it cannot be read, the byte it ends at when it is shorter than its RIFF chunk says.
std::string UnreadableBank(const std::filesystem::path& file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    unsigned char head[8] = {};
    struct stat info;
    const int64_t got = os::ReadFile(fd, head, sizeof head);
    const int error = errno;
    const bool looked = fstat(fd, &info) == 0;
    close(fd);
    if (got < 0)
        return std::strerror(error);
    std::string reason = "no readable SoundFont bank";
    if (looked && got == int64_t(sizeof head) && std::memcmp(head, "RIFF", 4) == 0) {
        const int64_t end = 8 + int64_t(uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 |
                                        uint32_t(head[7]) << 24);
        if (end > int64_t(info.st_size))
            reason += " (it is cut short at byte " + std::to_string(info.st_size) + " of the " + std::to_string(end) +
                      " its RIFF chunk holds)";
    }
    return reason;
}

// A name from the file as it is shown: control characters (a line feed, an escape sequence)
// written as \xNN, so that they never reach the terminal.
std::string Shown(const char* name)
{
    std::string shown;
    for (const char* c = name; *c != 0; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += *c;
        }
    }
    return shown;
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
        source.error = UnreadableBank(file);
        return source;
    }
    // A SoundFont 3 bank keeps its samples compressed (Ogg Vorbis): none of its presets would have
    // a zone that plays; nor would those of a later version that does so (named by its number).
    // SoundFont 2 has no such type: a sample that carries the flag all the same is left out alone
    // (the zones that play it are skipped), and the bank is read.
    std::vector<std::string> flagged;
    for (const Sf2SampleHeader& header : bank.SampleHeaders()) {
        if ((header.sampleType & Sf2SampleHeader::kTypeCompressed) == 0 ||
            (header.sampleType & Sf2SampleHeader::kTypeRom) != 0)
            continue;
        if (bank.FormatVersion() >= 3) {
            const std::string version = bank.FormatVersion() == 3
                                            ? "a SoundFont 3 bank"
                                            : "a bank of SoundFont version " + std::to_string(bank.FormatVersion());
            source.error = version + " with compressed samples, which this system does not read "
                                     "(a SoundFont 2 bank, .sf2 with plain samples, plays)";
            return source;
        }
        flagged.push_back(Shown(header.name));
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
