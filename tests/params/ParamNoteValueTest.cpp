#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/NoteValueSync.h"

namespace {

NoteValueSync Synced(float noteValue, bool rounding = true)
{
    NoteValueSync sync;
    sync.enabled = 1;
    sync.noteValue = noteValue;
    sync.rounding = rounding ? 1 : 0;
    return sync;
}

TEST(ParamNoteValue, IndexOfTheNoteValue)
{
    struct Case
    {
        float noteValue;
        bool enabled;
        int32_t index;
    } const cases[] = {
        {0.5f, true, 7},
        {1.0f / 64.0f, true, 15},
        {0.3f, true, 5}, // matches none: one beat
        {0.5f, false, 0},
        {8.0f / 3.0f, true, 2},
        {1.0f / 24.0f, true, 14},
        {0.5f + 2e-6f, true, 5},
    };
    for (const Case& c : cases) {
        NoteValueSync sync = Synced(c.noteValue);
        sync.enabled = c.enabled ? 1 : 0;
        EXPECT_EQ(sync.GetNoteValueIndex(), c.index) << c.noteValue;
    }
    // Every value of the table reads back as its own index.
    for (int32_t index = 1; index < kNoteValueIndexCount; ++index)
        EXPECT_EQ(Synced(kNoteValueOfIndex[index]).GetNoteValueIndex(), index);
}

TEST(ParamNoteValue, TempoConversions)
{
    // At 120 bpm one beat lasts 0.5 s.
    const NoteValueSync beat = Synced(1.0f);
    const NoteValueSync exact = Synced(1.0f, false);
    EXPECT_FLOAT_EQ(beat.ToRateHzClamped(1.0f, 120.0f, 0.0f, 8.0f), 2.0f);
    EXPECT_FLOAT_EQ(beat.ToRateHzClamped(0.5f, 120.0f, 0.0f, 8.0f), 2.0f); // count raised to 1
    EXPECT_FLOAT_EQ(exact.ToRateHzClamped(0.5f, 120.0f, 0.0f, 8.0f), 4.0f);
    EXPECT_FLOAT_EQ(exact.ToRateHzClamped(0.1f, 120.0f, 0.0f, 8.0f), 8.0f); // 20 Hz limited
    EXPECT_FLOAT_EQ(beat.ToTimeMsClamped(2.0f, 120.0f, 0.0f, 5800.0f), 1000.0f);
    EXPECT_FLOAT_EQ(beat.ToTimeMsClamped(20.0f, 120.0f, 0.0f, 5800.0f), 5800.0f);
    // Minimum first, then maximum: an inverted pair answers the maximum.
    EXPECT_FLOAT_EQ(beat.ToTimeMsClamped(2.0f, 120.0f, 2000.0f, 10.0f), 10.0f);
    // A tempo below 0.1 counts as 120.
    EXPECT_FLOAT_EQ(beat.ToTimeMsClamped(2.0f, 0.05f, 0.0f, 5800.0f), 1000.0f);
    EXPECT_FLOAT_EQ(beat.ToTimeMsClamped(2.0f, 60.0f, 0.0f, 5800.0f), 2000.0f);

    // The unclamped forms are quotients, rounded to whole numbers of at least 1.
    EXPECT_FLOAT_EQ(exact.ToTimeMs(1000.0f, 120.0f), 2.0f);
    EXPECT_FLOAT_EQ(exact.ToTimeMs(100.0f, 120.0f), 0.2f);
    EXPECT_FLOAT_EQ(beat.ToTimeMs(100.0f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ(exact.ToRateHz(3.0f, 120.0f), 1.0f / 1.5f);
    EXPECT_FLOAT_EQ(beat.ToRateHz(3.0f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ(beat.ToRateHz(0.2f, 120.0f), 10.0f);

    // factor / (count x P x 1000), with the factor at least 1e-9.
    NoteValueSync scaled = Synced(1.0f, false);
    scaled.factor = 2.0f;
    EXPECT_FLOAT_EQ(scaled.ToTimeMsScaled(0.002f, 120.0f, 0.125f, 8.0f), 2.0f);
    EXPECT_FLOAT_EQ(scaled.ToTimeMsScaled(1.0f, 120.0f, 0.125f, 8.0f), 0.125f);
    scaled.factor = 0.0f;
    EXPECT_FLOAT_EQ(scaled.ToTimeMsScaled(3.0f, 120.0f, 0.125f, 8.0f), 3.0f);

    // Sync off: every conversion answers the value unchanged, unclamped.
    NoteValueSync off;
    EXPECT_EQ(off.ToRateHz(300.0f, 120.0f), 300.0f);
    EXPECT_EQ(off.ToTimeMs(-4.0f, 120.0f), -4.0f);
    EXPECT_EQ(off.ToRateHzClamped(300.0f, 120.0f, 0.0f, 8.0f), 300.0f);
    EXPECT_EQ(off.ToTimeMsClamped(9000.0f, 120.0f, 0.0f, 5800.0f), 9000.0f);
    EXPECT_EQ(off.ToTimeMsScaled(9.0f, 120.0f, 0.125f, 8.0f), 9.0f);
}

TEST(ParamNoteValue, SetIndex)
{
    NoteValueSync sync;
    sync.rounding = 0;
    sync.factor = 2.5f;
    sync.SetNoteValueIndex(5);
    EXPECT_EQ(sync.enabled, 1);
    EXPECT_EQ(sync.noteValue, 1.0f);

    sync.SetNoteValueIndex(9);
    sync.SetNoteValueIndex(0);
    EXPECT_EQ(sync.enabled, 0);
    EXPECT_EQ(sync.noteValue, 0.25f);
    for (int32_t outside : {16, -1, -1000, 1000}) {
        sync.SetNoteValueIndex(3);
        sync.SetNoteValueIndex(outside);
        EXPECT_EQ(sync.enabled, 0) << outside;
        EXPECT_EQ(sync.noteValue, 2.0f) << outside;
    }

    EXPECT_EQ(sync.noRounding, 0);
    sync.SetNoteValueIndex(15);
    EXPECT_EQ(sync.noRounding, 1);
    sync.SetNoteValueIndex(7);
    EXPECT_EQ(sync.noteValue, 0.5f);
    EXPECT_EQ(sync.noRounding, 1);
    EXPECT_EQ(sync.rounding, 0);
    EXPECT_EQ(sync.factor, 2.5f);

    for (int32_t index = 1; index < kNoteValueIndexCount; ++index) {
        NoteValueSync round;
        round.SetNoteValueIndex(index);
        EXPECT_EQ(round.GetNoteValueIndex(), index);
    }
}

} // namespace
