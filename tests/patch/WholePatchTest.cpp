// A multi whose two instruments hold every module element kind, through our own writer and
// reader: saved as a state chunk and as patch files, loaded back, compared field by field with
// the multi built, and saved again.
//
// With NOTARA_PATCH_CHECK_DIR set, the patches are also left in that folder (X.vpi beside the
// second save X.again.vpi) for the outside checks of tests/tools/PatchChecks.cmake.

#include <zlib.h>

#include <cstdlib>
#include <sstream>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/SamplerEngine.h"
#include "model/Model.h"
#include "params/AutomationObjects.h"
#include "params/ParamCatalogue.h"
#include "platform/text/ContentPath.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/common/TempDir.h"
#include "tests/model/FakeSampleProvider.h"
#include "tests/patch/EveryModulatorKind.h"
#include "tests/patch/PatchModelComparer.h"

namespace {

using notara::test::FakeSampleProvider;

struct Engine
{
    Engine()
    {
        pool.fromDisk = false;
        engine.samplePool = &pool;
    }
    FakeSampleProvider pool;
    SamplerEngine engine;
};

ContentPath HostPath(const std::string& path)
{
    ContentPath result;
    result.SetFromText(HeapString(path.c_str()), kSlashSyntax);
    return result;
}

// Sixteen modulator slots of every kind and sub-type, each with a target.
void FillModulators(Group& group)
{
    int i = 0;
    for (const notara::test::ModulatorKindCase& k : notara::test::kEveryModulatorKind) {
        ModSlot& slot = group.modulators[i];
        notara::test::SetKind(slot, k);
        slot.targets[0] = ModAssignment{i % 2 == 0 ? ModTarget::kVolume : ModTarget::kPitch, -1, 0.25f + 0.01f * i, -1};
        slot.frequency = 2.0f + static_cast<float>(i);
        ++i;
    }
}

// 32 routing entries over the eight sources, all with tables.
void FillRoutings(Group& group)
{
    for (int j = 0; j < Group::kRoutings; ++j) {
        RoutingEntry& entry = group.routings[j];
        entry.active = 1;
        entry.source = static_cast<uint8_t>(1 + j % 8);
        entry.ccNumber = static_cast<uint8_t>(j);
        entry.ccIndex = entry.source == RoutingSource::kMidiCC ? 2 : 255;
        entry.delay = 0.5f * static_cast<float>(j);
        entry.targets[0] = ModAssignment{j % 3 == 0 ? int16_t{2} : ModTarget::kVolume, -1, 0.5f, -1};
        entry.hasTable = 1;
        entry.tableBuilt = 1;
        for (int i = 0; i < RoutingEntry::kTableSize; ++i)
            entry.table[i] = static_cast<float>((i * (j + 3)) % 128) / 128.0f;
        // Every point given: interpolated points would be rewritten by the reader's line.
        for (uint32_t& word : entry.tableMask)
            word = 0xFFFFFFFFu;
        entry.version = 0x80;
    }
}

void FillInserts(InsertSettingsHead* const* inserts, int count, int firstOrder)
{
    for (int k = 0; k < count; ++k) {
        inserts[k]->executionOrder = firstOrder + k;
        inserts[k]->outLevel = 0.5f + 0.0625f * static_cast<float>(k);
    }
}

// Values off their initial ones in every field a save carries, so that a field lost or
// misplaced on the way shows in the model comparison. `n` makes groups differ.
void Distinguish(Group& group, int n)
{
    const float f = 0.001f * static_cast<float>(n + 1);
    group.volume = 0.3f + f;
    group.pan = 0.25f;
    group.tune = 1.5f;
    group.midiChannel = 3;
    group.output = 2;
    group.voiceGroup = 5;
    group.keyTracking = 0;
    group.reverse = 1;
    group.rlsTrigCounter = 120;
    group.snapStartToSlice = 1;
    group.m_iRow = n;
    group.m_iCol = 2;
    group.sendLevels = SendLevels{0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    group.playPosOffset.offset = -0.25f - f;
    group.playPosOffset.noteValue_offset.enabled = 1;
    group.playPosOffset.noteValue_offset.noteValue = 0.5f;
    group.loopOffset.offsetLoopStart = 0.125f;
    group.loopOffset.offsetLoopLength = -0.5f;
    group.loopOffset.snapToZero = 1;
    group.grain.speed = 0.75f + f;
    group.grain.retrigger = 0;
    group.grain.smooth = 0.5f;
    group.grain.formantShift = 1.25f;
    group.grain.dcFilter = 1;
    group.grain.grainLength = 12.5f;
    group.grain.hiQuality = 0;
    group.grain.sliceAttack = 4.5f;
    group.grain.sliceRelease = 20.0f;
    group.grain.sliceAutoPlay = 0;
    group.grain.transientCopy = 1;
    group.grain.transientSize = 4096;
    group.grain.analysisGrainSize = 512;
    FilterSettings& filter = group.filter;
    filter.bypass = 1;
    filter.cutoff = 0.6f + f;
    filter.resonance = 0.3f;
    float value = 0.05f;
    for (float* field : {&filter.shiftB, &filter.shiftC, &filter.resB, &filter.resC, &filter.typeA, &filter.typeB,
                         &filter.typeC, &filter.bypA, &filter.bypB, &filter.bypC, &filter.gain, &filter.freq_1,
                         &filter.bandWidth_1, &filter.gain_1, &filter.freq_2, &filter.bandWidth_2, &filter.gain_2,
                         &filter.freq_3, &filter.bandWidth_3, &filter.gain_3}) {
        *field = value;
        value += 0.0625f;
    }
    group.compressor.threshold = 0.5f;
    group.compressor.ratio = 0.75f;
    group.compressor.stereoLink = 0;
    group.compressor.model = 1;
    group.compressor.bypass = 1;
    group.lofi.bits = 8.0f;
    group.lofi.noiseColor = 0.25f;
    group.shaper.shape = 0.625f;
    group.stereo.spread = -0.375f;
    group.distortion.drive = 0.875f;
    group.distortion.type = 1;
    for (int c = 0; c < StartCriteria::kPerGroup; ++c) {
        StartCriteria& criteria = group.startCriteria[c];
        criteria.key_min = 36 + c;
        criteria.key_max = 48 + c;
        criteria.controller = 64 + c;
        criteria.cc_min = 10;
        criteria.cc_max = 100;
        criteria.cycleClass = 2;
        criteria.sliceZoneIdx = 0;
        criteria.sliceZoneSliceIdx = c;
        criteria.sequencerOnly = 1;
    }
    for (int i = 0; i < Group::kModulators; ++i) {
        ModSlot& slot = group.modulators[i];
        slot.pulseWidth = 0.25f;
        slot.retrigger = 0;
        slot.bypass = i == 3 ? 1 : 0;
        slot.noteValue_frequency.enabled = i % 2;
        slot.noteValue_frequency.noteValue = 0.25f;
        // A second assignment to the intensity of one of the LFOs, with a slot index. (A load
        // prunes assignments the group does not offer, such as the intensity of an empty slot.)
        slot.targets[1] = ModAssignment{ModTarget::kIntensity, static_cast<int16_t>(5 - i % 6), -0.5f, 7};
        slot.targetCount = 2;
        slot.LFO.delay = 100.0f + static_cast<float>(i);
        slot.LFO.noteValue_delay.enabled = 1;
        slot.LFO.noteValue_delay.noteValue = 2.0f;
        slot.LFO.levelSine = 0.125f;
        slot.LFO.levelRectangle = 0.25f;
        slot.LFO.levelTriangle = -0.125f;
        slot.LFO.levelSawtooth = 0.375f;
        slot.LFO.levelRandom = 0.5f;
        EnvelopeSettings& env = slot.Envelope;
        env.sustain = 0.5f;
        env.attack = 10.0f;
        env.hold = 5.0f;
        env.decay = 300.0f;
        env.release = 400.0f;
        env.atkCurving = 0.25f;
        env.noteOffLessMode = 1;
        env.notevalue_release.enabled = 1;
        env.notevalue_release.noteValue = 0.5f;
        env.releaseEnd = 5;
        env.loopStart = 1;
        env.loopEnd = 3;
        for (int p = 0; p < EnvelopeSettings::kPoints; ++p) {
            env.time[p] = 10.0f * static_cast<float>(p + 1);
            env.level[p] = 1.0f / static_cast<float>(p + 2);
            env.slope[p] = 0.5f;
        }
        env.notevalue_grid.enabled = 1;
        env.notevalue_grid.noteValue = 0.125f;
        env.breakLevel = 0.5f;
        env.decay1 = 111.0f;
        env.decay2 = 222.0f;
        env.notevalue_decay2.enabled = 1;
        env.notevalue_decay2.noteValue = 1.0f;
        slot.Arpegg.numSteps = 12;
        slot.Arpegg.singleTrigger = 1;
        for (int s = 0; s < ArpeggSettings::kSteps; ++s)
            slot.Arpegg.steps[s] = static_cast<float>(s % 5) * 0.25f - 0.5f;
        slot.EnvFollow.attack = 12.0f;
        slot.EnvFollow.decay = 345.0f;
        slot.EnvFollow.gain = 2.0f;
        slot.EnvFollow.adaptionSpeed = 0.5f;
        slot.Glide.coef = 99.0f;
        slot.Glide.notevalue_coef.enabled = 1;
        slot.Glide.notevalue_coef.noteValue = 0.25f;
    }
}

void DistinguishInstrument(Instrument& instrument, int n)
{
    instrument.transpose = static_cast<int8_t>(-3 - n);
    instrument.lowKey = 12;
    instrument.highKey = 100;
    instrument.lowVelocity = 5;
    instrument.highVelocity = 120;
    instrument.muteMode = 2;
    instrument.output = 3;
    instrument.masterVolume = 0.7f;
    instrument.masterPan = 0.4f;
    instrument.masterTune = 1.125f;
    instrument.inputQuantizeMode = 1;
    instrument.inputQuantizeNoteValue = 0.25f;
    instrument.voiceGroups[0].maxNumVoices = 32;
    instrument.voiceGroups[5].name = "five";
    instrument.voiceGroups[5].maxNumVoices = 4;
    instrument.voiceGroups[5].mode = 3;
    instrument.voiceGroups[5].exclusionGroup = 2;
    instrument.delay.bypass = 1;
    instrument.delay.time = 250.0f;
    instrument.delay.feedback = 0.6f;
    instrument.delay.damping = 0.1f;
    instrument.delay.panning = 0.7f;
    instrument.delay.returnLevel = 0.9f;
    instrument.chorus.depth = 0.3f;
    instrument.chorus.phase = 0.2f;
    instrument.flanger.color = 2.5f;
    instrument.flanger.feedback = 0.1f;
    instrument.phaser.depth = 0.9f;
    instrument.phaser.feedback = 0.75f;
    instrument.reverb.preDelay = 40.0f;
    instrument.reverb.roomsize = 0.5f;
    instrument.reverb.color = 0.25f;
    instrument.reverb.stereo = 0.6f;
    instrument.reverb.filter = 0.125f;
    instrument.compressor.attack = 20.0f;
    instrument.compressor.release = 500.0f;
    instrument.lofi.downSample = 0.5f;
    instrument.lofi.noiseLevel = 0.125f;
    instrument.distortion.damping = 0.5f;
    instrument.stereo.spread = 0.5f;
    instrument.fxFilter.bypass = 1;
    instrument.fxFilter.filter.cutoff = 0.2f;
    instrument.fxFilter.filter.resonance = 0.7f;
    instrument.fxFilter.filter.freq_2 = 2000.0f;
    instrument.fxFilter.filter.gain_3 = 0.5f;
}

void DistinguishZone(Zone& zone, int n)
{
    zone.lowKey = static_cast<uint8_t>(10 + n);
    zone.highKey = static_cast<uint8_t>(90 + n);
    zone.rootKey = static_cast<uint8_t>(60 + n);
    zone.lowVelocity = 2;
    zone.highVelocity = 126;
    zone.fadeLowKey = 3;
    zone.fadeHighVelo = 4;
    zone.zoneVolume = 0.8f;
    zone.zonePan = 0.3f;
    zone.zoneTune = 0.9f;
    LoopRecord& loop = zone.loops[1];
    loop.mode = 4;
    loop.start = 100;
    loop.length = 600; // inside the fake sample's 1000 frames, which a load fits loops into
    loop.count = 3;
    loop.alternating = 1;
    loop.tuning = 1.01f;
    loop.crossfade = 64;
}

// Assignments of every class: each keyed id at the group level in one of the nine groups, and
// at the instrument level where its class acts there; both source types, soft takeover on and
// off, odd delays and module indices.
void FillAutomation(Engine& t, Instrument& instrument, int32_t slot)
{
    static const float kDelays[] = {0.1f, 1e-3f, 12.5f, 0.0f};
    int n = 0;
    for (int32_t id = 2; id <= 158; ++id) {
        if (ParamKeyOfId(id) == nullptr)
            continue;
        const AutClass c = AutClassOf(id);
        const int32_t limit = AutClassModuleLimit(c);
        const int32_t module = limit > 0 ? (id + slot) % limit : 0;
        for (const bool atGroup : {true, false}) {
            if (!atGroup && AutClassNeedsGroup(c))
                continue;
            const int32_t group = atGroup ? (id + slot) % instrument.groupCount : -1;
            AutomationList& list = atGroup ? instrument.groups[group]->automation : instrument.automation;
            const int32_t type = n % 3 == 0 ? AutObj::kTypeHostAutomation : AutObj::kTypeMidiController;
            AutObj* object = list.Add(&t.engine, id, type, slot, group, module);
            ASSERT_NE(object, nullptr) << id;
            object->SetDelayMs(kDelays[n % 4]);
            object->midiCC = (n * 7) % 128;
            object->softTakeOver = uint8_t(n % 2);
            ++n;
        }
    }
    // A standard controller is never saved.
    AutObj* standard = instrument.automation.Add(&t.engine, 117, AutObj::kTypeMidiController, slot, -1, 9);
    ASSERT_NE(standard, nullptr);
    standard->isStdCC = 1;
}

void BuildMulti(Engine& t)
{
    for (int slot = 0; slot < 2; ++slot) {
        Instrument* instrument = t.engine.multi.GetOrCreateInstrument(slot, &t.pool, true);
        instrument->name = slot == 0 ? "Everything" : "Everything else";
        // A patch file load gives the slot's MIDI channel to the instrument.
        instrument->midiChannel = static_cast<int8_t>(slot + 1);
        instrument->delay.present = 1;
        instrument->delay.noteValue_time.enabled = 1;
        instrument->delay.noteValue_time.noteValue = 0.25f;
        instrument->chorus.present = 1;
        instrument->chorus.noteValue_speed.enabled = 1;
        instrument->chorus.noteValue_speed.noteValue = 0.5f;
        instrument->flanger.present = 1;
        instrument->flanger.noteValue_speed.enabled = 1;
        instrument->flanger.noteValue_speed.noteValue = 2.0f;
        instrument->phaser.present = 1;
        instrument->phaser.noteValue_speed.enabled = 1;
        instrument->phaser.noteValue_speed.noteValue = 4.0f;
        instrument->reverb.present = 1;
        InsertSettingsHead* inserts[] = {&instrument->compressor, &instrument->inverter, &instrument->lofi,
                                         &instrument->shaper,     &instrument->stereo,   &instrument->fxFilter,
                                         &instrument->distortion};
        DistinguishInstrument(*instrument, slot);
        FillInserts(inserts, 7, 1);
        instrument->inverter.phase = 1;
        instrument->fxFilter.filter.type = slot == 0 ? 3 : 18;
        instrument->distortion.type = 1;
        instrument->compressor.model = 1;
        // ... and an absent send in the second instrument, its settings off their initial values.
        if (slot == 1)
            instrument->phaser.present = 0;

        // Instrument 0 has the filter types 1..9, instrument 1 the types 10..18.
        for (int g = 0; g < 9; ++g) {
            Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
            group->filter.type = slot * 9 + g + 1;
            static const int32_t kGrainTypes[] = {PlaybackMode::kSampler, PlaybackMode::kPitchGrain,
                                                  PlaybackMode::kTempoGrain, PlaybackMode::kSliceGrain,
                                                  PlaybackMode::kTempoGrain2};
            group->grain.type = kGrainTypes[g % 5];
            InsertSettingsHead* groupInserts[] = {&group->compressor, &group->inverter, &group->lofi,
                                                  &group->shaper,     &group->stereo,   &group->distortion};
            FillInserts(groupInserts, 6, 2);
            group->inverter.panorama = 1;
            // Absent modules keep settings that a save drops: a shaper out of the chain here.
            if (slot == 1)
                group->shaper.executionOrder = 0;
            Distinguish(*group, slot * 9 + g);
            FillModulators(*group);
            FillRoutings(*group);
            for (int c = 0; c < StartCriteria::kPerGroup; ++c) {
                group->startCriteria[c].mode = 1 + (g + c) % 5;
                group->startCriteria[c].nextCriteria = c % 3;
            }
            Zone* zone = instrument->AddZone(g);
            DistinguishZone(*zone, g);
            bool loaded = false;
            // Absolute, so that a patch file load does not resolve it against its own folder.
            zone->sample =
                t.pool.Acquire(HostPath("/Samples/s" + std::to_string(slot) + "_" + std::to_string(g) + ".wav"),
                               false, 0, 0, &loaded, true);
        }
        FillAutomation(t, *instrument, slot);
    }
}

std::string Chunk(SamplerEngine& engine, int32_t slot)
{
    uint8_t* bytes = nullptr;
    const int32_t size = engine.SaveStateChunk(slot, &bytes);
    return size > 0 && bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size))
                                        : std::string();
}

