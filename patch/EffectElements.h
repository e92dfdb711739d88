#pragma once

#include "model/EffectSettings.h"

class DiskFile;

// Writers of the send and insert effect elements. Each writes its element at `level` (values one
// level deeper) and returns 1 for the full element, 0 for the empty form (or, for the inverter,
// for nothing written). The readers are declared in ModuleElementReaders.h.

// Send effects, version 0.50: the empty form while the effect is absent (`present` 0). A synced
// time or speed adds its note value as the last line.
int WriteFxDelayXml(const DelaySettings& settings, DiskFile* stream, int level);
int WriteFxChorusXml(const ChorusSettings& settings, DiskFile* stream, int level);
int WriteFxFlangerXml(const FlangerSettings& settings, DiskFile* stream, int level);
int WriteFxPhaserXml(const PhaserSettings& settings, DiskFile* stream, int level);
int WriteFxReverbXml(const ReverbSettings& settings, DiskFile* stream, int level);

// Insert effects: the empty form while `executionOrder` is 0 or less. A model or distortion type
// without a keyword is written as "classic" or "tube", so the text stays readable.
int WriteFxCompressorXml(const CompressorSettings& settings, DiskFile* stream, int level);
int WriteFxLoFiXml(const LoFiSettings& settings, DiskFile* stream, int level);
int WriteFxShaperXml(const ShaperSettings& settings, DiskFile* stream, int level);
int WriteFxStereoXml(const StereoSettings& settings, DiskFile* stream, int level);
int WriteFxDistortionXml(const DistortionSettings& settings, DiskFile* stream, int level);
// An inverter in the chain is written as version 0.60, which keeps a group's inverter in the
// group and out of the renumbering of old chains; one that is not writes nothing at all, since
// older patches never carried the element.
int WriteFxInverterXml(const InverterSettings& settings, DiskFile* stream, int level);
