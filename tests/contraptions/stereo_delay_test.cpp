#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "contraptions/SDelay.h"
#include "effect_rig.h"

namespace {
// Where the first click after an impulse at 0 lands on an outlet, in samples.
double FirstEchoAt(const std::vector<float>& y) {
    long n = 0;
    while (n < static_cast<long>(y.size()) && std::fabs(y[n]) < 1e-3f) ++n;
    return Centroid(y, n - 2, n + 3);
}
}  // namespace

TEST(SDelay, DelayTimesInSemiquaversFollowTheClockAndAreClamped) {
    struct Case {
        int units, left, right;
        double bpm;
        double leftMs, rightMs;  // heard
    };
    const Case cases[] = {
        {1, 1, 2, 120, 125, 250},    // a semiquaver at 120 beats per minute is 125 ms
        {1, 32, 16, 120, 2000, 2000},  // 4000 ms and exactly 2000 ms: both at the limit
        {1, 5, 1, 90, 833, 166},       // trunc(833.33), trunc(166.67)
        {1, 0, -4, 120, 20, 20},
        {0, 5, 2500, 120, 20, 2000},   // stored milliseconds outside 20..2000
        {0, 200, 333, 60, 200, 333},   // the tempo does not touch milliseconds
        {7, 200, 30, 120, 200, 30},    // units other than 1 mean milliseconds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "units " << c.units << ", " << c.left << "/" << c.right << " at " << c.bpm);
        EffectRig<QWSDelay> rig;
        rig.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(c.bpm));
        rig.Fx().DelayUnits.SetValue(c.units);
        rig.Fx().LeftDelay.SetValue(c.left);
        rig.Fx().RightDelay.SetValue(c.right);
        rig.Fx().Feedback.SetValue(0.0);
        const auto out = rig.Run(static_cast<long>(2.1 * SampleRate), ImpulseAt(0));
        EXPECT_NEAR(FirstEchoAt(out[0]), c.leftMs * 44.1, 0.02);
        EXPECT_NEAR(FirstEchoAt(out[1]), c.rightMs * 44.1, 0.02);
    }
}

TEST(SDelay, UnitSwitchConvertsStoredDelays) {
    const double msPerSq = QWSDelay::MsPerSemiquaver(SGSamplesPerTickForTempo(120));
    EXPECT_DOUBLE_EQ(msPerSq, 125.0);
    EXPECT_EQ(QWSDelay::MsToSemiquavers(200, msPerSq), 1);  // trunc(201 / 125)
    EXPECT_EQ(QWSDelay::SemiquaversToMs(1, msPerSq), 125);
    EXPECT_EQ(QWSDelay::MsToSemiquavers(10, msPerSq), 1);  // 0 becomes 1
    EXPECT_EQ(QWSDelay::MsToSemiquavers(2000, msPerSq), 16);
    EXPECT_EQ(QWSDelay::SemiquaversToMs(5, QWSDelay::MsPerSemiquaver(SGSamplesPerTickForTempo(90))), 833);

    SGDynSigContext context;
    QWSDelay unplaced(nullptr);  // no clock yet: 120 beats per minute
    EXPECT_DOUBLE_EQ(unplaced.MsPerSemiquaver(), 125.0);
    unplaced.SetContext(&context);
    context.SetSamplesPerTick(SGSamplesPerTickForTempo(150));
    EXPECT_DOUBLE_EQ(unplaced.MsPerSemiquaver(), 100.0);
    unplaced.SetContext(nullptr);
}

