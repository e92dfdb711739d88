#include <gtest/gtest.h>

#include "engine/render/VoiceRenderHelpers.h"
#include "engine/render/VoiceScratch.h"
#include "tests/common/PrivateHeapScope.h"

namespace notara::test {
namespace {

struct PanCase
{
    float pan;
    bool stereo;
    float panValue; // every frame of the pan buffer; NaN: no pan buffer
    float left, right;
};

// Work buffers start at left 1, right 0.5 (stereo) or left 1 (mono, right copied).
TEST(PanToStereo, AttenuatesOneSidePerFrame)
{
    const float none = __builtin_nanf("");
    const PanCase cases[] = {
        {0.5f, true, none, 1.0f, 0.5f},      // centre: both untouched
        {0.0f, true, none, 1.0f, 0.0f},      // hard left silences the right
        {1.0f, true, none, 0.0f, 0.5f},      // hard right silences the left
        {0.75f, true, none, 0.5f, 0.5f},     // s = 0.5
        {0.25f, false, none, 1.0f, 0.5f},    // mono copied, then s = -0.5 on the right
        {0.5f, false, 0.25f, 0.75f, 1.0f},   // the buffer adds to the pan
        {0.5f, true, -3.0f, 1.0f, 0.0f},     // clamped
    };
    PrivateHeapScope heap;
    VoiceScratch scratch;
    ASSERT_TRUE(scratch.Allocate());
    float panBuffer[512];
    for (const PanCase& c : cases) {
        for (int i = 0; i < 512; ++i) {
            scratch.audio[0][i] = 1.0f;
            scratch.audio[1][i] = c.stereo ? 0.5f : 7.0f;
            panBuffer[i] = c.panValue;
        }
        PanToStereo(scratch, c.panValue != c.panValue ? nullptr : panBuffer, 100, c.pan, c.stereo);
        EXPECT_FLOAT_EQ(scratch.audio[0][99], c.left) << c.pan << " " << c.stereo;
        EXPECT_FLOAT_EQ(scratch.audio[1][99], c.right) << c.pan << " " << c.stereo;
        EXPECT_FLOAT_EQ(scratch.audio[0][100], 1.0f); // past the frames: untouched
    }
}

TEST(ClearFloats, ClearsCountFloatsAndZeroesTheCount)
{
    float data[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    int32_t count = 3;
    EXPECT_EQ(ClearFloats(data, &count), &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(data[2], 0.0f);
    EXPECT_EQ(data[3], 4.0f);
    for (int32_t n : {0, -5}) {
        data[0] = 1.0f;
        count = n;
        ClearFloats(data, &count);
        EXPECT_EQ(count, n);
        EXPECT_EQ(data[0], 1.0f);
    }
}

} // namespace
} // namespace notara::test
