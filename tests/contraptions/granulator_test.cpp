#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>

#include "clock_rig.h"
#include "contraptions/DLGranulator.h"
#include "dsp_test_support.h"

namespace {
// A granulator with its input wired from a function of the sample number.
struct GranulatorRig : ClockRig<QWDLGranulator> {
    FunctionSource source;
    explicit GranulatorRig(std::function<float(long)> input, double tempo = 120.0)
        : ClockRig<QWDLGranulator>(tempo), source(&context, std::move(input)) {
        context.Connect(&source, 0, &processor, 0, true);
        processor.SeedGenerators(20240611u);
    }
    // Sum of both outlets.
    std::vector<float> Both() const {
        std::vector<float> s(Out(0).size());
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = Out(0)[i] + Out(1)[i];
        return s;
    }
};

// Grains of one fixed shape: a rectangle of `durationMs` at full level every
// `interonsetMs`, centred (both outlets at unity), rate `pitch`, no delay.
void FixedGrains(QWDLGranulator& g, float interonsetMs, float durationMs, float pitch = 1.0f) {
    g.InteronsetTime.SetValue(interonsetMs, interonsetMs);
    g.GrainDuration.SetValue(durationMs, durationMs);
    g.AttDecRatio.SetValue(1.0f, 1.0f);
    g.Panning.SetValue(0.5f, 0.5f);
    g.PitchScaler.SetValue(pitch, pitch);
}

std::function<float(long)> Impulses(std::set<long> at) {
    return [at = std::move(at)](long n) { return at.count(n) ? 1.0f : 0.0f; };
}

// A +-0.5 square wave with a 64-sample period whose edges lie 16 samples off
// every multiple of 32: the samples a grain's first tap reads lie mid-plateau.
float Square(long n) { return ((n + 16) / 32) % 2 == 0 ? 0.5f : -0.5f; }

// First samples of the runs where |x| exceeds a threshold after at least `gap` quiet samples.
std::vector<long> Onsets(const std::vector<float>& x, double threshold, long gap) {
    std::vector<long> onsets;
    long quiet = gap;
    for (long i = 0; i < static_cast<long>(x.size()); ++i) {
        if (std::fabs(x[static_cast<std::size_t>(i)]) > threshold) {
            if (quiet >= gap) onsets.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

long ArgMaxAbs(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::size_t best = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return static_cast<long>(best);
}
}  // namespace

// With the defaults the granulator is a continuous granular copy of its input:
// no gaps, and what comes out is the input of 256 to 511 samples earlier (a
// grain starting s samples into a block reads from 256 + s samples back).
TEST(Granulator, DefaultsGiveAContinuousCopyOfTheInput) {
    SGDither noise(4242);
    noise.SetRange(-0.5, 0.5);
    std::vector<float> input(44100 * 2);
    for (float& v : input) v = static_cast<float>(noise.Next());
    GranulatorRig rig([&input](long n) { return input[static_cast<std::size_t>(n)]; });
    rig.Start();
    rig.RunUntil(input.size() - 256);
    const std::vector<float> out = rig.Both();

    std::vector<double> windows;
    for (std::size_t from = 8192; from + 1024 <= out.size(); from += 1024)
        windows.push_back(std::hypot(RmsIn(rig.Out(0), from, from + 1024), RmsIn(rig.Out(1), from, from + 1024)));
    std::vector<double> sorted = windows;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GT(median, 0.1);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        EXPECT_GT(windows[w], 0.4 * median) << "window " << w;
        EXPECT_LT(windows[w], 2.5 * median) << "window " << w;
    }

    // Window by window, the input the output follows lies 256 to 511 samples back.
    for (std::size_t from = 8192; from + 1024 <= out.size(); from += 4096) {
        int bestLag = 0;
        double best = 0.0;
        for (int lag = 0; lag < 1024; ++lag) {
            double c = 0.0;
            for (std::size_t i = from; i < from + 1024; ++i) c += static_cast<double>(out[i]) * input[i - static_cast<std::size_t>(lag)];
            if (std::fabs(c) > best) {
                best = std::fabs(c);
                bestLag = lag;
            }
        }
        EXPECT_GE(bestLag, 256) << "window at " << from;
        EXPECT_LT(bestLag, 512) << "window at " << from;
    }
}

// A grain whose onset lies s samples into a block reads the input of 256 + s
// samples earlier; with PitchScaler 2 its delay is raised so that, reading at
// twice the speed, it never overtakes the write position. Each grain here is a
// 50 ms rectangle every 100 ms (onsets 0, 4410, 8820, ...); an input click
// placed where a grain reads at its 1000th sample comes out exactly there.
TEST(Granulator, GrainsReadFromTheirDelayBehindTheOnset) {
    struct Case {
        const char* name;
        float pitch;
        // Input time read at output sample onset + m, for the onset's offset s in its block.
        long (*readAt)(long onset, long s, long m);
    };
    const Case cases[] = {
        {"unity rate: 256 + s back", 1.0f, [](long onset, long s, long m) { return onset - 256 - s + m; }},
        {"PitchScaler 2: delay raised to 2 blocks + the grain", 2.0f,
         [](long onset, long s, long m) { return onset - s - (2205 + 512) + 2 * (s + m); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<long> clicks;
        for (long k = 1; k <= 8; ++k) clicks.insert(c.readAt(4410 * k, (4410 * k) % 256, 1000));
        GranulatorRig rig(Impulses(clicks));
        FixedGrains(rig.processor, 100.0f, 50.0f, c.pitch);
        rig.Start();
        rig.RunUntil(9 * 4410 + 3000);
        for (long k = 1; k <= 8; ++k) {
            SCOPED_TRACE(testing::Message() << "grain " << k << ", offset " << (4410 * k) % 256);
            const std::size_t onset = static_cast<std::size_t>(4410 * k);
            EXPECT_EQ(ArgMaxAbs(rig.Out(0), onset, onset + 2205), 4410 * k + 1000);
            EXPECT_GT(std::fabs(rig.Out(0)[onset + 1000]), 0.5);
            EXPECT_FLOAT_EQ(rig.Out(1)[onset + 1000], rig.Out(0)[onset + 1000]);  // centred
        }
    }
}

// QuantizeAmount 1 moves every onset to the next multiple of QuantizeClocks
// ticks (one at the very start of the block an onset falls in is not used);
// with the clock stopped nothing is quantized.
TEST(Granulator, OnsetsQuantizedToTheTickGrid) {
    struct Case {
        double tempo;
        bool running;
    };
    for (Case c : {Case{120.0, true}, Case{100.0, true}, Case{137.0, true}, Case{120.0, false}}) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm" << (c.running ? "" : ", clock stopped"));
        GranulatorRig rig(Square, c.tempo);
        FixedGrains(rig.processor, 700.0f, 10.0f);
        rig.processor.QuantizeAmount.SetValue(1.0);
        rig.processor.QuantizeClocks.SetValue(24);
        if (c.running) rig.Start();
        rig.RunUntil(44100 * 4);
        const double spt = ClockRig<QWDLGranulator>::SamplesPerTick(c.tempo);
        std::vector<long> expected;
        // The first grain reads from before the input began; the others follow.
        for (long raw = 30870; raw < 44100 * 4 - 30870; raw += 30870) {
            if (!c.running) {
                expected.push_back(raw);
                continue;
            }
            long m = static_cast<long>(std::floor(raw / (24 * spt))) + 1;  // the grid point after the onset
            expected.push_back(TickSampleFromStart(24 * m, spt));
        }
        std::vector<long> onsets = Onsets(rig.Out(0), 0.05, 2000);
        ASSERT_GE(onsets.size(), expected.size() + 1);
        onsets.erase(onsets.begin());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(onsets[i], expected[i]) << "grain " << i + 1;
    }
}

// With MaxGrains 1 an onset that falls while a grain sounds is dropped, not
// postponed: 190 ms grains every 20 ms leave a gap until the next onset after
// each grain. MaxGrains above 20 (from an edited document) acts as 20.
TEST(Granulator, MaxGrainsDropsOnsets) {
    std::vector<std::vector<float>> outs;
    for (int maxGrains : {1, 2, 20, 25}) {
        GranulatorRig rig(Square);
        FixedGrains(rig.processor, 20.0f, 190.0f);
        rig.processor.MaxGrains.SetValue(maxGrains);
        rig.Start();
        rig.RunUntil(30000);
        outs.push_back(rig.Out(0));
    }
    // (The first grain, at 0, reads from before the input began.)
    const std::vector<float>& one = outs[0];
    EXPECT_EQ(Onsets(one, 1e-3, 100), (std::vector<long>{258, 8820, 17640, 26460}));
    EXPECT_GT(PeakIn(one, 8820, 8900), 0.1);
    EXPECT_GT(PeakIn(one, 17100, 17199), 0.1);
    EXPECT_LT(PeakIn(one, 8820 + 8379 + 1, 17640), 1e-4);  // the onsets at 9702 .. 16758 were dropped
    // Two grains at once: the one of the second onset doubles the level.
    EXPECT_NEAR(PeakIn(outs[1], 10000, 17000), 2.0 * PeakIn(one, 10000, 17000), 0.05);
    for (std::size_t i = 0; i < outs[2].size(); ++i) ASSERT_NEAR(outs[3][i], outs[2][i], 1e-6) << "sample " << i;
}

// Freeze stops writing the line, fading the last block out; the grains go on
// reading what it holds (here a tone, although the input has fallen silent).
// Turning it off fades the input back in. Neither change clicks.
TEST(Granulator, FreezeHoldsTheLineWithoutClicks) {
    const auto tone = Sine(300.0, 0.5);
    bool silent = false;
    GranulatorRig rig([&](long n) { return silent ? 0.0f : tone(n); });
    rig.processor.Panning.SetValue(0.5f, 0.5f);
    rig.processor.DelayTime.SetValue(200.0f, 400.0f);  // grains read well inside the frozen part
    rig.Start();
    rig.RunUntil(44100);
    rig.processor.Freeze.SetValue(true);
    rig.RunUntil(44100 + 2205);
    silent = true;
    rig.RunUntil(88200);
    silent = false;
    rig.RunUntil(88200 + 22050);
    rig.processor.Freeze.SetValue(false);
    rig.RunUntil(44100 * 3);
    const std::vector<float>& out = rig.Out(0);

    const double steadyLevel = RmsIn(out, 22050, 44100);
    EXPECT_GT(steadyLevel, 0.1);
    EXPECT_GT(RmsIn(out, 88200 - 22050, 88200), 0.5 * steadyLevel);  // the frozen tone, input silent
    auto steepest = [&](std::size_t from, std::size_t to) {
        double d = 0.0;
        for (std::size_t i = from; i + 1 < to; ++i) d = std::max(d, static_cast<double>(std::fabs(out[i + 1] - out[i])));
        return d;
    };
    const double steady = steepest(22050, 44100);
    EXPECT_GT(steady, 0.01);
    EXPECT_LT(steepest(44100, 44100 * 3), 1.5 * steady);
}

// Each range draws from a generator of its own, and each granulator from its
// own set: grain lengths say nothing about pans, and two granulators made one
// after the other do not play alike.
TEST(Granulator, GeneratorsAreDecorrelated) {
    GranulatorRig rig(Square);
    FixedGrains(rig.processor, 300.0f, 100.0f);
    rig.processor.GrainDuration.SetValue(10.0f, 200.0f);
    rig.processor.Panning.SetValue(0.0f, 1.0f);
    rig.Start();
    rig.RunUntil(44100 * 12);
    const std::vector<float> both = rig.Both();
    std::vector<double> lengths, pans;
    const std::vector<long> onsets = Onsets(both, 0.02, 500);
    for (long onset : onsets) {
        long end = onset;
        for (long i = onset; i < onset + 9000 && i < static_cast<long>(both.size()); ++i)
            if (std::fabs(both[static_cast<std::size_t>(i)]) > 0.02) end = i;
        if (end + 500 >= static_cast<long>(both.size())) break;
        double left = 0.0, right = 0.0;
        for (long i = onset; i <= end; ++i) {
            left += std::fabs(rig.Out(0)[static_cast<std::size_t>(i)]);
            right += std::fabs(rig.Out(1)[static_cast<std::size_t>(i)]);
        }
        lengths.push_back(static_cast<double>(end - onset));
        pans.push_back(right / (left + right));
    }
    ASSERT_GE(lengths.size(), 30u);
    auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()); };
    const double ml = mean(lengths), mp = mean(pans);
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        sxy += (lengths[i] - ml) * (pans[i] - mp);
        sxx += (lengths[i] - ml) * (lengths[i] - ml);
        syy += (pans[i] - mp) * (pans[i] - mp);
    }
    EXPECT_LT(std::fabs(sxy / std::sqrt(sxx * syy)), 0.5);
    // The draws spread over their ranges.
    EXPECT_GT(*std::max_element(lengths.begin(), lengths.end()) - *std::min_element(lengths.begin(), lengths.end()), 4000.0);
    EXPECT_GT(*std::max_element(pans.begin(), pans.end()) - *std::min_element(pans.begin(), pans.end()), 0.5);

    // Two granulators seeded from the same second.
    std::vector<std::vector<float>> outs;
    for (int i = 0; i < 2; ++i) {
        ClockRig<QWDLGranulator> plain;
        FunctionSource source(&plain.context, Square);
        plain.context.Connect(&source, 0, &plain.processor, 0, true);
        plain.Start();
        plain.Run(200);
        outs.push_back(plain.Out(0));
    }
    double differs = 0.0;
    for (std::size_t i = 0; i < outs[0].size(); ++i) differs = std::max(differs, static_cast<double>(std::fabs(outs[0][i] - outs[1][i])));
    EXPECT_GT(differs, 0.05);
}