// The feedback takes the right tap only: right echoes at multiples of the right
// delay, left echoes at the left delay plus multiples of the right delay, each
// half the one before.
TEST(SDelay, FeedbackEchoesLandOnBothOutputsAtTheirTimes) {
    struct Case {
        double wetness, wet, dry;
    };
    const Case cases[] = {{1.0, 0.99985, 0.0}, {0.5, 0.707, 0.707}};
    const long leftDelay = 13230, rightDelay = 8820;  // 300 ms and 200 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wetness);
        EffectRig<QWSDelay> rig;
        rig.Fx().LeftDelay.SetValue(300);
        rig.Fx().RightDelay.SetValue(200);
        rig.Fx().Feedback.SetValue(0.5);
        rig.Fx().WetDryMix.SetValue(c.wetness);
        const long length = 66000;
        const auto out = rig.Run(length, ImpulseAt(0));

        for (int o = 0; o < 2; ++o) {
            SCOPED_TRACE(o == 0 ? "left" : "right");
            std::vector<long> expectedAt;
            std::vector<double> expectedLevel;
            if (c.dry > 0.0) {
                expectedAt.push_back(0);
                expectedLevel.push_back(c.dry);
            }
            double level = c.wet;
            for (long at = o == 0 ? leftDelay : rightDelay; at < length; at += rightDelay, level *= 0.5) {
                expectedAt.push_back(at);
                expectedLevel.push_back(level);
            }
            std::vector<long> heardAt;
            for (long n = 0; n < length; ++n)
                if (std::fabs(out[o][n]) > 1e-3f) heardAt.push_back(n);
            EXPECT_EQ(heardAt, expectedAt);
            for (std::size_t k = 0; k < expectedAt.size() && k < heardAt.size(); ++k)
                EXPECT_NEAR(out[o][heardAt[k]], expectedLevel[k], 1e-4) << "echo " << k;
        }
    }
}

// A feedback above 1 from a document would grow until it overflowed and then
// leave the line full of infinities for good; it is used as 1: echoes that
// never decay.
TEST(SDelay, FeedbackBeyondOneIsHeldAtOne) {
    for (double feedback : {5.0, -3.0}) {
        SCOPED_TRACE(feedback);
        EffectRig<QWSDelay> rig;
        rig.Fx().LeftDelay.SetValue(20);
        rig.Fx().RightDelay.SetValue(20);
        rig.Fx().Feedback.SetValue(feedback);
        const auto out = rig.Run(static_cast<long>(5 * SampleRate), ImpulseAt(0));
        float peak = 0.0f;
        for (float v : out[1]) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_NEAR(peak, 1.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(out[1][249 * 882]), 1.0f, 1e-3f);  // the 249th echo, as loud as the first
    }
}

// Noise through the delay for several trips round its line: every sample of
// both taps and of the feedback is where the delay times put it, also where a
// tap's block runs over the end of the line and back to its start.
TEST(SDelay, TapsAndFeedbackStayInPlaceAcrossTheEndOfTheLine) {
    struct Case {
        int leftMs, rightMs;
        double feedback;
    };
    const Case cases[] = {{20, 2000, 0.5}, {2000, 300, -0.7}, {200, 20, 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leftMs << "/" << c.rightMs << " ms, feedback " << c.feedback);
        EffectRig<QWSDelay> rig;
        rig.Fx().LeftDelay.SetValue(c.leftMs);
        rig.Fx().RightDelay.SetValue(c.rightMs);
        rig.Fx().Feedback.SetValue(c.feedback);
        rig.Fx().WetDryMix.SetValue(0.6);
        SGEqualPowerMix mix;
        mix.Set(0.6);
        const long length = static_cast<long>(6.5 * SampleRate);  // three trips round the 2 s line
        const auto noise = Noise();
        std::vector<float> input;
        const auto out = rig.Run(length, [&](long) {
            input.push_back(noise(0));
            return input.back();
        });

        // These delays are whole numbers of samples: the taps read the line's samples themselves.
        const long dl = c.leftMs * 441 / 10, dr = c.rightMs * 441 / 10;
        std::vector<double> feed(static_cast<std::size_t>(length), 0.0);
        auto at = [&](long n) { return n >= 0 ? feed[static_cast<std::size_t>(n)] : 0.0; };
        for (long n = 0; n < length; ++n) {
            const double x = input[static_cast<std::size_t>(n)];
            const double right = at(n - dr);
            feed[static_cast<std::size_t>(n)] = x + c.feedback * right;
            const double dry = x * mix.Dry();
            ASSERT_NEAR(out[0][n], at(n - dl) * mix.Wet() + dry, 1e-4) << "left, sample " << n;
            ASSERT_NEAR(out[1][n], right * mix.Wet() + dry, 1e-4) << "right, sample " << n;
        }
    }
}
