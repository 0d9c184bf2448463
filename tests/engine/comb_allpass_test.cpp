/*
 * Checks the tuned comb and allpass filters against exact impulse responses and against a plain
 * sample-by-sample recursion. A comb runs in three forms: Process writes its output, ProcessAdd
 * adds a scaled result onto what the output already holds, and ProcessBlock holds one delay for a
 * whole block. The allpass runs only block by block. Helpers in the anonymous namespace choose the
 * form at run time, so one test body can loop over every form, and ImpulseResponse drives a unit
 * impulse followed by silence through a filter. Other tests cover clamping of bad tuning, delay
 * and gain, glides on retuning, and the decay gain used for reverb loops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/sgdelay.h"

namespace {
// The four ways a test can drive a filter: the three comb calls and the allpass block call.
// RunBlock and Filter switch on it.
enum class Form { replace, add, block, allpass };

// Label passed to SCOPED_TRACE so a failure shows which form ran. The fallback after the switch
// only covers a value outside the enumerators.
const char* Name(Form f) {
    switch (f) {
        case Form::replace: return "replace";
        case Form::add: return "add";
        case Form::block: return "block";
        case Form::allpass: return "allpass";
    }
    return "?";
}

// One block through a comb in the given form (the add form with output gain
// addGain on top of what out holds), or through an allpass.
void RunBlock(Form form, SGComb& comb, SGAllpass& allpass, const SGSignal& in, SGSignal& out, float addGain = 1.0f) {
    // Only one of comb and allpass is used on each call. The other is a placeholder, so every test
    // can share this signature.
    switch (form) {
        case Form::replace: comb.Process(in, out); break;
        case Form::add: comb.ProcessAdd(in, out, addGain); break;
        case Form::block: comb.ProcessBlock(in, out); break;
        case Form::allpass: allpass.ProcessBlock(in, out); break;
    }
}

// Returns the filter a form uses, through the common SGTunedDelay base. Tune, delay and gain calls
// in shared test bodies then reach the allpass for Form::allpass and the comb for every other
// form.
SGTunedDelay& Filter(Form form, SGComb& comb, SGAllpass& allpass) {
    return form == Form::allpass ? static_cast<SGTunedDelay&>(allpass) : comb;
}

// Impulse response of nBlocks blocks.
std::vector<float> ImpulseResponse(Form form, SGComb& comb, SGAllpass& allpass, int nBlocks) {
    std::vector<float> y;
    SGSignal in, out;
    // A unit impulse at sample 0 of the first block. in is zeroed after that block, so every later
    // block feeds silence.
    in[0] = 1.0f;
    for (int b = 0; b < nBlocks; ++b) {
        // Cleared every block because the add form sums into out. This way it adds onto zero and
        // gives the same response as the other forms.
        out = 0.0f;
        RunBlock(form, comb, allpass, in, out);
        in = 0.0f;
        // The result holds nBlocks * BlockLength samples, and index n is response sample n.
        y.insert(y.end(), out.Data(), out.Data() + BlockLength);
    }
    return y;
}
}  // namespace

TEST(Comb, RingHoldsWholeBlocksPlusOneAndTunesDownTo16Hz) {
    // 0.06 s at 44100 Hz is 2646 samples, or 10.34 blocks of 256. Ten whole blocks plus one give a
    // ring of 2816. Before any Tune the frequency reads 440, and no delay ramp is set yet.
    SGComb comb(0.06);
    EXPECT_EQ(comb.Length(), 2816);
    EXPECT_EQ(comb.Frequency(), 440.0);
    EXPECT_FALSE(comb.DelayRamp().IsSet());
    // 16 Hz needs 44100 / 16 = 2756.25 samples of delay. That fits below L - 1 = 2815, so the
    // delay is kept as asked.
    comb.Tune(16.0);
    EXPECT_EQ(comb.Frequency(), 16.0);
    EXPECT_EQ(comb.DelayRamp().Value(), 2756.25);
    // 0.1017 s is 4484.97 samples, or 17.5 blocks. Seventeen whole blocks plus one give 18 blocks,
    // which is 4608 samples.
    EXPECT_EQ(SGAllpass(0.0017 + 0.1).Length(), 4608);

    // By output: an impulse comes out 2756.25 samples later, split 0.75 / 0.25.
    SGAllpass unused(0.01);
    // Gain 0 leaves a single pass through the delay, so the output is only the delayed impulse.
    // Twelve blocks (3072 samples) reach past it.
    comb.SetGainTarget(0.0);
    const std::vector<float> y = ImpulseResponse(Form::replace, comb, unused, 12);
    for (std::size_t n = 0; n < y.size(); ++n) {
        // The 0.25 fraction puts a weight of 1 - 0.25 on sample 2756 and 0.25 on sample 2757.
        const float expected = n == 2756 ? 0.75f : n == 2757 ? 0.25f : 0.0f;
        ASSERT_NEAR(y[n], expected, 1e-6f) << n;
    }
}

// Below SampleRate / (L - 1) the ring cannot hold the loop: the delay stops at
// L - 1 samples and the stored frequency is the one actually heard.
TEST(Comb, TuningBelowTheRingIsClampedToTheLongestDelay) {
    // 15 Hz lies just under 44100 / 2815 = 15.67 Hz. The zero, negative and NaN values show that
    // these land on the same longest delay.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double hz : {15.0, 1.0, 0.0, -20.0, nan}) {
        SCOPED_TRACE(hz);
        SGComb comb(0.06);
        SGAllpass unused(0.01);
        comb.Tune(hz);
        EXPECT_EQ(comb.DelayRamp().Value(), 2815.0);
        // The stored frequency is worked out again from the clamped delay, not kept as requested.
        EXPECT_DOUBLE_EQ(comb.Frequency(), 44100.0 / 2815.0);
        comb.SetGainTarget(0.5);
        const std::vector<float> y = ImpulseResponse(Form::replace, comb, unused, 23);
        for (std::size_t n = 0; n < y.size(); ++n) {
            // With gain 0.5, the first echo comes at 2815 at full height and the second at 5630 at
            // half height. 23 blocks are 5888 samples, which ends before a third echo at 8445.
            const float expected = n == 2815 ? 1.0f : n == 5630 ? 0.5f : 0.0f;
            ASSERT_NEAR(y[n], expected, 1e-6f) << n;
        }
    }
}

TEST(Comb, ImpulseGivesEchoesHalvingEveryPeriodAt441Hz) {
    for (Form form : {Form::replace, Form::add, Form::block}) {
        SCOPED_TRACE(Name(form));
        SGComb comb(0.06);
        SGAllpass unused(0.01);
        // 441 Hz is exactly 100 samples, so the echoes land on whole samples with no interpolation
        // between neighbours.
        comb.Tune(441.0);
        comb.SetGainTarget(0.5);
        const std::vector<float> y = ImpulseResponse(form, comb, unused, 3);
        for (std::size_t n = 0; n < y.size(); ++n) {
            // Echo k sits at sample 100k with height 0.5^(k-1): 1 at 100, 0.5 at 200, down to
            // 0.5^6 = 0.015625 at 700. That is the last echo inside 768 samples.
            const float expected = n % 100 == 0 && n > 0 ? std::pow(0.5f, static_cast<float>(n / 100 - 1)) : 0.0f;
            ASSERT_NEAR(y[n], expected, 1e-6f) << n;
        }
        // Exact equality here, beyond the tolerance above, shows that whole-sample delays carry
        // the impulse through with no rounding.
        EXPECT_EQ(y[100], 1.0f);
        EXPECT_EQ(y[200], 0.5f);
        EXPECT_EQ(y[300], 0.25f);
    }
}

TEST(Comb, AddFormAddsTheScaledCombOutput) {
    // Two combs with identical settings. twin's Process output is the reference the add form is
    // measured against.
    SGComb comb(0.06), twin(0.06);
    for (SGComb* c : {&comb, &twin}) {
        c->Tune(441.0);
        c->SetGainTarget(0.5);
    }
    SGSignal in, out, reference;
    // The impulse sits at sample 3. With a 100-sample loop, echoes at 103 and 203 fall in the
    // first block, and echoes from 303 on fall in the second.
    in[3] = 1.0f;
    for (int b = 0; b < 2; ++b) {
        // Prefilling with 0.25 every block checks that ProcessAdd keeps what out held instead of
        // overwriting it.
        for (unsigned i = 0; i < BlockLength; ++i) out[i] = 0.25f;
        comb.ProcessAdd(in, out, 0.5f);
        twin.Process(in, reference);
        // The expected value is the prefill plus addGain 0.5 times the twin's plain output.
        for (unsigned i = 0; i < BlockLength; ++i) ASSERT_FLOAT_EQ(out[i], 0.25f + 0.5f * reference[i]) << i;
        in = 0.0f;
    }
}

TEST(Allpass, ImpulseResponseHasTheSchroederShapeAndUnitEnergy) {
    struct Case {
        double delay, gain;
    };
    // Gains of both signs and delays from 75 to 1000 samples. All delays are whole numbers, so
    // each echo falls on a single sample.
    const Case cases[] = {{100, 0.5}, {75, 0.7}, {220, 0.7}, {1000, -0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", gain " << c.gain);
        SGComb unused(0.01);
        SGAllpass allpass(0.1);
        allpass.SetDelayTarget(c.delay);
        allpass.SetGainTarget(c.gain);
        // 200 blocks are 51200 samples, long enough for the tail to die away so the energy sum
        // reaches 1 within 1e-4.
        const std::vector<float> y = ImpulseResponse(Form::allpass, unused, allpass, 200);
        // Tracing the recursion checked further down: at 0 the loop stores 1 and outputs -g. After
        // d samples the 1 returns, g is stored, and the output is 1 - g*g. At 2d, g returns and
        // the output is g(1 - g*g). For g = 0.5 these are -0.5, 0.75 and 0.375.
        const float g = static_cast<float>(c.gain);
        const int d = static_cast<int>(c.delay);
        EXPECT_NEAR(y[0], -g, 1e-6f);              // the direct path
        EXPECT_NEAR(y[d], 1 - g * g, 1e-6f);       // first pass round the loop
        EXPECT_NEAR(y[2 * d], g * (1 - g * g), 1e-6f);
        // One sample after the first echo the output is 0, so a whole-sample delay does not spread
        // the echo.
        EXPECT_NEAR(y[d + 1], 0.0f, 1e-6f);
        double energy = 0;
        for (float v : y) energy += static_cast<double>(v) * v;
        EXPECT_NEAR(energy, 1.0, 1e-4) << "an allpass keeps the energy of what goes in";
    }
}

// The block-rate and per-sample forms against a plain sample-by-sample
// reference of the same recursion over the whole history, with retuning and a
// gain change on the way, many trips round the ring, delays on both sides of a
// block, the shortest and the longest, and the input in place of the output.
TEST(CombAndAllpass, MatchTheSampleBySampleRecursion) {
    // The delays include 1 (the shortest), 1023 = L - 1 (the longest), whole and fractional
    // values, and values either side of the 256-sample block.
    const double delays[] = {1.0, 2.5, 37.25, 255.5, 256.0, 257.5, 600.3, 1023.0};
    // A fixed seed makes a failure repeat with the same noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (Form form : {Form::replace, Form::add, Form::block, Form::allpass}) {
        for (std::size_t k = 0; k < std::size(delays); ++k) {
            for (bool inPlace : {false, true}) {
                // The second delay is three entries further on, so every run retunes to a
                // different value, often jumping between short and long.
                const double first = delays[k], second = delays[(k + 3) % std::size(delays)];
                SCOPED_TRACE(testing::Message() << Name(form) << ", delay " << first << " then " << second
                                                << (inPlace ? ", in place" : ""));
                SGComb comb(0.02);  // L = 1024
                SGAllpass allpass(0.02);
                SGTunedDelay& filter = Filter(form, comb, allpass);
                ASSERT_EQ(filter.Length(), 1024);
                SGVInterp delay, gain;  // the reference's own ramps
                std::vector<double> v;  // everything written into the loop
                // Reads before the first sample count as 0, which matches a filter that starts out
                // silent.
                auto at = [&](long t) { return t < 0 ? 0.0 : v[static_cast<std::size_t>(t)]; };
                SGSignal in, out, pre;
                for (int b = 0; b < 12; ++b) {
                    if (b == 0 || b == 8) {  // block 8 starts at ring position 0
                        const double d = b == 0 ? first : second;
                        filter.SetDelayTarget(d);
                        delay.SetTarget(d);
                    }
                    if (b == 0 || b == 3) {
                        const double g = b == 0 ? 0.6 : -0.4;
                        filter.SetGainTarget(g);
                        gain.SetTarget(g);
                    }
                    for (unsigned i = 0; i < BlockLength; ++i) {
                        in[i] = noise(random);
                        // When in place, the target already holds the input, so pre equals in.
                        // Otherwise pre is separate noise at 0.3 of the level, which the add form
                        // must keep.
                        pre[i] = inPlace ? in[i] : 0.3f * noise(random);
                    }
                    // A copy of the input taken before processing, because in place the call
                    // overwrites in with its output.
                    const SGSignal input = in;
                    SGSignal& target = inPlace ? in : out;
                    // The target starts as pre so the add form has something to add onto. The
                    // other forms must overwrite it.
                    target = pre;
                    // 0.7 is the add form's output gain, reused in its expected value below. The
                    // other forms ignore it.
                    RunBlock(form, comb, allpass, in, target, 0.7f);
                    const bool blockRate = form == Form::block || form == Form::allpass;
                    // The block-rate forms use the delay reached at the end of the block for all
                    // 256 samples, so the reference ramp jumps a whole block and then holds. The
                    // per-sample forms step the ramp on every sample.
                    if (blockRate) delay.Advance(static_cast<int>(BlockLength));
                    for (unsigned i = 0; i < BlockLength; ++i) {
                        // The filters take the delay in single precision.
                        const double d = static_cast<float>(blockRate ? delay.Value() : delay.Next());
                        // Gain steps once per sample in every form.
                        const double g = static_cast<float>(gain.Next());
                        const long n = static_cast<long>(v.size());
                        // Splits d into the whole offset c and the weight f. For d = 2.5, c = 3
                        // and f = 0.5, which gives the midpoint of v[n-3] and v[n-2]. For a whole
                        // d = 256, f = 1 and the result is exactly v[n-256].
                        const long c = static_cast<long>(std::floor(d)) + 1;
                        const double f = c - d;
                        const double delayed = at(n - c) + (at(n - c + 1) - at(n - c)) * f;
                        double expected;
                        if (form == Form::allpass) {
                            // Allpass: the loop stores the input plus g times what came back. The
                            // output is what came back minus g times what was stored.
                            v.push_back(delayed * g + input[i]);
                            expected = delayed - g * v.back();
                        } else {
                            // Comb: the loop stores the input plus g times the delayed value. The
                            // output is the delayed value alone, and the add form adds 0.7 of it
                            // onto pre.
                            v.push_back(g * delayed + input[i]);
                            expected = form == Form::add ? pre[i] + 0.7 * delayed : delayed;
                        }
                        // The 2e-5 tolerance absorbs single-precision rounding built up over 12
                        // blocks of feedback.
                        ASSERT_NEAR(target[i], expected, 2e-5) << "block " << b << ", sample " << i;
                    }
                }
            }
        }
    }
}

// Retuning glides the delay over one block in the per-sample forms, and jumps
// at the next block start in the block form. With no feedback and the sample
// index as input, the output is the index minus the delay in force.
TEST(Comb, RetuningGlidesOrJumps) {
    for (Form form : {Form::replace, Form::add, Form::block}) {
        SCOPED_TRACE(Name(form));
        SGComb comb(0.06);
        SGAllpass unused(0.01);
        comb.Tune(441.0);  // 100 samples, at once
        comb.SetGainTarget(0.0);
        SGSignal in, out;
        for (int b = 0; b < 4; ++b) {
            if (b == 2) comb.Tune(220.5);  // 200 samples
            for (unsigned i = 0; i < BlockLength; ++i) in[i] = static_cast<float>(b * 256 + static_cast<int>(i));
            out = 0.0f;
            RunBlock(form, comb, unused, in, out);
            if (b == 0) continue;  // history still filling
            for (unsigned i = 0; i < BlockLength; ++i) {
                double delay = 100.0;
                // In block 2 the per-sample forms glide by 100/256 per sample, from 100.39 at
                // sample 0 to 200 at sample 255. The block form applies 200 to the whole block.
                if (b == 2) delay = form == Form::block ? 200.0 : 100.0 + 100.0 * (i + 1) / 256.0;
                if (b == 3) delay = 200.0;
                ASSERT_NEAR(out[i], in[i] - delay, 1e-3) << "block " << b << ", sample " << i;
            }
        }
    }
}

// Even after the block form has already run, the first Tune must set the delay outright, with no
// ramp steps left to glide through.
TEST(Comb, FirstTuningJumpsEvenInTheBlockForm) {
    SGComb comb(0.06);
    SGSignal in, out;
    comb.ProcessBlock(in, out);  // run before any tuning: a 1-sample loop of gain 0
    comb.Tune(441.0);
    EXPECT_EQ(comb.DelayRamp().Value(), 100.0);
    EXPECT_EQ(comb.DelayRamp().StepsLeft(), 0);
}

TEST(CombAndAllpass, BadSettingsStayInsideTheRing) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double hz, samples, gain;  // NaN hz: not tuned; NaN samples: not set
    };
    // -1 stands for setting a NaN delay, because NaN in samples already means the delay is left
    // unset.
    const Case cases[] = {
        {"never tuned", nan, nan, 0.5},   {"0 Hz", 0.0, nan, 0.5},          {"-5 Hz", -5.0, nan, 0.5},
        {"infinite Hz", inf, nan, 0.5},   {"1 GHz", 1e9, nan, 0.5},         {"NaN samples", 441.0, -1.0, 0.5},
        {"-3 samples", 441.0, -3.0, 0.5}, {"1e12 samples", 441.0, 1e12, 0.5}, {"NaN gain", 441.0, nan, nan},
        {"infinite gain", 441.0, nan, inf},
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (Form form : {Form::replace, Form::add, Form::block, Form::allpass}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << Name(form) << ", " << c.name);
            SGComb comb(0.01);
            SGAllpass allpass(0.01);
            SGTunedDelay& filter = Filter(form, comb, allpass);
            // The calls go through the common base, so both filters face the same settings.
            if (!std::isnan(c.hz)) filter.Tune(c.hz);
            if (c.samples == -1.0) filter.SetDelayTarget(nan);
            else if (!std::isnan(c.samples)) filter.SetDelayTarget(c.samples);
            filter.SetGainTarget(c.gain);
            // When a delay is set at all, it must lie in [1, L - 1]. Cases that never set one may
            // leave the ramp unset.
            if (filter.DelayRamp().IsSet()) {
                EXPECT_GE(filter.DelayRamp().Value(), 1.0);
                EXPECT_LE(filter.DelayRamp().Value(), filter.Length() - 1.0);
            }
            EXPECT_TRUE(std::isfinite(filter.Frequency()));
            SGSignal in, out;
            for (int b = 0; b < 20; ++b) {
                for (unsigned i = 0; i < BlockLength; ++i) in[i] = noise(random);
                out = 0.0f;
                RunBlock(form, comb, allpass, in, out);
                // The noise stays within ±1, so an output above 100 within 20 blocks means a loop
                // that keeps growing.
                for (unsigned i = 0; i < BlockLength; ++i) ASSERT_LT(std::abs(out[i]), 100.0f) << b << ":" << i;
            }
        }
    }
}

TEST(DecayGain, ReverbLoopsDecayBy60dBInTheReverbTime) {
    struct Case {
        double loopSeconds, gain;
    };
    // Loop lengths in seconds, each with the gain that falls 60 dB in 1 s, which is 0.001^(loop /
    // time). For 0.0297 s this gives 0.001^0.0297 = 0.815.
    const Case cases[] = {{0.0297, 0.815}, {0.0371, 0.774}, {0.0411, 0.753}, {0.0437, 0.739}};
    // SGDecayGain takes the loop frequency, so each loop length is turned into hertz first.
    for (const Case& c : cases) EXPECT_NEAR(SGDecayGain(1.0 / c.loopSeconds, 1.0), c.gain, 1e-3) << c.loopSeconds;
    // Zero frequency, zero or negative time, and NaN all give a gain of 0.
    EXPECT_EQ(SGDecayGain(0.0, 1.0), 0.0);
    EXPECT_EQ(SGDecayGain(100.0, 0.0), 0.0);
    EXPECT_EQ(SGDecayGain(100.0, -2.0), 0.0);
    EXPECT_EQ(SGDecayGain(std::numeric_limits<double>::quiet_NaN(), 1.0), 0.0);

    // By output: a comb whose gain comes from a 0.5 s decay time. Each echo's
    // area (the fractional delay smears it over a few samples) falls by 60 dB
    // per 0.5 s.
    const double loop = 0.0297, decay = 0.5;
    SGComb comb(0.06);
    SGAllpass unused(0.01);
    // 1 / 0.0297 s is about 33.67 Hz, a delay of about 1309.8 samples, which is well within the
    // 2815 the ring allows.
    comb.Tune(1.0 / loop);
    comb.SetGainTarget(SGDecayGain(comb.Frequency(), decay));
    const std::vector<float> y = ImpulseResponse(Form::replace, comb, unused, 120);
    // The period comes from the stored frequency, so the echo centres follow the delay the comb
    // actually uses.
    const double period = SampleRate / comb.Frequency();
    // The loop stops before the window of 8 samples either side would pass the end of the 30720
    // samples.
    for (int echo = 1; echo * period + 8 < static_cast<double>(y.size()); ++echo) {
        double area = 0;
        const long centre = std::lround(echo * period);
        for (long n = centre - 8; n <= centre + 8; ++n) area += y[static_cast<std::size_t>(n)];
        // The first echo passes the loop once with no gain applied, so it is the reference. Echo k
        // has had k - 1 gain steps, which is (k - 1) * loop seconds of decay.
        const double seconds = (echo - 1) * loop;
        // Dividing by 0.001^(seconds / 0.5) must give 1, which means each echo's area falls by 60
        // dB every 0.5 s.
        ASSERT_NEAR(area / std::pow(0.001, seconds / decay), 1.0, 1e-3) << "echo " << echo;
    }
}
