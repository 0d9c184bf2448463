/*
 * Checks SGSignal, a fixed block of BlockLength floats, and the two processors built on it.
 * SGDcBlocker's per-sample and per-block forms must agree with each other and with an exact long
 * double reference. SGDither's output ranges, seeding and Fill/Add forms are pinned down. Results
 * are compared element by element against plain float arithmetic on copies taken before each
 * operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/sgsignal.h"

namespace {
// Gives start, start+step, start+2*step and so on across one block, so every element differs and
// index mistakes show.
SGSignal Ramp(float start, float step) {
    SGSignal s;
    for (unsigned i = 0; i < BlockLength; ++i) s[i] = start + step * static_cast<float>(i);
    return s;
}
}  // namespace

TEST(Signal, ConstructsFilledAndCopiesIndependently) {
    SGSignal silence(0.0f);
    for (unsigned i = 0; i < BlockLength; ++i) ASSERT_EQ(silence[i], 0.0f);
    SGSignal a(0.25f);
    // Each copy is changed at a different index to show that neither shares storage with the
    // other.
    SGSignal b(a);
    b[7] = 3.0f;
    EXPECT_EQ(a[7], 0.25f);
    a[9] = -1.0f;
    EXPECT_EQ(b[9], 0.25f);
}

TEST(Signal, ElementWiseOperations) {
    const SGSignal s = Ramp(1.0f, 1.0f);  // 1, 2, 3, ...
    const SGSignal u = Ramp(0.5f, 0.0f);  // 0.5 everywhere
    struct Case {
        const char* name;
        void (*apply)(SGSignal& t, const SGSignal& s, const SGSignal& u);
        float (*expect)(float t, float s, float u);
    };
    // Each case pairs an operation with the value it should give per element from t before the
    // call, s and u. Because s runs from 1 upward and u is 0.5 everywhere, the divide cases never
    // divide by zero.
    const Case cases[] = {
        {"assign", [](SGSignal& t, const SGSignal& s, const SGSignal&) { t = s; }, [](float, float s, float) { return s; }},
        {"assign value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t = 4.0f; }, [](float, float, float) { return 4.0f; }},
        {"add", [](SGSignal& t, const SGSignal& s, const SGSignal&) { t += s; }, [](float t, float s, float) { return t + s; }},
        {"add value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t += 2.0f; }, [](float t, float, float) { return t + 2.0f; }},
        {"subtract", [](SGSignal& t, const SGSignal& s, const SGSignal&) { t -= s; }, [](float t, float s, float) { return t - s; }},
        {"subtract value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t -= 2.0f; }, [](float t, float, float) { return t - 2.0f; }},
        {"multiply", [](SGSignal& t, const SGSignal& s, const SGSignal&) { t *= s; }, [](float t, float s, float) { return t * s; }},
        {"multiply value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t *= 3.0f; }, [](float t, float, float) { return t * 3.0f; }},
        {"divide", [](SGSignal& t, const SGSignal& s, const SGSignal&) { t /= s; }, [](float t, float s, float) { return t / s; }},
        {"divide value", [](SGSignal& t, const SGSignal&, const SGSignal&) { t /= 4.0f; }, [](float t, float, float) { return t / 4.0f; }},
        {"add scaled", [](SGSignal& t, const SGSignal& s, const SGSignal&) { t.AddScaled(s, 0.5f); }, [](float t, float s, float) { return t + s * 0.5f; }},
        {"add product", [](SGSignal& t, const SGSignal& s, const SGSignal& u) { t.AddProduct(s, u); }, [](float t, float s, float u) { return t + s * u; }},
        {"set scaled", [](SGSignal& t, const SGSignal& s, const SGSignal&) { t.SetScaled(s, -2.0f); }, [](float, float s, float) { return s * -2.0f; }},
        {"set product", [](SGSignal& t, const SGSignal& s, const SGSignal& u) { t.SetProduct(s, u); }, [](float, float s, float u) { return s * u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // t runs from -3 in steps of 0.125 and crosses zero at index 24, so signs change within
        // the block. before keeps the values the expectation needs once t is overwritten.
        SGSignal t = Ramp(-3.0f, 0.125f);
        const SGSignal before(t);
        c.apply(t, s, u);
        for (unsigned i = 0; i < BlockLength; ++i) ASSERT_FLOAT_EQ(t[i], c.expect(before[i], s[i], u[i])) << i;
    }
}

TEST(Signal, AddingToItselfDoublesAndDivisionByZeroIsUnchecked) {
    SGSignal s = Ramp(1.0f, 1.0f);
    // Source and target are the same signal here, yet every element must double: element 255 holds
    // 256 and becomes 512.
    s += s;
    EXPECT_EQ(s[0], 2.0f);
    EXPECT_EQ(s[255], 512.0f);

    SGSignal t(1.0f);
    t[1] = 0.0f;
    t[2] = -1.0f;
    SGSignal zeros(0.0f);
    // Under IEEE float rules 1/0 gives +inf, 0/0 gives NaN and -1/0 gives -inf, and the signal
    // does not check for zero.
    t /= zeros;
    EXPECT_TRUE(std::isinf(t[0]) && t[0] > 0);
    EXPECT_TRUE(std::isnan(t[1]));
    EXPECT_TRUE(std::isinf(t[2]) && t[2] < 0);
}

TEST(DcBlocker, RemovesConstantWithoutChangingSign) {
    SGDcBlocker blocker;
    SGSignal ones(1.0f), out;
    blocker.Filter(ones, out);
    // Starting from zero state, the recursion ZeroGain*(x-x1)+PoleGain*y1 used as the reference
    // below makes the first output for a unit input equal to ZeroGain.
    EXPECT_FLOAT_EQ(out[0], 0.999827f);
    float last = out[0];
    for (int block = 0; block < 200; ++block) {
        blocker.Filter(ones, out);
        for (unsigned i = 0; i < BlockLength; ++i) {
            ASSERT_GT(out[i], 0.0f);
            // The response to a constant decays toward zero without crossing it, so each sample,
            // across block boundaries too, is positive and no larger than the one before.
            ASSERT_LE(out[i], last);
            last = out[i];
        }
    }
    EXPECT_LT(last, 0.01f);  // about 20 time constants of the 0.17 Hz corner have passed
}

TEST(DcBlocker, SignalFormMatchesSampleFormInPlace) {
    SGDcBlocker a, b;
    SGSignal s = Ramp(0.3f, 0.01f);
    SGSignal expected;
    // a runs one sample at a time as the reference. b filters s into itself, and ASSERT_EQ demands
    // bit-equal results from the in-place signal form.
    for (unsigned i = 0; i < BlockLength; ++i) expected[i] = a.Filter(s[i]);
    b.Filter(s, s);
    for (unsigned i = 0; i < BlockLength; ++i) ASSERT_EQ(s[i], expected[i]);
}

// The block form sums the feedback in another order: measured against the filter
// worked out in long double (from the same single-precision gains), it strays
// about as far as the sample-by-sample form (both carry their roundings through
// the pole's long memory), over noise riding on a DC offset, a step and the long
// decay after it, and in place.
TEST(DcBlocker, BlockFormKeepsAsCloseToTheExactFilterAsTheSampleForm) {
    SGDcBlocker serial, block;
    SGDither noise(99);
    noise.SetRange(-1.0, 1.0);
    // State of the long double reference filter, carried across all 3000 blocks just as the two
    // filters carry their own.
    long double x1 = 0.0L, y1 = 0.0L;
    double serialWorst = 0.0, blockWorst = 0.0, peak = 0.0;
    for (int b = 0; b < 3000; ++b) {
        SGSignal in;
        if (b < 1000) {
            noise.Fill(in);
            in += 0.5f;  // noise over a DC offset
        } else if (b < 1500) {
            in = 1.0f;  // a step
        } else {
            in = 0.0f;  // and the decay after it
        }
        SGSignal bySample, byBlock = in;
        serial.Filter(in, bySample);
        block.FilterBlock(byBlock.Data(), byBlock.Data());
        for (unsigned i = 0; i < BlockLength; ++i) {
            const long double x = in[i];
            const long double y = static_cast<long double>(SGDcBlocker::ZeroGain) * (x - x1) +
                                  static_cast<long double>(SGDcBlocker::PoleGain) * y1;
            x1 = x;
            y1 = y;
            serialWorst = std::max(serialWorst, static_cast<double>(std::fabs(bySample[i] - y)));
            blockWorst = std::max(blockWorst, static_cast<double>(std::fabs(byBlock[i] - y)));
            peak = std::max(peak, static_cast<double>(std::fabs(y)));
        }
    }
    // The step must drive the output close to full scale, or the error bounds below would be
    // judged on a near-silent signal.
    ASSERT_GT(peak, 0.9);
    // The 1e-6 floor keeps this bound usable if the sample form happens to stray by almost
    // nothing.
    EXPECT_LE(blockWorst, 2.0 * std::max(serialWorst, 1e-6)) << "sample form strays by " << serialWorst;
    EXPECT_LT(blockWorst, 1e-5);
}

TEST(Dither, StaysInItsRanges) {
    // Over 100000 draws, Next must stay in [0, 1) by default and in [-DenormalGuard,
    // DenormalGuard) after SetDenormalGuardRange.
    SGDither fresh(12345 << 16);
    SGDither guard(987 << 16);
    guard.SetDenormalGuardRange();
    for (int i = 0; i < 100000; ++i) {
        const double v = fresh.Next();
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        const double g = guard.Next();
        ASSERT_GE(g, -SGDither::DenormalGuard);
        ASSERT_LT(g, SGDither::DenormalGuard);
    }
}

TEST(Dither, SameSecondGivesSameSequenceAndAddFormAdds) {
    SGDither a, b;  // both seeded from the calendar second
    // The two seeds differ if the second changes between the constructions, so the sequences are
    // compared only when the seeds match.
    if (a.Seed() == b.Seed()) {
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Next(), b.Next());
    }
    SGDither c(42 << 16), d(42 << 16);
    SGSignal filled, added(0.5f);
    c.Fill(filled);
    // With equal seeds, Add must add exactly the values that Fill writes, here on top of 0.5.
    d.Add(added);
    for (unsigned i = 0; i < BlockLength; ++i) ASSERT_FLOAT_EQ(added[i], 0.5f + filled[i]);
}
