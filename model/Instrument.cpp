#include "model/Instrument.h"

#include <cmath>
#include <new>

#include "model/Group.h"
#include "model/SampleProvider.h"
#include "model/Zone.h"

namespace {

constexpr int kFilterInsert = 5; // index of the filter insert in insertGain
constexpr int16_t kSendTargetCode[Instrument::kSends] = {27, 28, 30, 31, 29};

bool RangesTouch(int lowA, int highA, int lowB, int highB)
{
    return lowA <= highB + 1 && lowB <= highA + 1;
}

bool Overlap(int lowA, int highA, int lowB, int highB)
{
    return lowA <= highB && lowB <= highA;
}

} // namespace

Instrument::Instrument(SampleProvider* samplePool) : pool(samplePool)
{
    zones = new (std::nothrow) Zone*[kMaxZones]();
    groups = new (std::nothrow) Group*[kMaxGroups]();
    Init();
}

Instrument::~Instrument()
{
    if (IsValid())
        Clear(false);
    delete[] zones;
    delete[] groups;
}

InsertSettingsHead* Instrument::InsertHead(int index)
{
    InsertSettingsHead* heads[kInserts] = {&compressor, &inverter, &lofi, &shaper, &stereo, &fxFilter, &distortion};
    return heads[index];
}

const InsertSettingsHead* Instrument::InsertHead(int index) const
{
    return const_cast<Instrument*>(this)->InsertHead(index);
}

void Instrument::NoteSkippedSample(const ContentPath& file, bool found, const std::string& refusal)
{
    ++skippedSamples;
    for (SkippedSampleFile& known : skippedSampleFiles) {
        if (known.file.Equals(file, true) && known.found == found) {
            ++known.samples;
            if (known.refusal.empty())
                known.refusal = refusal;
            return;
        }
    }
    skippedSampleFiles.push_back({file, found, 1, refusal});
}

void Instrument::Init()
{
    name.Clear();
    skippedSamples = 0;
    skippedSampleFiles.clear();
    midiChannel = 0;
    transpose = 0;
    lowKey = 0;
    highKey = 127;
    lowVelocity = 0;
    highVelocity = 127;
    muteMode = 0;
    output = 0;
    masterVolume = 0.5f;
    masterPan = 0.5f;
    masterTune = 1.0f;
    songTempo = 0.0f;
    inputQuantizeMode = 0;
    inputQuantizeNoteValue = 1.0f;

    playable.store(0);
    busy.store(0);
    activity.store(0);
    changed = 0;
    roundRobinCounter = 0;
    tuneFactor = 1.0f;

    for (VoiceGroupSettings& v : voiceGroups)
        v.Reset();
    voiceGroups[0].name = HeapString("<instrument>");
    voiceGroups[0].maxNumVoices = 32;
    monitor = VoiceMonitor{};
    automation.Clear();

    delay = DelaySettings{};
    chorus = ChorusSettings{};
    flanger = FlangerSettings{};
    phaser = PhaserSettings{};
    reverb = ReverbSettings{};
    for (int i = 0; i < kSends; ++i) {
        sendSlots[i].Clear();
        sendMode[i] = 0;
        commonSendLevel[i] = 0.0f;
    }

    compressor = CompressorSettings{};
    inverter = InverterSettings{};
    lofi = LoFiSettings{};
    shaper = ShaperSettings{};
    stereo = StereoSettings{};
    distortion = DistortionSettings{};
    fxFilter = FilterInsertSettings{};
    for (int i = 0; i < kInserts; ++i) {
        insertSlots[i].Clear();
        insertGain[i] = LevelPair{};
    }
}

void Instrument::Clear(bool keep)
{
    const int8_t keptChannel = midiChannel;
    const int8_t keptOutput = output;
    const int16_t keptMuteMode = muteMode;
    const float keptVolume = masterVolume;
    const float keptPan = masterPan;
    const float keptTune = masterTune;

    playable.store(0);
    DeleteZonesAndGroups();
    automation.Clear();
    Init();

    if (keep) {
        midiChannel = keptChannel;
        output = keptOutput;
        muteMode = keptMuteMode;
        masterVolume = keptVolume;
        masterPan = keptPan;
        masterTune = keptTune;
    }
}

