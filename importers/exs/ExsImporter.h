#pragma once

// Import of an EXS instrument file into a slot: each zone record that names a sample record becomes
// a zone of its own group (equal groups merge), with its loop, keys, velocities, level, pan and
// tune, and its sample loaded from the record's folder and file name.

#include <cstdint>

class ContentPath;
class SamplerEngine;
struct ImportArgs;

// 0 imported, 1 cancelled (the slot is emptied), 8 not a readable EXS file (the slot is untouched),
// 10 the file cannot be read or the slot's instrument cannot be had.
int32_t ExsImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs& args);
