#pragma once

// Import of SampleCell instruments (INS) into a slot and of SampleCell banks (BNK) into slots
// 0..31. Every layer of an instrument's key map becomes a group (equal groups merge) with one or
// two zones; the envelopes, LFOs and modulation records become the group's modulator slots and
// routing entries.

#include <cstdint>

class ContentPath;
class SamplerEngine;
struct ImportArgs;

// 0 imported; 1 stopped by the user (the slot is emptied); 8 not a SampleCell instrument, a file
// of Macintosh aliases, or samples of other types declined (the slot is untouched); 10 the file
// cannot be read, a file without general settings was declined (the slot is untouched), or the
// slot's instrument cannot be had.
int32_t SampleCellImporter(SamplerEngine& engine, int32_t slot, const ContentPath& location, const ImportArgs& args);

// Loads the bank's instrument i into slot i, then gives it the bank's channel, key range, mute
// mode, pan and volume. Missing instrument files are asked for. 0 done, 1 the user stopped at a
// missing file (earlier slots stay), 8 not a bank or a bank of Macintosh aliases, 10 unreadable.
int32_t SampleCellBankImporter(SamplerEngine& engine, const ContentPath& location);
