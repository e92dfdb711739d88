#pragma once

class Instrument;

// Counts, into the current read's "kept but not played" tally, the module settings of a loaded
// instrument that are stored but have no object in this build: the holders that stayed empty
// after the instrument's objects were built (present sends, inserts in the chain, group filters
// and inserts, modulator slots with a target, routing entries that need a source object). Since
// the count is taken from the holders, it shrinks by itself as processor and modulator classes
// arrive.
void TallyModulesKeptNotPlayed(const Instrument& instrument);
