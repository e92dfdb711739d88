#pragma once

// SampleCell values in engine units: the envelope, sustain, LFO-rate and volume-depth curves, the
// builders that fill a group's modulator slots and routing entries from the file's envelope, LFO
// and modulation records, the folding of the envelope and LFO amounts into their targets, and
// the location of a sample or instrument file named by a file entry.

#include <cstdint>

#include "importers/samplecell/SampleCellFile.h"

class ContentPath;
class Group;
struct ModSlot;

// 1/99 in single precision: record values on the 0..99 scale are multiplied by it.
constexpr float kSampleCellUnit = 1.0f / 99.0f;

// Milliseconds: 20 x 2000^(v/99) (decay, release), 20 x 1100^(v/99) (attack), and
// 20 x (6250^(v/99) - 1) (attack of the amplitude envelope).
double SampleCellDecayTime(int16_t value);
double SampleCellAttackTime(int16_t value);
double SampleCellAmpAttackTime(int16_t value);
// A linear level, 1 at 99 and about 1.47e-10 at 0; values outside 0..99 count as the nearer end.
double SampleCellSustainLevel(int16_t value);
// The normalized position on the LFO frequency curve and the rate in Hz (0.14 Hz at 0,
// 13.9 Hz at 99); values outside 0..99 count as the nearer end.
double SampleCellLfoRatePosition(int16_t rate);
double SampleCellLfoRate(int16_t rate);
// A volume modulation intensity from a signed depth -1..1: (1 - 2^(-16|d|)) with the sign of d;
// with cubeRoot the power is taken to the third root first.
double SampleCellVolumeDepth(float depth, bool cubeRoot);

// An envelope record into the slot (an ahdsr envelope); amount receives the record's amount / 99.
// amplitude marks the amplitude envelope, whose attack takes its own curve.
void ConvertSampleCellEnvelope(const SampleCellEnvelope& record, ModSlot& slot, bool amplitude, float& amount);
// An LFO record into the slot; depth receives the signed depth / 99 (negative for a falling saw).
void ConvertSampleCellLfo(const SampleCellLfo& record, ModSlot& slot, float& depth);
// Whether a modulator slot may drive the record's destination (pitch, pan, volume, resonance,
// the second LFO's rate and depth, the cutoff).
bool IsInternalModDestination(const SampleCellModulation& record);
// One modulation record: a note or MIDI source claims the routing entry at routingIndex (which
// then grows by one), a modulator source names slot 0..4; the destination becomes the next target
// of that list. A record that would need a 33rd routing entry or a 17th target is skipped.
// filterModulated is set when the record drives the cutoff or the resonance.
void ConvertSampleCellModulation(Group& group, int32_t& routingIndex, const SampleCellModulation& record,
                                 bool& filterModulated);

// The complete default contents of an idle modulator slot.
void ResetModulatorSlot(ModSlot& slot);
// Multiplies the five amounts (envelopes 0..2, LFOs 0..1) into the targets of slots 0..4, limited
// so that an amount and the modulation of it ("intensity_upper" targets aimed at the slot, in
// slots 0..4 and in the first target of each routing entry) stay within 1.
void FoldModulatorAmounts(Group& group, const float (&amounts)[5]);

// The file named by a file entry (a length byte and at most 31 characters at byte 32) appended to
// the base folder; a base that ends with a file element has that element turned into a folder
// first (callers pass the folder of the instrument or bank). An empty name gives the folder.
ContentPath SampleCellMakePath(const ImportRecord68& entry, const ContentPath& base);
