#include <gtest/gtest.h>

#include <cmath>

#include "clock_rig.h"
#include "contraptions/BlockTicks.h"

// Walking the ticks block by block as the sequencers do finds every tick once,
// in order, on the whole sample at or before its exact position, also the
// ticks that fall exactly on a block boundary (at 75 beats per minute every
// 128th tick does) and after the clock was set between ticks (as a pre-roll
// of 100000 samples before tick 7680 sets it).
TEST(BlockTicks, EveryTickOnceOnItsSample) {
    struct Case {
        double tempo;
        double start;  // ticks
    };
    for (Case c : {Case{75.0, 0.0}, Case{120.0, 0.0}, Case{100.0, 0.0}, Case{137.0, 0.0}, Case{240.0, 0.0},
                   Case{1.0, 0.0}, Case{120.0, 7680.0 - 100000.0 / 918.75}, Case{91.0, 10.5}}) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm from tick " << c.start);
        SGDynSigContext context;
        const double spt = SGSamplesPerTickForTempo(c.tempo);
        context.SetSamplesPerTick(spt);
        context.SetClockPosition(c.start);
        context.SetClockRunning(true);
        long long expectedTick = static_cast<long long>(std::ceil(c.start));
        int onBoundary = 0;
        for (long long block = 0; block < 20000; ++block) {
            for (QWBlockTicks t(context.ClockPosition(), context.SamplesPerTick()); t.InBlock(); t.Next()) {
                ASSERT_EQ(t.Tick(), expectedTick) << "block " << block;
                const long double exact = (static_cast<long double>(expectedTick) - c.start) * spt;  // samples from the start
                ASSERT_EQ(block * BlockLength + t.Sample(), static_cast<long long>(std::floor(exact + 1e-6L))) << "tick " << expectedTick;
                if (t.Sample() == 0 && std::fabs(exact - std::round(exact)) < 1e-9L) ++onBoundary;
                ++expectedTick;
            }
            context.RunBlock();
        }
        if (c.tempo == 75.0) EXPECT_GT(onBoundary, 10);
    }
}
