#pragma once

#include <cstdint>
#include <cstring>

#include "model/NoteValueSync.h"
#include "model/NumberReader.h"
#include "platform/files/StreamPrintf.h"

// Value-line helpers shared by the modulator element writers and readers: the three V forms,
// the tempo-sync lines and the names that carry a stage number.
namespace ModulatorXmlLines {

inline void WriteReal(DiskFile* stream, int level, const char* name, float value)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%.23g\"/>", name, static_cast<double>(value));
}

inline void WriteInteger(DiskFile* stream, int level, const char* name, int32_t value)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%d\"/>", name, value);
}

inline void WriteFlag(DiskFile* stream, int level, const char* name, bool value)
{
    StreamPrintf(stream, level, "<V name=\"%s\" value=\"%s\"/>", name, value ? "yes" : "no");
}

// A synced setting carries its note value in a second line, written only while the sync is on.
inline void WriteNoteValue(DiskFile* stream, int level, const char* name, const NoteValueSync& sync)
{
    if (sync.enabled != 0)
        WriteReal(stream, level, name, sync.noteValue);
}

// The note value is stored as read; the sync is on only above 1e-9 (so "0" leaves it off with
// note value 0).
inline void ReadNoteValue(NoteValueSync& sync, const char* text)
{
    sync.noteValue = NumberReader::ReadFloat(text);
    sync.enabled = sync.noteValue > 1e-9f ? 1 : 0;
}

// The stage number of a name made of `prefix` and a decimal suffix, or -1. Only the form the
// writers produce counts: digits only, no sign, no leading zero, nothing after them, and a
// number no greater than `highest` ("time05", "time5x", "time-1" and "time32" give -1).
inline int SuffixIndex(const char* name, const char* prefix, int highest)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0)
        return -1;
    const char* digits = name + length;
    if (*digits < '0' || *digits > '9' || (digits[0] == '0' && digits[1] != '\0'))
        return -1;
    int value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        if (value > highest)
            return -1;
    }
    return value;
}

} // namespace ModulatorXmlLines