void Instrument::ReleaseZoneSample(Zone& zone)
{
    if (zone.sample != nullptr && pool != nullptr)
        pool->Release(zone.sample, true);
    zone.sample = nullptr;
    zone.playable = 0;
}

void Instrument::DeleteZonesAndGroups()
{
    if (!IsValid())
        return;
    for (int32_t i = 0; i < zoneCount; ++i) {
        ReleaseZoneSample(*zones[i]);
        delete zones[i];
        zones[i] = nullptr;
    }
    zoneCount = 0;
    for (int32_t i = 0; i < groupCount; ++i) {
        delete groups[i];
        groups[i] = nullptr;
    }
    groupCount = 0;
}

Group* Instrument::AddGroup(int32_t copyIndex, float rate, float tempo)
{
    if (!IsValid() || groupCount >= kMaxGroups)
        return nullptr;
    if (copyIndex != -1 && (copyIndex < 0 || copyIndex >= groupCount))
        return nullptr;
    Group* group = new (std::nothrow) Group;
    if (group == nullptr)
        return nullptr;
    if (copyIndex >= 0)
        group->CopySettingsFrom(*groups[copyIndex]);
    group->sampleRate = rate;
    group->tempo = tempo;
    groups[groupCount++] = group;
    return group;
}

bool Instrument::RemoveGroup(int32_t index)
{
    if (!IsValid() || index < 0 || index >= groupCount)
        return false;
    Group* group = groups[index];
    // The group's zones go with it, so that no zone points at a deleted group.
    for (int32_t z = zoneCount - 1; z >= 0; --z)
        if (zones[z]->group == group)
            RemoveZone(z);
    delete group;
    for (int32_t i = index; i + 1 < groupCount; ++i)
        groups[i] = groups[i + 1];
    groups[--groupCount] = nullptr;
    for (int32_t z = 0; z < zoneCount; ++z)
        if (zones[z]->groupIndex > index)
            --zones[z]->groupIndex;
    // The later groups' automation objects follow their group down one place.
    for (int32_t g = index; g < groupCount; ++g) {
        AutomationList& list = groups[g]->automation;
        for (int32_t i = 0; i < list.count; ++i)
            if (list.objects[i] != nullptr && list.objects[i]->groupIdx > index)
                --list.objects[i]->groupIdx;
    }
    return true;
}

Zone* Instrument::AddZone(int32_t groupIndex)
{
    if (!IsValid() || zoneCount >= kMaxZones)
        return nullptr;
    Group* group = nullptr;
    if (groupIndex >= 0 && groupIndex < groupCount)
        group = groups[groupIndex];
    else if (groupCount != 0)
        return nullptr;
    // With no group at all the zone waits unbound: the loader gives such an
    // instrument a default group and binds every zone to it.
    Zone* zone = new (std::nothrow) Zone;
    if (zone == nullptr)
        return nullptr;
    zone->group = group;
    zone->groupIndex = groupIndex;
    if (group != nullptr)
        ++group->zoneCount;
    zones[zoneCount++] = zone;
    return zone;
}

