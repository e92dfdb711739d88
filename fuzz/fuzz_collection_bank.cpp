// notara-collection's reading of a SoundFont bank: whether a file begins as one, and what the
// tool makes of it (its presets as numbered entries, or why it gives none: not a bank, cut short,
// a version whose compressed samples this system does not read, the flagged samples named). The
// names the tool prints from the bank reach a terminal: none may hold a control character.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "host/CollectionSources.h"

namespace {

void RequireShowable(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = notara::fuzz::WriteScratchFile("input.sf2", data, size);
    // A file of no known extension is taken for a bank by its beginning; one named as a bank is
    // read by the loader's reader, which finds the bank's chunk after others (as the player does).
    notara::host::LooksLikeSoundFont(file);
    const notara::host::CollectionSource source = notara::host::ReadSoundFontSource(file);
    RequireShowable(source.error);
    for (const std::string& note : source.notes)
        RequireShowable(note);
    return 0;
}
