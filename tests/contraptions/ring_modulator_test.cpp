/*
 * Tests a ring modulator by wiring function sources into it in a context of its own, running
 * blocks and reading tone levels or peaks from a later window of the output. With only the input
 * wired, the Frequency setting drives the carrier: ring mode keeps only the sum and difference
 * tones, and AM mode also keeps the input tone. A wired second input replaces the carrier whatever
 * Frequency and AM say.
 */
#include <gtest/gtest.h>

#include "contraptions/RingAM.h"
#include "dsp_test_support.h"

namespace {
// A ring modulator fed by sources in a context of its own.
struct RingRig {
    SGDynSigContext context;
    FunctionSource input;
    FunctionSource modulator;
    QWRingAM ring{&context};
    // The modulator source always exists and is always handed to RunBlocks, but it is wired to
    // inlet 1 only when a function is given, so by default the ring uses its own carrier.
    RingRig(std::function<float(long)> in, std::function<float(long)> mod = nullptr)
        : input(&context, std::move(in)), modulator(&context, mod ? mod : [](long) { return 0.0f; }) {
        context.Connect(&input, 0, &ring, 0, true);
        if (mod) context.Connect(&modulator, 0, &ring, 1, true);
    }
    std::vector<float> Run(int blocks) { return ::RunBlocks(ring, {&input, &modulator}, blocks); }
};
}  // namespace

TEST(RingModulator, RingModeGivesSumAndDifferenceTones) {
    RingRig rig(Sine(1000.0, 0.8));
    rig.ring.Frequency.SetValue(440.0);
    const std::vector<float> out = rig.Run(400);
    // The window skips the start-up transients and reads steady output only.
    const std::size_t from = 44100, to = 88200;
    // sin(a)·sin(b) is half the difference of two cosines, so a 0.8 input gives 0.4 at 1440 Hz and
    // 0.4 at 560 Hz.
    EXPECT_NEAR(ToneLevel(out, 1440.0, from, to), 0.4, 0.01);
    EXPECT_NEAR(ToneLevel(out, 560.0, from, to), 0.4, 0.01);
    EXPECT_LT(ToneLevel(out, 1000.0, from, to), 0.005);  // the input itself is gone
    EXPECT_LT(ToneLevel(out, 440.0, from, to), 0.005);   // and so is the carrier
}

TEST(RingModulator, AmModeKeepsTheToneAndNeverExceedsTheInput) {
    RingRig rig(Sine(1000.0, 0.8));
    rig.ring.Frequency.SetValue(440.0);
    rig.ring.AM.SetValue(true);
    const std::vector<float> out = rig.Run(400);
    const std::size_t from = 44100, to = 88200;
    EXPECT_NEAR(ToneLevel(out, 1000.0, from, to), 0.4, 0.01);
    // The kept tone at 0.4 with sidebands at 0.2 is x·(1 + c)/2, whose gain never exceeds 1.
    EXPECT_NEAR(ToneLevel(out, 1440.0, from, to), 0.2, 0.01);
    EXPECT_NEAR(ToneLevel(out, 560.0, from, to), 0.2, 0.01);
    // Once the DC blocker's start-up offset (a few thousandths, gone within
    // half a second) has decayed, the output stays within the input's level.
    EXPECT_LE(PeakOf(out, 22050, out.size()), 0.8);
    EXPECT_GT(PeakOf(out, from, to), 0.75);  // the carrier reaches 1
}

TEST(RingModulator, AConstantInputGivesSilence) {
    for (bool am : {false, true}) {
        SCOPED_TRACE(am ? "AM" : "ring");
        RingRig rig([](long) { return 0.5f; });
        rig.ring.AM.SetValue(am);
        const std::vector<float> out = rig.Run(800);  // 4.6 s: the DC blocker settles within about 2 s
        EXPECT_LT(PeakOf(out, out.size() - 44100, out.size()), 1e-5);
    }
}

TEST(RingModulator, TwoWiredInputsAreMultipliedWhateverTheSettings) {
    struct Setting {
        double frequency;
        bool am;
    };
    std::vector<float> first;
    for (const Setting s : {Setting{440.0, false}, Setting{1500.0, true}, Setting{20.0, false}}) {
        SCOPED_TRACE(s.frequency);
        RingRig rig(Sine(1000.0, 0.8), Sine(300.0, 0.5));
        rig.ring.Frequency.SetValue(s.frequency);
        rig.ring.AM.SetValue(s.am);
        const std::vector<float> out = rig.Run(400);
        const std::size_t from = 44100, to = 88200;
        // 0.8 × 0.5 / 2 = 0.2 for each of the 1300 Hz and 700 Hz tones.
        EXPECT_NEAR(ToneLevel(out, 1300.0, from, to), 0.2, 0.01);
        EXPECT_NEAR(ToneLevel(out, 700.0, from, to), 0.2, 0.01);
        EXPECT_LT(ToneLevel(out, 1000.0, from, to), 0.005);
        // No tone appears at the set frequency plus 1000 Hz, so the internal carrier plays no
        // part.
        EXPECT_LT(ToneLevel(out, s.frequency + 1000.0, from, to), 0.005);
        // The first setting's output becomes the reference, and each later setting must match it
        // sample for sample within 1e-6.
        if (first.empty()) {
            first = out;
        } else {
            for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], first[i], 1e-6) << i;
        }
    }
}

TEST(RingModulator, WithoutInputsOnlyTheGuardNoiseRemains) {
    SGDynSigContext context;
    QWRingAM ring(&context);
    const std::vector<float> out = RunBlocks(ring, {}, 100);
    EXPECT_LT(PeakOf(out, 0, out.size()), 1e-7);
}
