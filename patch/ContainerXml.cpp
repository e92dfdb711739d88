#include "patch/ContainerXml.h"

#include <cstring>

#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Multi.h"
#include "model/ParameterValues.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "patch/EffectElements.h"
#include "patch/FilterElements.h"
#include "patch/GroupPlaybackElements.h"
#include "patch/IntModXml.h"
#include "patch/ExtModElements.h"
#include "patch/LoopElement.h"
#include "patch/SendLevelsElement.h"
#include "patch/ValuePairWalk.h"
#include "patch/VoiceGroupElement.h"
#include "platform/files/StreamPrintf.h"
#include "platform/text/ContentPath.h"
#include "platform/text/HeapString.h"
#include "samples/SampleData.h"

namespace {

// Containers carry version 0.80.
constexpr int kContainerMajor = 0;
constexpr int kContainerMinor = 0x80;

HeapString Escaped(const HeapString& text)
{
    HeapString copy(text.GetText() != nullptr ? text.GetText() : "");
    copy.EscapeXml();
    return copy;
}

template <class Object>
void WriteParametersXml(DiskFile* stream, const Object& object, int level)
{
    StreamPrintf(stream, level, "<Parameters>");
    WriteParameterValues(object, [stream, level](const char* key, const char* text) {
        HeapString value(text);
        value.EscapeXml();
        StreamPrintf(stream, level + 1, "<V name=\"%s\" value=\"%s\"/>", key, value.GetText());
    });
    StreamPrintf(stream, level, "</Parameters>");
}

template <class Object>
int ReadParameters(Object& object, const NameValueList* list)
{
    int recognised = 0;
    ForEachValuePair(list, [&](const char* name, const char* value) {
        if (ApplyParameterValue(object, name, value))
            ++recognised;
    });
    return recognised;
}

bool DiffersFromInitial(const VoiceGroupSettings& settings)
{
    const VoiceGroupSettings initial;
    return settings.name.GetLength() != 0 || settings.maxNumVoices != initial.maxNumVoices ||
           settings.mode != initial.mode || settings.preferReleased != initial.preferReleased ||
           settings.msFadeTime != initial.msFadeTime ||
           settings.exclusionGroup != initial.exclusionGroup;
}

// Below a non-empty base path that holds it, a location is written without the base's elements,
// so that it is resolved against the patch's folder on reading.
ContentPath LocationForWriting(const ContentPath& location, const ContentPath& basePath)
{
    if (basePath.IsEmpty() || basePath.GetCount() >= location.GetCount())
        return location;
    if (!location.FirstElements(basePath.GetCount()).Equals(basePath, false))
        return location;
    return location.WithoutFirst(basePath.GetCount());
}

} // namespace

void WriteXmlDeclaration(DiskFile* stream)
{
    StreamPrintf(stream, 0, "<?xml version=\"1.0\"?>");
}

int WriteBankXml(DiskFile* stream, Multi& multi, int level, int /*flags*/,
                 const ContentPath& basePath, float tempo)
{
    const HeapString name = Escaped(multi.name);
    StreamPrintf(stream, level, "<VuRU_Bank name=\"%s\" version=\"%x.%x\">", name.GetText(),
                 kContainerMajor, kContainerMinor);
    WriteParametersXml(stream, multi, level + 1);
    for (int32_t slot = 0; slot < Multi::kSlots; ++slot) {
        if (multi.GetInstrument(slot) != nullptr)
            WriteProgramXml(stream, multi, slot, level + 1, 0, basePath, tempo, -1);
    }
    StreamPrintf(stream, level, "</VuRU_Bank>");
    return 1;
}

int WriteProgramXml(DiskFile* stream, Multi& multi, int32_t slot, int level, int /*flags*/,
                    const ContentPath& basePath, float tempo, int32_t /*automationTarget*/)
{
    Instrument* instrument = multi.GetInstrument(slot);
    if (instrument == nullptr)
        return 0;
    instrument->songTempo = tempo;

    const HeapString name = Escaped(instrument->name);
    StreamPrintf(stream, level, "<VuRU_Program index=\"%d\" name=\"%s\" version=\"%x.%x\">", slot,
                 name.GetText(), kContainerMajor, kContainerMinor);
    WriteParametersXml(stream, *instrument, level + 1);
    instrument->automation.WriteXml(stream, level + 1);

    StreamPrintf(stream, level + 1, "<Polyphony>");
    for (int i = 0; i < Instrument::kVoiceGroups; ++i) {
        if (i == 0 || DiffersFromInitial(instrument->voiceGroups[i]))
            WriteVoiceGroupXml(instrument->voiceGroups[i], stream, i, level + 2);
    }
    StreamPrintf(stream, level + 1, "</Polyphony>");

    // Send effects, then the insert chain. An inverter out of the chain writes nothing.
    WriteFxDelayXml(instrument->delay, stream, level + 1);
    WriteFxChorusXml(instrument->chorus, stream, level + 1);
    WriteFxFlangerXml(instrument->flanger, stream, level + 1);
    WriteFxPhaserXml(instrument->phaser, stream, level + 1);
    WriteFxReverbXml(instrument->reverb, stream, level + 1);
    WriteFxCompressorXml(instrument->compressor, stream, level + 1);
    WriteFxInverterXml(instrument->inverter, stream, level + 1);
    WriteFxLoFiXml(instrument->lofi, stream, level + 1);
    WriteFxShaperXml(instrument->shaper, stream, level + 1);
    WriteFxStereoXml(instrument->stereo, stream, level + 1);
    WriteFxFilterXml(instrument->fxFilter, stream, level + 1);
    WriteFxDistortionXml(instrument->distortion, stream, level + 1);

    if (instrument->groupCount == 0) {
        StreamPrintf(stream, level + 1, "<Groups/>");
    } else {
        StreamPrintf(stream, level + 1, "<Groups>");
        for (int32_t i = 0; i < instrument->groupCount; ++i)
            WriteGroupXml(stream, *instrument->groups[i], i, level + 2);
        StreamPrintf(stream, level + 1, "</Groups>");
    }
    if (instrument->zoneCount == 0) {
        StreamPrintf(stream, level + 1, "<Zones/>");
    } else {
        StreamPrintf(stream, level + 1, "<Zones>");
        for (int32_t i = 0; i < instrument->zoneCount; ++i)
            WriteZoneXml(stream, *instrument->zones[i], i, basePath, level + 2);
        StreamPrintf(stream, level + 1, "</Zones>");
    }
    StreamPrintf(stream, level, "</VuRU_Program>");
    return 1;
}

