// A drum kit with real sample files (made by sox) loads through the engine, plays its slots by
// key and velocity, and survives a save and a load as an ordinary patch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SamplerEngine.h"
#include "model/Group.h"
#include "model/Instrument.h"
#include "model/Zone.h"
#include "settings/Preferences.h"
#include "tests/common/EngineFixtures.h"
#include "tests/common/MappedTempDir.h"
#include "tests/common/PrivateHeapScope.h"
#include "tests/common/ScriptedPresenter.h"
#include "tests/patch/PatchModelComparer.h"

namespace notara::test {
namespace {

constexpr int32_t kSlot = 3;
constexpr int32_t kRate = 44100;

// An engine as the host runs it, with its own sample pool reading files.
struct LiveEngine
{
    LiveEngine()
    {
        numOutStereo = 8;
        numOutMono = 0;
        engine->SetHost(&host);
        engine->Init();
        for (int c = 0; c < 16; ++c) {
            channels[c].assign(512, 0.0f);
            outputs[c] = channels[c].data();
        }
    }
    ~LiveEngine()
    {
        engine->ReleaseStreamingClient();
        engine.reset();
    }

    // Channel 0 of `frames` frames after a note-on on the slot's channel.
    std::vector<float> Play(uint8_t key, uint8_t velocity, int32_t frames)
    {
        engine->NoteOn(static_cast<uint8_t>(kSlot + 1), key, velocity, 0, 0, -1, 0);
        std::vector<float> left;
        while (frames > 0) {
            const int32_t chunk = frames < 512 ? frames : 512;
            for (auto& channel : channels)
                std::fill(channel.begin(), channel.end(), 0.0f);
            engine->Render(outputs, nullptr, chunk, true);
            left.insert(left.end(), channels[0].begin(), channels[0].begin() + chunk);
            frames -= chunk;
        }
        return left;
    }

    std::string Chunk(int32_t slot)
    {
        uint8_t* bytes = nullptr;
        const int32_t size = engine->SaveStateChunk(slot, &bytes);
        return size > 0 && bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), size) : std::string();
    }

    std::unique_ptr<SamplerEngine> engine = std::make_unique<SamplerEngine>();
    FakeAudioHost host;
    std::vector<float> channels[16];
    float* outputs[16] = {};
};

class KitEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveTool("sox")) << "sox is not installed";
        // The sample folder is stored in lower case; the kit names it as "Rock Samples".
        Sox("kits/rock samples/kick.wav", "sine 60");
        Sox("kits/rock samples/snare soft.wav", "sine 100");
        Sox("kits/rock samples/snare hard.wav", "sine 1000");
        Sox("kits/rock samples/hat.wav", "sine 3000");
        const std::string kit =
            "<?xml version=\"1.0\"?>\n<TamboraPatch name=\"Rock\" volume=\"0.9\" version=\"3.3\">\n"
            "<SampleSlot index=\"0\" label=\"Kick\" rootKey=\"36\" lowKey=\"36\" highKey=\"36\" status=\"1384\" "
            "vattack=\"10\" vhold=\"20\" vdecay=\"100\" vsustain=\"100\" vrelease=\"50\" pdecay1=\"30\" "
            "pdecay2=\"40\" pbreak=\"2\" pamount=\"0.5\" fxstart=\"100\" fxlength=\"2000\" fxcount=\"3\" "
            "modSrc0=\"1\" modDest0=\"1\" modAmt0=\"50\" modSrc1=\"7\" modDest1=\"13\" waveshaper=\"12\" "
            "bitreduction=\"8\" muteGroup=\"2\" pan=\"0.3\" pitch=\"1\">\n"
            "<Sample file=\"Kick.wav\" lowVelo=\"0\" highVelo=\"127\" layerVolume=\"1\"/>\n</SampleSlot>\n"
            "<SampleSlot index=\"1\" label=\"Snare\" rootKey=\"38\" lowKey=\"38\" highKey=\"38\" status=\"64\">\n"
            "<Sample file=\"Snare soft.wav\" lowVelo=\"0\" highVelo=\"63\" layerVolume=\"1\"/>\n"
            "<Sample file=\"Snare hard.wav\" lowVelo=\"64\" highVelo=\"127\" layerVolume=\"1\"/>\n</SampleSlot>\n"
            "<SampleSlot index=\"2\" label=\"Hat\" rootKey=\"42\" lowKey=\"42\" highKey=\"42\" sstart=\"441\">\n"
            "<Sample file=\"Hat.wav\" lowVelo=\"0\" highVelo=\"127\" layerVolume=\"0.7\"/>\n</SampleSlot>\n"
            "</TamboraPatch>\n";
        dir.Put("kits/Rock.kit", kit); // loaded as Kits/Rock.kit
    }

    void Sox(const std::string& relative, const std::string& synth)
    {
        dir.Put(relative, "");
        int status = -1;
        RunShell("sox -n -r 44100 -b 16 '" + dir.File(relative) + "' synth 0.5 " + synth + " 2>&1", &status);
        ASSERT_EQ(status, 0) << relative;
    }

    // Zero crossings of the signal per second, counted by python3.
    double CrossingRate(const std::vector<float>& signal)
    {
        dir.Put("signal.raw", std::string(reinterpret_cast<const char*>(signal.data()), signal.size() * sizeof(float)));
        const std::string script =
            "import struct,sys\n"
            "d=open(sys.argv[1],'rb').read()\n"
            "x=struct.unpack('<%df'%(len(d)//4),d)\n"
            "n=sum(1 for a,b in zip(x,x[1:]) if (a<0)!=(b<0))\n"
            "print(n*44100.0/len(x))\n";
        dir.Put("count.py", script);
        const std::string out = RunShell(Python3() + " '" + dir.File("count.py") + "' '" + dir.File("signal.raw") + "'");
        return std::strtod(out.c_str(), nullptr);
    }

    static double Rms(const std::vector<float>& signal)
    {
        double sum = 0.0;
        for (const float s : signal)
            sum += double(s) * s;
        return signal.empty() ? 0.0 : std::sqrt(sum / double(signal.size()));
    }

    PrivateHeapScope heap;
    MappedTempDir dir;
    ScriptedPresenter presenter;
};

TEST_F(KitEndToEndTest, EachKeySoundsAndVelocityPicksTheLayer)
{
    struct Case
    {
        uint8_t key;
        uint8_t velocity;
        double frequency; // 0: only non-silent
    };
    const Case cases[] = {{36, 100, 0.0}, {38, 30, 100.0}, {38, 110, 1000.0}, {42, 100, 3000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.velocity));
        LiveEngine live;
        ASSERT_EQ(live.engine->LoadPatch(kSlot, dir.ContentPathOf("Kits/Rock.kit"), false, false, true, true), 0);
        const Instrument* kit = live.engine->multi.GetInstrument(kSlot);
        ASSERT_NE(kit, nullptr);
        ASSERT_EQ(kit->groupCount, 3);
        ASSERT_EQ(kit->zoneCount, 4);
        const std::vector<float> left = live.Play(c.key, c.velocity, kRate / 5);
        EXPECT_GT(Rms(left), 0.01);
        if (c.frequency > 0.0) {
            // A sine crosses zero twice per period.
            EXPECT_NEAR(CrossingRate(left) / 2.0, c.frequency, c.frequency * 0.05);
        }
    }
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(KitEndToEndTest, SavesAndLoadsAsAnOrdinaryPatch)
{
    LiveEngine live;
    ASSERT_EQ(live.engine->LoadPatch(kSlot, dir.ContentPathOf("Kits/Rock.kit"), false, false, true, true), 0);
    const Instrument* kit = live.engine->multi.GetInstrument(kSlot);
    ASSERT_NE(kit, nullptr);
    const std::string multi = live.Chunk(-1);
    ASSERT_GT(multi.size(), 36u);

    LiveEngine copy;
    copy.engine->LoadStateChunk(multi.data(), static_cast<int32_t>(multi.size()));
    const Instrument* loaded = copy.engine->multi.GetInstrument(kSlot);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(FirstModelDifference(*kit, *loaded), "");
    // The saved kit is a fixed point of our own writers.
    EXPECT_EQ(copy.Chunk(-1).size(), multi.size());
}

} // namespace
} // namespace notara::test
