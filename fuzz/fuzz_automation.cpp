// Automation elements: the input's lines are the element's entries, "name=value" each, read into
// the list of the instrument (first byte even) or of its one group, which then takes a
// controller value, smooths it and is written out again.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "fuzz/FuzzSupport.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "patch/ModuleElementReaders.h"
#include "patch/NameValueList.h"
#include "platform/files/DiskFile.h"

namespace {

// A stream that drops what is written.
class NullStream : public DiskFile
{
public:
    uint32_t Write(const void*, uint32_t count) override { return count; }
};

NameValueList* PairsOf(std::string_view text)
{
    NameValueList* list = NewNameValueList(nullptr);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t equals = line.find('=');
        const std::string name(line.substr(0, equals));
        const std::string value(equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1));
        list = AppendNameValuePair(list, new NameValuePair{HeapString(name.c_str()), HeapString(value.c_str())});
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    SamplerEngine& engine = notara::fuzz::Engine();
    Instrument* instrument = engine.multi.GetOrCreateInstrument(0, engine.samplePool, false);
    if (instrument == nullptr)
        return 0;
    if (instrument->groupCount == 0)
        instrument->AddGroup(-1, engine.sampleRate, 120.0f);
    const bool groupLevel = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    NameValueList* pairs = PairsOf(text);
    AutomationList& list = groupLevel ? instrument->groups[0]->automation : instrument->automation;
    ReadAutObj(list, pairs, 0x50, &engine, groupLevel ? 0 : -1, 0);
    DeleteNameValueList(pairs);
    {
        AudioScope scope(engine.renderGate);
        for (int32_t i = 0; i < list.count; ++i) {
            if (AutObj* object = list.objects[i])
                list.OnSourceValue(object->midiCC, object->type, 0.75f, groupLevel);
        }
        list.Tick();
    }
    NullStream stream;
    list.WriteXml(&stream, 0);
    notara::fuzz::ResetEngine();
    return 0;
}
