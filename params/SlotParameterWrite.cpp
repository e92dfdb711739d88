// SamplerEngine::SetParameter: the slot parameter writes of the host interface and the player
// window. GUI thread, and the audio thread for the reverb bypass (id 236).

#include <atomic>

#include "engine/core/SamplerEngine.h"
#include "model/Instrument.h"
#include "params/ParamCatalogue.h"
#include "params/SharedField.h"

namespace {

bool IsWritableId(int32_t id)
{
    switch (id) {
    case ParamId::kRvReturn:
    case ParamId::kVolume:
    case ParamId::kPan:
    case ParamId::kTune:
    case ParamId::kOutput:
    case ParamId::kRvBypass:
    case ParamId::kAutomationFeedback:
        return true;
    default:
        return false;
    }
}

} // namespace

int32_t SamplerEngine::SetParameter(int32_t slot, int32_t id, ParamValue value, int32_t module,
                                    int32_t group, int32_t subIndex)
{
    // Only the seven instrument-level writes exist. Anything else (a slot outside 0..31 or
    // empty, another id, an existing group addressed) changes nothing and leaves the
    // instrument unmarked; an index that names no group writes the instrument, as reads do.
    Instrument* instrument = GetInstrument(slot);
    if (instrument == nullptr || !IsWritableId(id) || GetGroup(slot, group) != nullptr)
        return 0;

    MarkInstrumentDirty(slot);
    // Float ids take the value bit for bit, unchecked; byte ids take the low 8 bits of the word.
    const uint8_t byte = uint8_t(uint32_t(value.asInt) & 0xFFu);
    switch (id) {
    case ParamId::kRvReturn:
        StoreShared(instrument->reverb.returnLevel, value.asFloat);
        // May build processors: only the GUI thread writes id 98.
        UpdateInstrumentSends(slot, false);
        ReleaseVoices(slot, -1);
        break;
    case ParamId::kVolume:
        StoreShared(instrument->masterVolume, value.asFloat);
        UpdateVoiceLevels(slot, -1, -1);
        break;
    case ParamId::kPan:
        StoreShared(instrument->masterPan, value.asFloat);
        UpdateVoiceLevels(slot, -1, -1);
        break;
    case ParamId::kTune:
        StoreShared(instrument->masterTune, value.asFloat);
        UpdateVoiceLevels(slot, -1, -1);
        break;
    case ParamId::kOutput:
        StoreShared(instrument->output, int8_t(byte));
        break;
    case ParamId::kRvBypass:
        // Stored whether or not the reverb is present: it takes effect when the effect is
        // created. The audio thread writes this id, so the refresh must not allocate; its
        // callers write it only for an instrument whose reverb was built at load.
        StoreShared(instrument->reverb.bypass, byte);
        UpdateInstrumentSends(slot, true);
        ReleaseVoices(slot, -1);
        break;
    case ParamId::kAutomationFeedback:
        // Stores nothing: the value of parameter subIndex (at module `module`) is echoed to
        // the sources of its assignments.
        instrument->automation.SendFeedback(subIndex, AutomationList::kAnyType, module, value.asFloat);
        break;
    }
    return 0;
}
