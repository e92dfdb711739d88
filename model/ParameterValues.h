#pragma once

#include <functional>

class Multi;
class Instrument;
class Group;
class Zone;

// The `Parameters` values of the four container elements (bank, program,
// group, zone) as (key, text) pairs. Writing gives the keys in the element's
// order: integers "%d", reals "%.23g", flags "yes"/"no", keywords by name.
// Applying reads one pair with the locale-independent number reader; it
// answers whether the key was recognised. An unknown keyword keeps the old
// value; a flag is set only by "yes".
using ParameterSink = std::function<void(const char* key, const char* text)>;

void WriteParameterValues(const Multi& multi, const ParameterSink& sink);
void WriteParameterValues(const Instrument& instrument, const ParameterSink& sink);
void WriteParameterValues(const Group& group, const ParameterSink& sink);
void WriteParameterValues(const Zone& zone, const ParameterSink& sink);

bool ApplyParameterValue(Multi& multi, const char* key, const char* text);
bool ApplyParameterValue(Instrument& instrument, const char* key, const char* text);
bool ApplyParameterValue(Group& group, const char* key, const char* text);
bool ApplyParameterValue(Zone& zone, const char* key, const char* text);
