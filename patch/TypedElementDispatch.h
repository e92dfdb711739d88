#pragma once

#include <cstdint>

class Group;
class Instrument;
struct NameValueList;

// Hands a module element of the instrument to its reader by element code: 9 FXCompressor,
// 10 FXInverter, 11 FXLoFi, 12 FXShaper, 13 FXStereo, 14 FXDistortion (inserts), 15 FXFilter
// (with version2 the nested Filter's version), 16 FXDelay, 17 FXChorus, 18 FXFlanger,
// 19 FXPhaser, 20 FXReverb (sends). The reader's result (-1: read but not applied); 0 for other
// codes. `unused` and `flag` are carried for the callers and have no effect.
int SetTypedParameterValue(Instrument& instrument, const NameValueList* list, int code, int unused,
                           uint16_t version, uint16_t version2, bool flag);

// The same for a group: 1 SendLevels, 4 PlayPosOffset, 5 LoopOffset, 6 the group's Filter,
// 7 Grain, 8 StartCriteria (criteria `index`, 0 when outside 0..3), 9..14 the group's inserts.
int SetGroupTypedValue(Group& group, const NameValueList* list, int code, int unused,
                       uint16_t version, uint16_t index, bool flag);
