#pragma once

// Import of one instrument of a Giga file into a slot: every dimension region of every region
// becomes a zone of a group built from its articulation (equal groups merge), with key switches
// and controller dimensions as start criteria, release-trigger dimension regions as release-trigger
// groups and the velocity splits as zone velocity ranges. The samples load from inside the file
// through the sample pool's one Giga reader, which also did the parse.

#include <cstdint>

class ContentPath;
class SamplerEngine;
struct ImportArgs;

// 0 imported, 1 cancelled (the slot is emptied), 8 a plain DLS instrument (not imported; the slot
// is untouched), 9 the location names no instrument of the file, 10 the file cannot be read, the
// patch + samples mode was asked for, or the slot's instrument cannot be had.
int32_t GigaImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs& args);