bool Instrument::RemoveZone(int32_t index)
{
    if (!IsValid() || index < 0 || index >= zoneCount)
        return false;
    Zone* zone = zones[index];
    ReleaseZoneSample(*zone);
    if (zone->group != nullptr && zone->group->zoneCount > 0)
        --zone->group->zoneCount;
    delete zone;
    for (int32_t i = index; i + 1 < zoneCount; ++i)
        zones[i] = zones[i + 1];
    zones[--zoneCount] = nullptr;

    // Zone indices kept elsewhere follow the compaction; one that named the
    // removed zone names none.
    for (int32_t g = 0; g < groupCount; ++g) {
        for (StartCriteria& c : groups[g]->startCriteria) {
            if (c.mode != StartCriteria::kSliceTrigger)
                continue;
            if (c.sliceZoneIdx == index) {
                c.sliceZoneIdx = -1;
                c.sliceZoneSliceIdx = -1;
            } else if (c.sliceZoneIdx > index) {
                --c.sliceZoneIdx;
            }
        }
    }
    for (int32_t z = 0; z < zoneCount; ++z) {
        int32_t& source = zones[z]->sourceZoneIdx;
        if (source == index)
            source = -1;
        else if (source > index)
            --source;
    }
    return true;
}

int32_t Instrument::IndexOfGroup(const Group* group) const
{
    if (group == nullptr || !IsValid())
        return -1;
    for (int32_t i = 0; i < groupCount; ++i)
        if (groups[i] == group)
            return i;
    return -1;
}

int32_t Instrument::IndexOfZone(const Zone* zone) const
{
    if (zone == nullptr || !IsValid())
        return -1;
    for (int32_t i = 0; i < zoneCount; ++i)
        if (zones[i] == zone)
            return i;
    return -1;
}

void Instrument::ResetGroups(float rate, float tempo)
{
    if (!IsValid())
        return;
    for (int32_t i = 0; i < groupCount; ++i) {
        delete groups[i];
        groups[i] = nullptr;
    }
    groupCount = 0;
    Group* group = AddGroup(-1, rate, tempo);
    for (int32_t z = 0; z < zoneCount; ++z) {
        zones[z]->group = group;
        zones[z]->groupIndex = group != nullptr ? 0 : -1;
    }
    if (group != nullptr)
        group->zoneCount = zoneCount;
}

void Instrument::MarkZonesChanged()
{
    for (int32_t z = 0; z < zoneCount; ++z)
        zones[z]->changed = 1;
    changed = 1;
}

bool Instrument::HasActiveModulation(int32_t flag) const
{
    for (int32_t g = 0; g < groupCount; ++g)
        if (groups[g]->HasActiveModulation())
            return true;
    if (flag == 1) {
        // Tempo-synced send effects depend on the tempo too.
        if ((delay.present && delay.noteValue_time.enabled) || (chorus.present && chorus.noteValue_speed.enabled) ||
            (flanger.present && flanger.noteValue_speed.enabled) ||
            (phaser.present && phaser.noteValue_speed.enabled))
            return true;
    }
    return false;
}

// An insert takes part in the chain only with a processor in its holder: a record alone (read
// from a patch, or left by a failed creation) processes nothing, so it must not take over the
// master levels either.
bool Instrument::InsertPlays(int index) const
{
    // The audio thread asks too (voice levels): the processor counts once published.
    if (!InsertHead(index)->IsActive() || insertSlots[index].Published<void>() == nullptr)
        return false;
    return index != kFilterInsert || fxFilter.filter.type != FilterType::kNone;
}

bool Instrument::HasActiveInserts() const
{
    for (int i = 0; i < kInserts; ++i)
        if (InsertPlays(i))
            return true;
    return false;
}

void Instrument::ResetInsertLevels(float left, float right)
{
    if (!HasActiveInserts())
        return;
    for (LevelPair& gain : insertGain)
        gain = LevelPair{};
    // The last effect of the chain takes the levels; among equal orders the
    // first of compressor, inverter, shaper, lo-fi, stereo, distortion, filter.
    static constexpr int kTieOrder[kInserts] = {0, 1, 3, 2, 4, 6, kFilterInsert};
    int best = -1;
    int32_t bestOrder = 0;
    for (int index : kTieOrder) {
        if (!InsertPlays(index))
            continue;
        const InsertSettingsHead* head = InsertHead(index);
        if (head->executionOrder > bestOrder) {
            bestOrder = head->executionOrder;
            best = index;
        }
    }
    if (best >= 0)
        insertGain[best] = LevelPair{left, right};
}

