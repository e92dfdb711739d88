#pragma once

// Import of one instrument of a Giga file into a slot: every dimension region of every region
// becomes a zone of a group built from its articulation (equal groups merge), with key switches
// and controller dimensions as start criteria, release-trigger dimension regions as release-trigger
// groups and the velocity splits as zone velocity ranges. The samples load from inside the file
// through the sample pool's one Giga reader, which also did the parse.
// With streaming on for Giga files (the patch + samples mode) the instrument is converted: a
// save dialog names the patch, every sample is written once as a WAV file into the sample folder
// and reloaded from it for streaming, and the instrument is saved as that patch; whatever cannot
// be converted stays inside the Giga file and one message tells so.

#include <cstdint>

class ContentPath;
class SamplerEngine;
struct ImportArgs;

// 0 imported, 1 cancelled (the slot is emptied), 8 a plain DLS instrument (not imported; the slot
// is untouched), 9 the location names no instrument of the file, 10 the file cannot be read (one
// of the later Giga layout says so in a message), the save dialog was cancelled, the sample folder
// cannot be made, or the slot's instrument cannot be had.
int32_t GigaImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs& args);
