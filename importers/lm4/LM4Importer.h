#pragma once

// Import of an LM4 drum-module kit script: a text of comma-separated fields, a header of four
// text fields, then pad entries of fourteen fields each up to the end marker -1. Every pad becomes
// a one-shot zone; pads with equal group settings (their voice group) share a group.

#include <cstdint>
#include <vector>

#include "platform/text/HeapString.h"

class ContentPath;
class SamplerEngine;
struct ImportArgs;

// One pad entry of a script, its values already clamped.
struct LM4PadEntry
{
    int32_t rootKey = 0;
    int32_t lowKey = 0;
    int32_t highKey = 0;
    HeapString sampleFile;
    int32_t lowVelocity = 1;
    int32_t highVelocity = 127;
    int32_t voiceGroup = 0; // 1..63, or 0 for none
    int32_t voiceCount = 1; // 1..64
};

using LM4PadList = std::vector<LM4PadEntry>;

// A field from the cursor, which moves past the whole field: white space before it is skipped,
// then a text field runs to the next comma (consumed) or the end of the text, a number field to
// the next comma or white space (consumed). At most 1023 characters are kept. At the end of the
// text both give the empty field and leave the cursor there.
HeapString ReadTextField(const char** cursor);
HeapString ReadNumberField(const char** cursor);

// Reads the pad entries from the cursor (just after the header) up to the end marker. False when
// an entry's first field is empty, which includes a text that ends before the end marker.
bool ReadLM4Pads(const char** cursor, LM4PadList& pads);

// Imports the script into the slot: 0 imported, 1 cancelled (the slot is emptied), 8 not a valid
// or a broken script (a message was shown, the slot is untouched), 10 the script cannot be read or
// the slot's instrument cannot be had.
int32_t LM4Importer(SamplerEngine& engine, int32_t slot, const ContentPath& scriptPath, const ImportArgs& args);