void Instrument::UpdateGroupFxFlags()
{
    const bool present[kSends] = {delay.present != 0, chorus.present != 0, flanger.present != 0,
                                  phaser.present != 0, reverb.present != 0};
    for (int i = 0; i < kSends; ++i) {
        // The audio thread reads the modes and levels meanwhile (SendModeOf, CommonSendLevelOf).
        auto storeMode = [this, i](int16_t mode) {
            std::atomic_ref<int16_t>(sendMode[i]).store(mode, std::memory_order_relaxed);
        };
        // Also on the audio thread (the effect refresh): a processor counts once published.
        if (sendSlots[i].Published<void>() == nullptr || !present[i]) {
            storeMode(0);
            continue;
        }
        auto level = [i](const Group& g) {
            const float levels[kSends] = {g.sendLevels.delay, g.sendLevels.chorus, g.sendLevels.flanger,
                                          g.sendLevels.phaser, g.sendLevels.reverb};
            return levels[i];
        };
        bool perGroup = false;
        if (groupCount >= 2) {
            if (output == -1)
                perGroup = true;
            for (int32_t g = 1; g < groupCount && !perGroup; ++g)
                if (std::fabs(level(*groups[g]) - level(*groups[0])) > 1e-9f)
                    perGroup = true;
        }
        for (int32_t g = 0; g < groupCount && !perGroup; ++g)
            if (groups[g]->sendTargetUses[kSendTargetCode[i] - ModTarget::kSendLevelDelay] > 0)
                perGroup = true;
        if (perGroup) {
            storeMode(2);
        } else {
            if (groupCount > 0)
                std::atomic_ref<float>(commonSendLevel[i]).store(level(*groups[0]), std::memory_order_relaxed);
            storeMode(1);
        }
    }
}

void Instrument::RemoveBypassedInserts()
{
    for (int i = 0; i < kInserts; ++i) {
        InsertSettingsHead* head = InsertHead(i);
        if (head->executionOrder <= 0 || head->bypass == 0)
            continue;
        const int32_t order = head->executionOrder;
        for (int k = 0; k < kInserts; ++k) {
            int32_t& o = InsertHead(k)->executionOrder;
            if (o == order)
                o = 0;
            else if (o > order)
                --o;
        }
    }
    fxFilter.filter.executionOrder = fxFilter.executionOrder;
}

void Instrument::CompactInsertOrder()
{
    if (fxFilter.executionOrder > 0) {
        bool clash = false;
        int32_t highest = 0;
        for (int i = 0; i < kInserts; ++i) {
            const int32_t o = InsertHead(i)->executionOrder;
            if (o > highest && o <= kInserts)
                highest = o;
            if (i != kFilterInsert && o == fxFilter.executionOrder)
                clash = true;
        }
        if (clash) {
            fxFilter.executionOrder = highest;
            fxFilter.filter.executionOrder = highest;
        }
    }
    // Patches of version 0.50 and older numbered their chain in a fixed
    // sequence; newer elements carry their own order.
    InsertSettingsHead* sequence[] = {&lofi, &distortion, &compressor, &inverter, &shaper, &stereo, &fxFilter};
    int32_t next = 1;
    for (InsertSettingsHead* head : sequence) {
        if (head->executionOrder <= 0 || head->version > 0x50)
            continue;
        head->executionOrder = next++;
        if (head == &fxFilter)
            fxFilter.filter.executionOrder = fxFilter.executionOrder;
    }
}

