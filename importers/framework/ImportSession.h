#pragma once

// The sequence every importer of one instrument follows: obtain the slot's instrument, open the
// progress dialog, make a candidate group per zone and merge it with an equal group or complete
// it, add the zone and load its sample, then finish (0) or abort with the slot emptied (1).
// Importers differ in what they read and which settings they write; their variations are the
// flags of these calls.

#include <cstdint>
#include <memory>

#include "platform/text/HeapString.h"

class ContentPath;
class Group;
class Instrument;
class ProgressReport;
class SamplerEngine;
class Zone;

class ImportSession
{
public:
    enum class SampleResult
    {
        Loaded,  // the zone holds its sample
        Dropped, // the sample did not load: the zone is gone, the import goes on
        Stop,    // the user stopped loading or cancelled: take Abort
    };

    // groupNameFormat holds one "%d" for the group's 1-based position ("EXS imported #%d");
    // emptyGroupName names the one group of an instrument that ends without groups.
    // sourceFormat is the format number of the streaming-on-load preference.
    ImportSession(SamplerEngine& engine, int32_t slot, const char* groupNameFormat,
                  const char* emptyGroupName, int32_t sourceFormat);
    // Closes the progress dialog. An instrument obtained but neither finished nor aborted (an
    // error return, an exception) is removed as Abort removes it.
    ~ImportSession();
    ImportSession(const ImportSession&) = delete;
    ImportSession& operator=(const ImportSession&) = delete;

    // The slot's instrument: a new one, or the slot's own cleared in place (under the edit lock
    // when the slot was occupied). It stays unplayable until Finish. Null (the importer answers
    // 10) for a slot outside 0..31, which is refused before the slot table is read, or when no
    // instrument can be made.
    Instrument* ObtainInstrument(bool applyStdControllers);
    // Whether the format's groups should stream, by the streaming-on-load preference.
    bool StreamsOnLoad() const;

    // The progress dialog ("loading...", Cancel enabled); arms the batch start of sample loading.
    void OpenProgress();

    // A default group at the end of the group table, streaming when asked, named with the
    // group-name format and its position. Null when the instrument holds no more groups.
    Group* NewCandidateGroup(bool stream);
    // The same with a group-name format that takes two texts after the position
    // ("Giga #%d %s%s"): the texts are known when the group is made.
    Group* NewCandidateGroup(bool stream, const char* textA, const char* textB);
    // The candidate after its format-specific settings were written: an equal earlier group
    // takes its place (the candidate is deleted), else the candidate is completed
    // (FinishImportedGroup, then the routing rebuild unless rebuildRouting is false).
    Group* UseOrComplete(Group* candidate, bool rebuildRouting = true);
    // A zone of the group with a reset loop table; null when the instrument holds no more zones.
    Zone* AddZone(Group* group);
    // Loads the zone's sample through the engine's pool. A sample that does not load removes
    // the zone (Dropped), or, when the user chose to stop in a prompt, Stop. A loaded sample
    // ends the batch start and updates the progress line (prefix, then the file name and ">";
    // the bar at base and fraction, a negative one left as it is); a confirmed cancel there is
    // Stop as well.
    SampleResult LoadSample(Zone* zone, const ContentPath& location, const ContentPath& searchFolder,
                            bool inflate, int32_t poolBufferSize, int32_t memoryCap, bool keepLoops,
                            const char* prefix, float base, float fraction);

    // Normal end: names the instrument, gives an instrument without groups its one named group,
    // marks the zones changed and makes the instrument playable. 0 (10 when no instrument was
    // obtained).
    int32_t Finish(const HeapString& instrumentName);
    // Abort end: the obtained instrument's slot is emptied under the edit lock. 1.
    int32_t Abort();

    Instrument* GetInstrument() const { return m_instrument; }
    ProgressReport* Progress() const { return m_progress.get(); }
    int32_t Slot() const { return m_slot; }

private:
    void RemoveInstrument();
    Group* AddCandidate(bool stream);

    SamplerEngine& m_engine;
    int32_t m_slot;
    const char* m_groupNameFormat;
    const char* m_emptyGroupName;
    int32_t m_sourceFormat;
    Instrument* m_instrument = nullptr;
    std::unique_ptr<ProgressReport> m_progress;
    bool m_batchStart = false;
};