int WriteGroupXml(DiskFile* stream, const Group& group, int32_t index, int level)
{
    const HeapString name = Escaped(group.name);
    StreamPrintf(stream, level, "<VuRU_Group index=\"%d\" name=\"%s\" version=\"%x.%x\">", index,
                 name.GetText(), kContainerMajor, kContainerMinor);
    WriteParametersXml(stream, group, level + 1);
    const int child = level + 1;
    group.automation.WriteXml(stream, child);
    // Module elements in the order of the group element: playback, filter, inserts, modulators.
    WritePlayPosOffsetXml(group.playPosOffset, stream, child);
    WriteLoopOffsetXml(group.loopOffset, stream, child);
    WriteSendLevelsXml(group.sendLevels, stream, child);
    WriteGroupStartCriteriaXml(group.startCriteria, stream, child);
    WriteGrainXml(group.grain, stream, child);
    WriteFilterXml(group.filter, stream, child, true);
    WriteFxCompressorXml(group.compressor, stream, child);
    WriteFxInverterXml(group.inverter, stream, child);
    WriteFxLoFiXml(group.lofi, stream, child);
    WriteFxShaperXml(group.shaper, stream, child);
    WriteFxStereoXml(group.stereo, stream, child);
    WriteFxDistortionXml(group.distortion, stream, child);
    WriteIntModulatorsXml(group.modulators, Group::kModulators, stream, child);
    WriteExtModulatorsXml(group.routings, Group::kRoutings, stream, child);
    StreamPrintf(stream, level, "</VuRU_Group>");
    return 1;
}

int WriteZoneXml(DiskFile* stream, const Zone& zone, int32_t index, const ContentPath& basePath,
                 int level)
{
    StreamPrintf(stream, level, "<VuRU_Zone index=\"%d\" groupIdx=\"%d\" version=\"%x.%x\">", index,
                 zone.groupIndex, kContainerMajor, kContainerMinor);
    WriteParametersXml(stream, zone, level + 1);
    LoopRecord onFile[kLoopTableSize];
    ZoneLoopsOnFileGrid(zone, onFile);
    WriteLoopsXml(onFile, stream, level + 1);

    ContentPath location;
    if (zone.sample != nullptr)
        location = LocationForWriting(zone.sample->location, basePath);
    HeapString text = location.ToCodedText();
    text.EscapeXml();
    StreamPrintf(stream, level + 1, "<Sample>");
    StreamPrintf(stream, level + 2, "<V name=\"%s\" value=\"%s\"/>", "location",
                 text.GetText() != nullptr ? text.GetText() : "");
    StreamPrintf(stream, level + 1, "</Sample>");
    StreamPrintf(stream, level, "</VuRU_Zone>");
    return 1;
}

int ReadBankParameters(Multi& multi, const NameValueList* list, uint16_t /*version*/)
{
    return ReadParameters(multi, list);
}

int ReadProgramParameters(Instrument& instrument, const NameValueList* list, uint16_t /*version*/)
{
    return ReadParameters(instrument, list);
}

int ReadGroupParameters(Group& group, const NameValueList* list, uint16_t /*version*/)
{
    return ReadParameters(group, list);
}

int ReadZoneParameters(Zone& zone, const NameValueList* list, uint16_t /*version*/)
{
    return ReadParameters(zone, list);
}

int ReadZoneSample(Zone& zone, const NameValueList* list, uint16_t /*zoneVersion*/,
                   SampleProvider* pool, const ContentPath& folder, int32_t /*byteOrder*/,
                   bool inflate, int32_t streamingSize, int32_t keepLoops, bool firstSample,
                   ProgressReport* progress, ContentPath* tried)
{
    const char* locationText = nullptr;
    ForEachValuePair(list, [&locationText](const char* name, const char* value) {
        if (std::strcmp(name, "location") == 0)
            locationText = value;
    });
    if (locationText == nullptr)
        return 3;

    ContentPath location;
    location.FromCodedText(HeapString(locationText));
    if (location.IsEmpty())
        return 3;
    if (!location.IsAbsolute()) {
        ContentPath resolved = folder;
        if (!resolved.Append(location))
            return 3;
        location = resolved;
    }
    // A SoundFont sample header's loop points say where the sample may loop, not that it does:
    // whether a zone loops is its own setting, which the zone's loops in the patch already hold.
    // A zone of a bank sample without an active loop therefore plays once; taking the header's
    // loop would make a drum hit repeat until its envelope ends.
    const bool bankSample = location.GetLocationKind() == kSoundFontLocation;
    if (tried != nullptr)
        *tried = location;
    return LoadZoneSample(zone, location, folder, pool, inflate, streamingSize, progress,
                          keepLoops != 0 || bankSample, firstSample, 0, true);
}
