#include <gtest/gtest.h>

#include <cmath>

#include "engine/sgdynsig.h"
#include "test_pipes.h"

TEST(Clock, AdvancesOneBlockOfTicksOnlyWhileRunning) {
    SGDynSigContext context;
    new SinkPipe(&context);
    // Each block of 256 samples moves the clock by 256 divided by the samples per tick, and only
    // while it runs. The default of 918.75 samples per tick gives 256 / 918.75 ≈ 0.279 ticks per
    // block, as the next checks expect.
    EXPECT_DOUBLE_EQ(context.SamplesPerTick(), 918.75);
    context.RunBlock();
    EXPECT_EQ(context.ClockPosition(), 0.0);
    context.SetClockRunning(true);
    context.RunBlock();
    EXPECT_NEAR(context.ClockPosition(), 256.0 / 918.75, 1e-12);
    for (int i = 0; i < 99; ++i) context.RunBlock();
    EXPECT_NEAR(context.ClockPosition(), 100 * 256.0 / 918.75, 1e-9);
    context.SetClockRunning(false);
    context.RunBlock();
    EXPECT_NEAR(context.ClockPosition(), 100 * 256.0 / 918.75, 1e-9);
}

// 24 ticks at the default 918.75 samples per tick is 22050 samples, and 22050 / 256 ≈ 86.13. The
// loop needs 87 whole blocks before the position reaches 24.
TEST(Clock, OneBeatTakesAbout86BlocksAt120) {
    SGDynSigContext context;
    context.SetClockRunning(true);
    int blocks = 0;
    while (context.ClockPosition() < 24.0) {
        context.RunBlock();
        ++blocks;
    }
    EXPECT_EQ(blocks, 87);  // 22050 samples = 86.13 blocks
}

TEST(Clock, SetPositionAndTempoTakeEffect) {
    SGDynSigContext context;
    context.SetClockPosition(96.0);
    EXPECT_EQ(context.ClockPosition(), 96.0);  // visible before any block ran
    context.SetClockRunning(true);
    context.RunBlock();
    EXPECT_NEAR(context.ClockPosition(), 96.0 + 256.0 / 918.75, 1e-12);
    // A tempo change continues from where the clock is, at the new rate.
    const double before = context.ClockPosition();
    // Samples per tick scale inversely with tempo, so halving the default tempo doubles 918.75 to
    // 1837.5.
    context.SetSamplesPerTick(SGSamplesPerTickForTempo(60.0));
    EXPECT_DOUBLE_EQ(context.SamplesPerTick(), 1837.5);
    context.RunBlock();
    EXPECT_NEAR(context.ClockPosition(), before + 256.0 / 1837.5, 1e-12);
    context.SetSamplesPerTick(0.0);  // no tick length can come from this
    EXPECT_DOUBLE_EQ(context.SamplesPerTick(), 1837.5);
}

// Ticks that fall exactly on a sample must be handled at that sample, however many
// blocks the clock took to get there.
TEST(Clock, TicksLandOnTheirExactSamples) {
    for (double tempo : {100.0, 120.0, 90.0, 137.0, 240.0, 1.0}) {
        SCOPED_TRACE(tempo);
        SGDynSigContext context;
        const double spt = SGSamplesPerTickForTempo(tempo);
        context.SetSamplesPerTick(spt);
        context.SetClockRunning(true);
        long long blockStart = 0;
        int checked = 0;
        for (int b = 0; b < 4000; ++b) {
            const SGClockTick first = SGFirstTick(context.ClockPosition(), context.SamplesPerTick());
            // Walks the offsets of every tick that falls inside this block, from the first one,
            // one tick length apart. The tick number is recovered by rounding the distance from
            // the first offset in tick lengths.
            for (double offset = first.offset; offset < BlockLength; offset += spt) {
                const long long tick = first.tick + static_cast<long long>(std::llround((offset - first.offset) / spt));
                const double exact = static_cast<double>(tick) * spt;  // samples from clock start
                const double whole = std::floor(exact + 1e-9);
                // Only ticks whose exact sample position is a whole number are checked. At 120 the
                // fourth tick lands on 4 × 918.75 = 3675 samples. It must be reported at that
                // sample, with no drift from the many rounded blocks before it.
                if (std::fabs(exact - whole) < 1e-9) {
                    ASSERT_EQ(blockStart + SGTickSample(offset), static_cast<long long>(whole)) << "tick " << tick;
                    ++checked;
                }
            }
            context.RunBlock();
            blockStart += BlockLength;
        }
        // Makes sure some tick was whole, so the loop did not pass with nothing checked.
        EXPECT_GT(checked, 0);
    }
}

TEST(Clock, PreRollArrivesExactlyOnBar80) {
    for (int bars : {1, 2, 7}) {
        for (double tempo : {120.0, 100.0, 77.0, 180.0}) {
            SCOPED_TRACE(testing::Message() << bars << " bars at " << tempo);
            SGDynSigContext context;
            const double spt = SGSamplesPerTickForTempo(tempo);
            context.SetSamplesPerTick(spt);
            // The pre-roll is bars × 96 ticks in samples, rounded up to the next multiple of
            // 32768. For one bar at 120 that is 88200, and 88200 / 32768 = 2, so the pre-roll is 3
            // × 32768 = 98304 samples. The clock then starts that many samples, in ticks, before
            // tick 7680.
            long long p = static_cast<long long>(spt * bars * 96);
            p = (p / 32768 + 1) * 32768;
            context.SetClockPosition(7680.0 - static_cast<double>(p) / spt);
            context.SetClockRunning(true);
            // p is a multiple of 32768 and so of 256, so p / 256 blocks cover the pre-roll
            // exactly.
            for (long long i = 0; i < p / 256; ++i) context.RunBlock();
            const SGClockTick first = SGFirstTick(context.ClockPosition(), spt);
            // After exactly the pre-roll, the first tick of the next block must be tick 7680 on
            // that block's first sample.
            EXPECT_EQ(first.tick, 7680);
            EXPECT_EQ(SGTickSample(first.offset), 0);
        }
    }
}