// The text of a patch: inflated from byte 36.
std::string Text(const std::string& patch)
{
    if (patch.size() <= 36)
        return {};
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(patch.data() + 36));
    stream.avail_in = static_cast<uInt>(patch.size() - 36);
    std::string text;
    char buffer[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return text;
}

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream sa(a);
    std::istringstream sb(b);
    std::string la;
    std::string lb;
    for (int line = 1;; ++line) {
        const bool ga = static_cast<bool>(std::getline(sa, la));
        const bool gb = static_cast<bool>(std::getline(sb, lb));
        if (!ga && !gb)
            return {};
        if (ga != gb || la != lb)
            return "line " + std::to_string(line) + ":\n  " + (ga ? la : "(end)") + "\n  " + (gb ? lb : "(end)");
    }
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class WholePatchTest : public ::testing::Test
{
protected:
    notara::test::PrivateHeapScope heap;
    notara::test::ScriptedPresenter boxes;
    notara::test::TempDir temp;
};

TEST_F(WholePatchTest, OurOwnOutputIsAFixedPoint)
{
    const char* checkDir = std::getenv("NOTARA_PATCH_CHECK_DIR");
    const std::string folder = checkDir != nullptr && *checkDir != '\0' ? checkDir : temp.Path().string();

    Engine source;
    BuildMulti(source);
    const std::string multi = Chunk(source.engine, -1);
    ASSERT_GT(multi.size(), 36u);

    // Through the state chunk: the multi is read back and saved byte for byte the same.
    Engine chunkCopy;
    chunkCopy.engine.LoadStateChunk(multi.data(), static_cast<int32_t>(multi.size()));
    const std::string multiAgain = Chunk(chunkCopy.engine, -1);
    EXPECT_EQ(FirstDifference(Text(multi), Text(multiAgain)), "");
    EXPECT_EQ(FirstDifference(Text(Chunk(chunkCopy.engine, -1)), Text(multiAgain)), "");
    WriteFile(folder + "/multi.vpm", multiAgain);
    // Every field the writers carry comes back; every other one holds its initial value.
    for (int slot = 0; slot < 2; ++slot) {
        const Instrument* built = source.engine.multi.GetInstrument(slot);
        const Instrument* loaded = chunkCopy.engine.multi.GetInstrument(slot);
        ASSERT_NE(loaded, nullptr) << slot;
        EXPECT_EQ(notara::test::FirstModelDifference(*built, *loaded), "") << "state chunk, slot " << slot;
    }

    // Through patch files: each instrument as .vpi, loaded into a fresh engine and saved again.
    for (int slot = 0; slot < 2; ++slot) {
        // A file load sets the slot's MIDI channel: the fixed point is that of a loaded file.
        const std::string name = folder + "/" + (slot == 0 ? "Everything" : "Everything else");
        WriteFile(name + ".vpi", Chunk(chunkCopy.engine, slot));
        Engine firstLoad;
        ASSERT_EQ(firstLoad.engine.LoadPatch(slot, HostPath(name + ".vpi"), false, false, false, true), 0) << slot;
        const std::string first = Chunk(firstLoad.engine, slot);
        WriteFile(name + ".vpi", first);
        Engine fileCopy;
        ASSERT_EQ(fileCopy.engine.LoadPatch(slot, HostPath(name + ".vpi"), false, false, false, true), 0) << slot;
        const std::string second = Chunk(fileCopy.engine, slot);
        WriteFile(name + ".again.vpi", second);
        ASSERT_GT(second.size(), 36u);
        EXPECT_EQ(FirstDifference(Text(first), Text(second)), "") << slot;

        // Records survive: a few fields of each kind.
        const Instrument* loaded = fileCopy.engine.multi.GetInstrument(slot);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(notara::test::FirstModelDifference(*source.engine.multi.GetInstrument(slot), *loaded), "")
            << "patch file, slot " << slot;
        ASSERT_EQ(loaded->groupCount, 9);
        const Group& group = *loaded->groups[0];
        const Group& original = *source.engine.multi.GetInstrument(slot)->groups[0];
        for (int j = 0; j < Group::kRoutings; ++j) {
            EXPECT_EQ(group.routings[j].source, original.routings[j].source) << j;
            for (int i = 0; i < RoutingEntry::kTableSize; ++i)
                ASSERT_EQ(group.routings[j].table[i], original.routings[j].table[i]) << j << " " << i;
        }
        EXPECT_EQ(loaded->inverter.executionOrder, 2);
        EXPECT_EQ(group.inverter.executionOrder, original.inverter.executionOrder);
        EXPECT_EQ(group.startCriteria[3].mode, original.startCriteria[3].mode);
        EXPECT_EQ(group.filter.type, original.filter.type);
        EXPECT_EQ(group.modulators[7].Envelope.type, 1);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// Every byte but 0 in a group name, in the sample name of a SoundFont location and in a file
// name comes back from the patch text: control bytes (a line feed among them) are written as
// references, which the scanner reads back as the bytes they name.
TEST_F(WholePatchTest, EveryByteOfANameSurvives)
{
    std::string every;
    for (int byte = 1; byte <= 255; ++byte)
        every.push_back(static_cast<char>(byte));
    const HeapString name(every.c_str());

    Engine source;
    Instrument* instrument = source.engine.multi.GetOrCreateInstrument(0, &source.pool, true);
    Group* group = instrument->AddGroup(-1, 44100.0f, 120.0f);
    group->name = name;
    ContentPath soundFontSample;
    ASSERT_TRUE(soundFontSample.MakeSoundFontLocation(HostPath("/Samples/bank.sf2"), name, HeapString(), HeapString()));
    ContentPath file = HostPath("/Samples/");
    file.AppendElement(ContentPathElement(kFileElement, name));
    const ContentPath locations[] = {soundFontSample, file};
    for (const ContentPath& location : locations) {
        bool loaded = false;
        instrument->AddZone(0)->sample = source.pool.Acquire(location, false, 0, 0, &loaded, true);
    }
    ASSERT_EQ(instrument->zoneCount, 2);

    const std::string path = temp.File("every byte.vpi");
    WriteFile(path, Chunk(source.engine, 0));
    Engine copy;
    ASSERT_EQ(copy.engine.LoadPatch(0, HostPath(path), false, false, false, true), 0);
    const Instrument* read = copy.engine.multi.GetInstrument(0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->groupCount, 1);
    EXPECT_EQ(std::string(read->groups[0]->name.GetText()), every);
    ASSERT_EQ(read->zoneCount, 2);
    for (int z = 0; z < 2; ++z) {
        ASSERT_NE(read->zones[z]->sample, nullptr) << z;
        const ContentPath& back = read->zones[z]->sample->location;
        EXPECT_TRUE(back.Equals(locations[z], true))
            << z << ": " << back.ToCodedText().GetText() << " for " << locations[z].ToCodedText().GetText();
    }
    EXPECT_TRUE(boxes.shown.empty());
}

} // namespace