int32_t Instrument::FitZoneRanges(int32_t zoneIndex, bool velocity, bool both)
{
    if (!IsValid() || zoneIndex < 0 || zoneIndex >= zoneCount)
        return 0;
    Zone& z = *zones[zoneIndex];
    auto low = [velocity](Zone& zone) -> uint8_t& { return velocity ? zone.lowVelocity : zone.lowKey; };
    auto high = [velocity](Zone& zone) -> uint8_t& { return velocity ? zone.highVelocity : zone.highKey; };
    auto lowFade = [velocity](Zone& zone) -> uint8_t& { return velocity ? zone.fadeLowVelo : zone.fadeLowKey; };
    auto highFade = [velocity](Zone& zone) -> uint8_t& { return velocity ? zone.fadeHighVelo : zone.fadeHighKey; };

    int contributors = 0;
    int lowWidth = -1;
    int highWidth = -1;
    for (int32_t i = 0; i < zoneCount; ++i) {
        if (i == zoneIndex)
            continue;
        Zone& o = *zones[i];
        if (!Overlap(o.lowKey, o.highKey, z.lowKey, z.highKey) ||
            !Overlap(o.lowVelocity, o.highVelocity, z.lowVelocity, z.highVelocity))
            continue;
        const int zl = low(z), zh = high(z), ol = low(o), oh = high(o);
        bool contributes = false;
        // O covers Z's low end but ends inside Z: the overlap fades in.
        if (ol <= zl && zl <= oh && oh < zh) {
            const int w = oh - zl + 1;
            if (w > lowWidth)
                lowWidth = w;
            if (both)
                highFade(o) = static_cast<uint8_t>(w);
            contributes = true;
        }
        // O covers Z's high end but starts inside Z: the overlap fades out.
        if (ol <= zh && zh <= oh && ol > zl) {
            const int w = zh - ol + 1;
            if (w > highWidth)
                highWidth = w;
            if (both)
                lowFade(o) = static_cast<uint8_t>(w);
            contributes = true;
        }
        if (contributes)
            ++contributors;
    }
    if (lowWidth >= 0)
        lowFade(z) = static_cast<uint8_t>(lowWidth);
    if (highWidth >= 0)
        highFade(z) = static_cast<uint8_t>(highWidth);
    return contributors;
}

Zone* Instrument::ResolveZoneOverlaps(Zone* zone, bool narrow)
{
    if (zone == nullptr || !IsValid())
        return nullptr;
    const Zone& z = *zone;
    for (int32_t i = 0; i < zoneCount; ++i) {
        Zone& o = *zones[i];
        if (&o == zone)
            continue;
        if (!LoopTablesEqual(z.loops, o.loops) || o.sample != z.sample || o.group != z.group ||
            std::fabs(o.zoneVolume - z.zoneVolume) > 1e-6f || std::fabs(o.zonePan - z.zonePan) > 1e-6f ||
            std::fabs(o.zoneTune - z.zoneTune) > 1e-6f || o.rootKey != z.rootKey)
            continue;
        const bool sameKeys = o.lowKey == z.lowKey && o.highKey == z.highKey;
        const bool sameVelocities = o.lowVelocity == z.lowVelocity && o.highVelocity == z.highVelocity;
        const bool velocitiesTouch = RangesTouch(o.lowVelocity, o.highVelocity, z.lowVelocity, z.highVelocity);
        const bool keysTouch = RangesTouch(o.lowKey, o.highKey, z.lowKey, z.highKey);
        auto inside = [](const Zone& a, const Zone& b) {
            return a.lowKey >= b.lowKey && a.highKey <= b.highKey && a.lowVelocity >= b.lowVelocity &&
                   a.highVelocity <= b.highVelocity;
        };
        if (!((sameKeys && velocitiesTouch) || (sameVelocities && keysTouch) || inside(z, o) || inside(o, z)))
            continue;
        if (narrow) {
            o.lowKey = o.lowKey < z.lowKey ? o.lowKey : z.lowKey;
            o.highKey = o.highKey > z.highKey ? o.highKey : z.highKey;
            o.lowVelocity = o.lowVelocity < z.lowVelocity ? o.lowVelocity : z.lowVelocity;
            o.highVelocity = o.highVelocity > z.highVelocity ? o.highVelocity : z.highVelocity;
        }
        return &o;
    }
    return nullptr;
}
