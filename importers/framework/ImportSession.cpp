#include "importers/framework/ImportSession.h"

#include <optional>

#include "engine/core/AudioScope.h"
#include "engine/core/SamplerEngine.h"
#include "importers/framework/GroupMatching.h"
#include "importers/framework/ImportHelpers.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "platform/text/ContentPath.h"
#include "platform/text/FormatString.h"
#include "platform/pxl/ProgressReport.h"
#include "settings/Preferences.h"
#include "settings/StreamingSettings.h"

namespace {

// The edit lock for the span of a scope, so that an exception cannot leave the audio suspended.
class SuspendScope
{
public:
    SuspendScope(SamplerEngine& engine, bool active) : m_engine(active ? &engine : nullptr)
    {
        if (m_engine != nullptr)
            SuspendAudio(m_engine);
    }
    ~SuspendScope()
    {
        if (m_engine != nullptr)
            ResumeAudio(m_engine);
    }
    SuspendScope(const SuspendScope&) = delete;
    SuspendScope& operator=(const SuspendScope&) = delete;

private:
    SamplerEngine* m_engine;
};

} // namespace

ImportSession::ImportSession(SamplerEngine& engine, int32_t slot, const char* groupNameFormat,
                             const char* emptyGroupName, int32_t sourceFormat)
    : m_engine(engine), m_slot(slot), m_groupNameFormat(groupNameFormat),
      m_emptyGroupName(emptyGroupName), m_sourceFormat(sourceFormat)
{
}

ImportSession::~ImportSession()
{
    // Neither finished nor aborted: no half-built instrument stays in the slot.
    if (m_instrument != nullptr)
        RemoveInstrument();
    m_progress.reset();
}

Instrument* ImportSession::ObtainInstrument(bool applyStdControllers)
{
    if (m_instrument != nullptr)
        return m_instrument;
    if (m_slot < 0 || m_slot >= Multi::kSlots)
        return nullptr;
    const bool occupied = m_engine.multi.GetInstrument(m_slot) != nullptr;
    SuspendScope suspend(m_engine, occupied);
    {
        // An occupied slot's instrument is cleared in place while it stays published: no audio
        // entry may be between reading the slot and using what the clear deletes.
        std::optional<EditGateHold> hold;
        if (occupied)
            hold.emplace(m_engine.renderGate);
        m_instrument = m_engine.multi.GetOrCreateInstrument(m_slot, m_engine.samplePool,
                                                            keepOldInstrumentSettings);
        if (m_instrument == nullptr)
            return nullptr;
        // Groups and zones change without the lock until Finish: the audio side skips the slot.
        m_instrument->playable.store(0, std::memory_order_release);
    }
    if (applyStdControllers)
        m_engine.ApplyStdControllers(m_slot);
    return m_instrument;
}

bool ImportSession::StreamsOnLoad() const
{
    return GetQbsActivateOnLoad(m_sourceFormat);
}

void ImportSession::OpenProgress()
{
    m_progress = MakeProgressReport(HeapString("loading..."), true, HeapString(""));
    m_batchStart = true;
}

Group* ImportSession::AddCandidate(bool stream)
{
    if (m_instrument == nullptr)
        return nullptr;
    Group* group = m_instrument->AddGroup(-1, m_engine.sampleRate, m_engine.tempo.load());
    if (group == nullptr)
        return nullptr;
    if (stream)
        group->grain.type = PlaybackMode::kStreaming;
    return group;
}

Group* ImportSession::NewCandidateGroup(bool stream)
{
    Group* group = AddCandidate(stream);
    if (group != nullptr)
        FormatString(group->name, m_groupNameFormat, m_instrument->IndexOfGroup(group) + 1);
    return group;
}

Group* ImportSession::NewCandidateGroup(bool stream, const char* textA, const char* textB)
{
    Group* group = AddCandidate(stream);
    if (group != nullptr)
        FormatString(group->name, m_groupNameFormat, m_instrument->IndexOfGroup(group) + 1, textA, textB);
    return group;
}

Group* ImportSession::UseOrComplete(Group* candidate, bool rebuildRouting)
{
    if (m_instrument == nullptr || candidate == nullptr)
        return nullptr;
    const int32_t found = FindMatchingGroup(*m_instrument, candidate);
    if (found >= 0) {
        // The candidate is the last group, so removing it keeps the found index.
        m_instrument->RemoveGroup(m_instrument->IndexOfGroup(candidate));
        return m_instrument->groups[found];
    }
    FinishImportedGroup(*candidate);
    if (rebuildRouting)
        candidate->RebuildModulationRouting();
    return candidate;
}

Zone* ImportSession::AddZone(Group* group)
{
    if (m_instrument == nullptr || group == nullptr)
        return nullptr;
    Zone* zone = m_instrument->AddZone(m_instrument->IndexOfGroup(group));
    if (zone != nullptr)
        InitImportedLoops(zone->loops);
    return zone;
}

ImportSession::SampleResult ImportSession::LoadSample(Zone* zone, const ContentPath& location,
                                                      const ContentPath& searchFolder, bool inflate,
                                                      int32_t poolBufferSize, int32_t memoryCap,
                                                      bool keepLoops, const char* prefix,
                                                      float base, float fraction)
{
    if (m_instrument == nullptr || zone == nullptr)
        return SampleResult::Dropped;
    const int loaded =
        LoadZoneSample(*zone, location, searchFolder, m_engine.samplePool, inflate, poolBufferSize,
                       m_progress.get(), keepLoops, m_batchStart, memoryCap, true);
    if (loaded != 0) {
        if (loaded != 4)
            ++m_instrument->skippedSamples;
        m_instrument->RemoveZone(m_instrument->IndexOfZone(zone));
        return loaded == 4 ? SampleResult::Stop : SampleResult::Dropped;
    }
    m_batchStart = false;
    if (m_progress != nullptr) {
        HeapString fileName;
        location.GetFileName().ToWindowsText(fileName);
        HeapString line;
        FormatString(line, "%s>", fileName.GetText() != nullptr ? fileName.GetText() : "");
        if (m_progress->Update(line.GetText(), base, fraction, true, prefix))
            return SampleResult::Stop;
    }
    return SampleResult::Loaded;
}

int32_t ImportSession::Finish(const HeapString& instrumentName)
{
    if (m_instrument == nullptr)
        return 10;
    m_instrument->name = instrumentName;
    if (m_instrument->groupCount == 0) {
        if (Group* group = m_instrument->AddGroup(-1, m_engine.sampleRate, m_engine.tempo.load()))
            group->name = HeapString(m_emptyGroupName);
    }
    m_instrument->MarkZonesChanged();
    // Last: from here on the audio side may play it.
    m_instrument->playable.store(1, std::memory_order_release);
    m_instrument = nullptr;
    m_progress.reset();
    return 0;
}

int32_t ImportSession::Abort()
{
    if (m_instrument != nullptr)
        RemoveInstrument();
    m_progress.reset();
    return 1;
}

void ImportSession::RemoveInstrument()
{
    m_instrument = nullptr;
    m_engine.EraseSlot(m_slot);
}
