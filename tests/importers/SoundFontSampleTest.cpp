#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "importers/Importers.h"
#include "model/Group.h"
#include "model/PlaybackSettings.h"
#include "model/Zone.h"
#include "model/ZoneSampleBinding.h"
#include "samples/ContainerReaders.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"
#include "tests/common/MappedTempDir.h"
#include "tests/importers/Sf2Fixture.h"

using namespace notara::test;

namespace {

int16_t Frame16(const SampleData& s, int channel, int32_t i)
{
    int16_t v;
    std::memcpy(&v, s.buffers16[channel].DataStart() + 2 * i, 2);
    return v;
}

class SoundFontSamples : public ::testing::Test, public Sf2Files
{
protected:
    int Load(SampleData& s, const ContentPath& bank, const std::string& left, const std::string& right = "")
    {
        s.soundFontState = &reader;
        return s.Load(SampleLocation(bank, left, right), true, 0);
    }

    TSf2Importer reader;
};

TEST_F(SoundFontSamples, MonoSampleAndItsLoop)
{
    const ContentPath bank = Write(PianoBank());
    SampleData s;
    ASSERT_EQ(Load(s, bank, "Piano C4"), 0);
    EXPECT_EQ(s.frames, 4000);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.rootKey, 60);
    EXPECT_EQ(s.fileRate, 44100);
    EXPECT_EQ(s.dataOffset, reader.SampleDataOffset() + 2000);
    EXPECT_EQ(Frame16(s, 0, 0), 1000);
    EXPECT_EQ(Frame16(s, 0, 3999), 4999);
    EXPECT_EQ(s.loops[0].start, 2000);
    EXPECT_EQ(s.loops[0].length, 1900);
    EXPECT_EQ(s.loops[0].mode, 3);
    EXPECT_EQ(s.preloadBytes, 0);
}

TEST_F(SoundFontSamples, StereoPairTakesTheShorterLengthAndTheLeftLoop)
{
    const ContentPath bank = Write(PianoBank());
    SampleData s;
    ASSERT_EQ(Load(s, bank, "Piano C4", "Partner"), 0);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.frames, 3990);
    EXPECT_EQ(Frame16(s, 1, 0), 6000);
    EXPECT_EQ(s.loops[0].start, 2000);
    EXPECT_EQ(s.loops[0].length, 1900);
    // A partner no header names loads the left one alone.
    SampleData mono;
    ASSERT_EQ(Load(mono, bank, "Piano C4", "Nobody"), 0);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.frames, 4000);
}

TEST_F(SoundFontSamples, NamesOfTwentyCharactersAndTheLastOfEqualNames)
{
    Sf2TestBank bank = PianoBank();
    bank.samples[1].name = "ABCDEFGHIJKLMNOPQRST";
    bank.samples[2].name = "ABCDEFGHIJKLMNOPQRST";
    SampleData s;
    ASSERT_EQ(Load(s, Write(bank), "ABCDEFGHIJKLMNOPQRST"), 0);
    EXPECT_EQ(s.frames, 3990); // the later header
    EXPECT_EQ(Frame16(s, 0, 0), 6000);
    // A name one character longer, or a part of the stored one, names no header.
    for (const char* other : {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRS", "Piano"}) {
        SampleData missing;
        EXPECT_EQ(Load(missing, Write(bank), other), 1) << other;
    }
}

TEST_F(SoundFontSamples, DamagedHeaders)
{
    struct Case
    {
        const char* what;
        std::function<void(Sf2TestBank&)> change;
        const char* right;
        int result;
        int channels;
        int loopMode;
    };
    const auto field = [](uint32_t index, uint32_t offset, uint32_t value, int width = 4) {
        return [=](Sf2TestBank& b) { b.SetField("shdr", kShdr, index, offset, value, width); };
    };
    const Case cases[] = {
        {"end before start", field(0, kEnd, 900), "", 2, 0, 0},
        {"end past the data", field(0, kEnd, 200000), "", 2, 0, 0},
        {"start equals end", field(0, kEnd, 1000), "", 2, 0, 0},
        {"right end before its start", field(2, kEnd, 10), "Partner", 2, 0, 0},
        {"loop before the start", field(0, kLoopStart, 500), "", 0, 1, 0},
        {"loop past the end", field(0, kLoopEnd, 7000), "", 0, 1, 3},
        {"empty loop", field(0, kLoopEnd, 3000), "", 0, 1, 0},
        {"loop of 3 frames", field(0, kLoopEnd, 3003), "", 0, 1, 0},
        {"rate 0", field(0, kRate, 0), "", 2, 1, -1},
        {"rate 999", field(0, kRate, 999), "", 2, 1, -1},
        {"right rate 999", field(2, kRate, 999), "Partner", 2, 1, -1},
        {"pair at two rates", field(2, kRate, 22050), "Partner", 0, 1, 3},
        {"ROM", field(0, kType, 0x8001, 2), "", 3, 0, -1},
        {"compressed", field(0, kType, 0x11, 2), "", 3, 0, -1},
    };
    for (const Case& c : cases) {
        Sf2TestBank bank = PianoBank();
        c.change(bank);
        const ContentPath path = Write(bank, "damaged.sf2");
        SampleData s;
        EXPECT_EQ(Load(s, path, "Piano C4", c.right), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(s.channels, c.channels) << c.what;
            EXPECT_EQ(s.loops[0].mode, c.loopMode) << c.what;
            EXPECT_EQ(s.frames, 4000) << c.what;
        }
        // A good sample of the same bank loads after each bad one.
        SampleData good;
        EXPECT_EQ(Load(good, path, "Other"), 0) << c.what;
        EXPECT_EQ(good.frames, 500) << c.what;
    }
    SampleData missing;
    EXPECT_EQ(Load(missing, Write(PianoBank()), "Nobody"), 1);
    EXPECT_EQ(Load(missing, HostPath(dir.File("absent.sf2")), "Piano C4"), 1);
}

// ---- the pool's reader ----

class RegisteredImporters
{
public:
    RegisteredImporters() { RegisterImporters(); }
    ~RegisteredImporters() { UnregisterImporters(); }
};

TEST_F(SoundFontSamples, EachPoolOwnsOneReaderThatParsesABankOnce)
{
    const ContentPath bank = Write(PianoBank());
    {
        SamplePool unregistered;
        EXPECT_EQ(unregistered.soundFontState, nullptr);
        EXPECT_EQ(unregistered.Acquire(SampleLocation(bank, "Piano C4"), false, 0, 0, nullptr, true), nullptr);
        EXPECT_EQ(unregistered.LastLoadResult(), 1);
    }
    RegisteredImporters registered;
    SamplePool first;
    SamplePool second;
    ASSERT_NE(first.soundFontState, nullptr);
    ASSERT_NE(second.soundFontState, nullptr);
    EXPECT_NE(first.soundFontState, second.soundFontState);
    SampleData* a = first.Acquire(SampleLocation(bank, "Piano C4"), false, 0, 0, nullptr, true);
    SampleData* b = first.Acquire(SampleLocation(bank, "Other"), false, 0, 0, nullptr, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->soundFontState, first.soundFontState);
    EXPECT_EQ(a->frames, 4000);
    EXPECT_EQ(b->frames, 500);
    EXPECT_EQ(static_cast<TSf2Importer*>(first.soundFontState)->IndexCount(), 1);
}

// Zones of a streaming group on one bank sample share one load, whatever their sample starts:
// the bank's samples load whole, so the zones ask the pool for no preload.
TEST_F(SoundFontSamples, ZonesOfAStreamingGroupShareOneLoadOfABankSample)
{
    const ContentPath bank = Write(PianoBank());
    RegisteredImporters registered;
    SamplePool pool;
    Group group;
    group.grain.type = PlaybackMode::kStreaming;
    Zone zones[3];
    const int32_t starts[3] = {0, 100, 0};
    for (int i = 0; i < 3; ++i) {
        zones[i].group = &group;
        zones[i].sampleStart = starts[i];
        ASSERT_EQ(LoadZoneSample(zones[i], SampleLocation(bank, "Piano C4"), ContentPath(), &pool, false, 65536,
                                 nullptr, false, i == 0, 0, true), 0);
    }
    ASSERT_NE(zones[0].sample, nullptr);
    EXPECT_EQ(zones[1].sample, zones[0].sample);
    EXPECT_EQ(zones[2].sample, zones[0].sample);
    EXPECT_EQ(zones[0].sample->streamed, 0);
    EXPECT_EQ(zones[0].sample->frames, 4000);
    for (Zone& zone : zones)
        pool.Release(zone.sample, true);
}

// ---- every sample of an installed bank against sf2extract ----

TEST_F(SoundFontSamples, InstalledBankEqualsSf2extract)
{
    const std::string bankFile = InstalledTimGm6mb();
    if (bankFile.empty() || !HaveTool("sf2extract"))
        GTEST_SKIP() << "timgm6mb-soundfont or sf2extract missing";
    int status = -1;
    RunShell("cd '" + dir.Path().string() + "' && sf2extract '" + bankFile + "' . >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);
    // Each extracted WAV: its number, frames as hex, and its smpl loop (start end) when present.
    const std::string script =
        "import wave,struct,sys,os,glob,re\n"
        "for f in sorted(glob.glob(os.path.join(sys.argv[1],'*.wav'))):\n"
        "    n=int(re.match(r'(\\d+)',os.path.basename(f)).group(1))\n"
        "    w=wave.open(f,'rb'); d=w.readframes(w.getnframes()); w.close()\n"
        "    b=open(f,'rb').read(); i=b.find(b'smpl'); lp='- -'\n"
        "    if i>=0 and struct.unpack('<I',b[i+36:i+40])[0]>0: lp='%d %d'%struct.unpack('<II',b[i+52:i+60])\n"
        "    print(n, w.getnchannels(), len(d)//2, lp, d.hex())\n";
    WriteFileBytes(dir.File("frames.py"), script);
    const std::string out = RunShell(Python3() + " '" + dir.File("frames.py") + "' '" + dir.Path().string() + "'");
    ASSERT_TRUE(reader.ReadSf2SampleHeaders(HostPath(bankFile)));
    const auto headers = reader.SampleHeaders();
    std::istringstream lines(out);
    std::string line;
    size_t checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        size_t number = 0, channels = 0, count = 0;
        std::string loopStart, loopEnd, hex;
        fields >> number >> channels >> count >> loopStart >> loopEnd >> hex;
        ASSERT_GE(number, 1u);
        ASSERT_LE(number, headers.size());
        const Sf2SampleHeader& h = headers[number - 1];
        SampleData s;
        ASSERT_EQ(Load(s, HostPath(bankFile), h.name), 0) << h.name;
        // A later header of the same name wins; only unique names are compared.
        size_t sameName = 0;
        for (const Sf2SampleHeader& other : headers)
            sameName += std::strcmp(other.name, h.name) == 0;
        if (sameName != 1 || channels != 1)
            continue;
        ASSERT_EQ(size_t(s.frames), count) << h.name;
        bool equal = true;
        for (size_t i = 0; i < count && equal; ++i) {
            const unsigned v = unsigned(std::stoul(hex.substr(4 * i, 4), nullptr, 16));
            const int16_t expected = int16_t(uint16_t((v >> 8) | ((v & 0xFF) << 8)));
            equal = Frame16(s, 0, int32_t(i)) == expected;
        }
        EXPECT_TRUE(equal) << h.name;
        if (loopStart != "-" && s.loops[0].IsActive()) {
            const int64_t wavStart = std::stoll(loopStart);
            const int64_t wavEnd = std::stoll(loopEnd);
            EXPECT_EQ(s.loops[0].start, wavStart - int64_t(h.start)) << h.name;
            EXPECT_EQ(s.loops[0].length, wavEnd + 1 - wavStart) << h.name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100u);
}

} // namespace
