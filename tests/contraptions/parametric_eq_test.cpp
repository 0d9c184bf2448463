// The parametric equalisers: flat sections pass the signal, measured responses
// follow their transfer functions, a narrow loud band rings without running away, and
// the two bands' like-named properties keep their own values.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "contraptions/StereoBiquad.h"
#include "engine/sgpreset.h"
#include "wired_processor.h"

using wired::Rig;

namespace {

using Complex = std::complex<double>;
constexpr double Pi = std::numbers::pi;

// Expected responses, worked out here from each section's transfer function.
struct Biquad {
    double b0, b1, b2, a1, a2;  // a0 = 1
    Complex At(double hz) const {
        const Complex z1 = std::polar(1.0, -2.0 * Pi * hz / SampleRate);
        return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
    }
};

Biquad LowShelf(double fc, double db) {
    const double A = std::pow(10.0, db / 40.0), w = 2.0 * Pi * fc / SampleRate;
    const double c = std::cos(w), h = std::sqrt(2.0 * A) * std::sin(w);
    const double a0 = (A + 1) + (A - 1) * c + h;
    return {A * ((A + 1) - (A - 1) * c + h) / a0, 2 * A * ((A - 1) - (A + 1) * c) / a0,
            A * ((A + 1) - (A - 1) * c - h) / a0, -2 * ((A - 1) + (A + 1) * c) / a0, ((A + 1) + (A - 1) * c - h) / a0};
}

// Like the low shelf mirrored, except that h carries a further factor A.
Biquad HighShelf(double fc, double db) {
    const double A = std::pow(10.0, db / 40.0), w = 2.0 * Pi * fc / SampleRate;
    const double c = std::cos(w), h = A * std::sqrt(2.0 * A) * std::sin(w);
    const double a0 = (A + 1) - (A - 1) * c + h;
    return {A * ((A + 1) + (A - 1) * c + h) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
            A * ((A + 1) + (A - 1) * c - h) / a0, 2 * ((A - 1) - (A + 1) * c) / a0, ((A + 1) - (A - 1) * c - h) / a0};
}

// The peaking band as the allpass combination (1 + Ap)/2 + G (1 - Ap)/2, Ap a
// second-order allpass with phase -pi at the centre and +-pi/2 at the band edges.
struct Peak {
    double fc, bw, db;
    Complex At(double hz) const {
        const double t = std::tan(Pi * bw / SampleRate), a = (1 - t) / (1 + t);
        const double d = -std::cos(2.0 * Pi * fc / SampleRate);
        const Complex z1 = std::polar(1.0, -2.0 * Pi * hz / SampleRate);
        const Complex ap = (a + d * (1 + a) * z1 + z1 * z1) / (1.0 + d * (1 + a) * z1 + a * z1 * z1);
        const double G = std::pow(10.0, db / 20.0);
        return (1.0 + ap) / 2.0 + G * (1.0 - ap) / 2.0;
    }
};

// The DC blocker ahead of the sections.
Complex DcBlocker(double hz) {
    const Complex z1 = std::polar(1.0, -2.0 * Pi * hz / SampleRate);
    return 0.999827 * (1.0 - z1) / (1.0 - 0.999655 * z1);
}

struct Settings {
    double hsFc = 10000, hsDb = 0, b1Fc = 1000, b1Bw = 20, b1Db = 0, b2Fc = 500, b2Bw = 20, b2Db = 0, lsFc = 100,
           lsDb = 0;
};

void Apply(QWParametricEqualiser& eq, const Settings& s) {
    eq.HSCutoffFrequency.SetValue(s.hsFc);
    eq.HSGain.SetValue(s.hsDb);
    eq.BP1CenterFrequency.SetValue(s.b1Fc);
    eq.BP1Bandwidth.SetValue(s.b1Bw);
    eq.BP1Gain.SetValue(s.b1Db);
    eq.BP2CenterFrequency.SetValue(s.b2Fc);
    eq.BP2Bandwidth.SetValue(s.b2Bw);
    eq.BP2Gain.SetValue(s.b2Db);
    eq.LSCutoffFrequency.SetValue(s.lsFc);
    eq.LSGain.SetValue(s.lsDb);
}

double ExpectedDb(const Settings& s, double hz) {
    const Complex h = DcBlocker(hz) * HighShelf(s.hsFc, s.hsDb).At(hz) * LowShelf(s.lsFc, s.lsDb).At(hz) *
                      Peak{s.b1Fc, s.b1Bw, s.b1Db}.At(hz) * Peak{s.b2Fc, s.b2Bw, s.b2Db}.At(hz);
    return 20.0 * std::log10(std::abs(h));
}

// Runs an impulse of the given height through one channel pair (or the one
// channel) and returns each channel's impulse response.
template <class P>
std::vector<std::vector<float>> ImpulseResponses(Rig<P>& rig, const std::vector<float>& heights, int blocks) {
    const int channels = rig->InletCount();
    std::vector<std::vector<float>> h(static_cast<std::size_t>(channels));
    for (int b = 0; b < blocks; ++b) {
        for (int c = 0; c < channels; ++c) {
            rig.In(c) = 0.0f;
            if (b == 0) rig.In(c)[0] = heights[static_cast<std::size_t>(c)];
        }
        rig.Run();
        for (int c = 0; c < channels; ++c)
            for (unsigned s = 0; s < BlockLength; ++s) h[static_cast<std::size_t>(c)].push_back(rig.Out(c)[s]);
    }
    return h;
}

double MeasuredDb(const std::vector<float>& h, double hz, double height) {
    const Complex step = std::polar(1.0, -2.0 * Pi * hz / SampleRate);
    Complex phasor = 1.0, sum = 0.0;
    for (float v : h) {
        sum += static_cast<double>(v) * phasor;
        phasor *= step;
    }
    return 20.0 * std::log10(std::abs(sum) / std::fabs(height));
}

std::vector<double> TestFrequencies() {
    std::vector<double> f;
    for (double hz = 25.0; hz < 20000.0; hz *= 1.19) f.push_back(hz);
    return f;
}

constexpr int ResponseBlocks = 256;  // 65536 samples: the DC blocker's tail has died away

template <class P>
void CheckResponse(const Settings& s, const std::vector<float>& heights) {
    Rig<P> rig;
    for (int c = 0; c < rig->InletCount(); ++c) rig.Connect(c);
    Apply(*rig, s);
    const auto h = ImpulseResponses(rig, heights, ResponseBlocks);
    for (std::size_t c = 0; c < h.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        for (double hz : TestFrequencies())
            ASSERT_NEAR(MeasuredDb(h[c], hz, heights[c]), ExpectedDb(s, hz), 0.05) << hz << " Hz";
    }
}

// A rig whose equaliser draws the same dither as `twin`. Both are seeded from
// the calendar second, so a twin that agrees with dithers made just before
// and just after the equaliser agrees with the equaliser's.
template <class P>
std::unique_ptr<Rig<P>> RigWithDitherTwin(SGDither& twin) {
    for (;;) {
        SGDither before;
        auto rig = std::make_unique<Rig<P>>();
        SGDither after;
        if (before.Seed() == after.Seed()) {
            twin = before;
            twin.SetDenormalGuardRange();
            for (int c = 0; c < (*rig)->InletCount(); ++c) rig->Connect(c);
            return rig;
        }
    }
}

// One channel of the equaliser worked in long double from the coefficients
// it uses, behind the same dither and DC blocker (which work in floats).
class ExactChannel {
public:
    long double Next(const QWParametricEqualiser& eq, float in, float dither) {
        const QWShelfCoefficients* shelves[] = {&eq.HighShelf(), &eq.LowShelf()};
        const QWPeakCoefficients* peaks[] = {&eq.Band1(), &eq.Band2()};
        long double v = blocker_.Filter(dither + in);
        for (int k = 0; k < 4; ++k) {
            long double b0, b1, b2, a1, a2;
            if (k < 2) {
                const QWShelfCoefficients& c = *shelves[k];
                b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
            } else {
                const QWPeakCoefficients& c = *peaks[k - 2];
                b0 = c.c0, b1 = c.c1, b2 = c.c2, a1 = c.c1, a2 = c.a;
            }
            long double* m = memory_[k];  // x1, x2, y1, y2
            const long double y = b0 * v + b1 * m[0] + b2 * m[1] - a1 * m[2] - a2 * m[3];
            m[1] = m[0], m[0] = v, m[3] = m[2], m[2] = y;
            v = y;
        }
        return v;
    }

private:
    SGDcBlocker blocker_;
    long double memory_[4][4] = {};
};

}  // namespace

TEST(ParametricEqualiser, SectionsAtZeroDecibelsPassTheSignal) {
    const Settings flat[] = {Settings{}, Settings{3000, 0, 50, 10, 0, 15000, 2000, 0, 3000, 0},
                             Settings{18000, 0, 7000, 700, 0, 120, 33, 0, 20, 0}};
    for (const Settings& s : flat) {
        SCOPED_TRACE(testing::Message() << "corners " << s.hsFc << " " << s.b1Fc << " " << s.b2Fc << " " << s.lsFc);
        Rig<QWMonoParametric> mono({0});
        Rig<QWStereoParametric> stereo({0, 1});
        Apply(*mono, s);
        Apply(*stereo, s);
        SGDcBlocker blocker, blockerL, blockerR;  // only the DC blocker acts
        wired::Noise noise(9);
        for (int b = 0; b < 40; ++b) {
            noise.Fill(mono.In(0), 0.8f);
            noise.Fill(stereo.In(0), 0.8f);
            noise.Fill(stereo.In(1), 0.3f);
            mono.Run();
            stereo.Run();
            for (unsigned i = 0; i < BlockLength; ++i) {
                ASSERT_NEAR(mono.Out()[i], blocker.Filter(mono.In(0)[i]), 1e-5) << "block " << b << " sample " << i;
                ASSERT_NEAR(stereo.Out(0)[i], blockerL.Filter(stereo.In(0)[i]), 1e-5) << "block " << b;
                ASSERT_NEAR(stereo.Out(1)[i], blockerR.Filter(stereo.In(1)[i]), 1e-5) << "block " << b;
            }
        }
    }
}

TEST(ParametricEqualiser, MeasuredResponsesFollowTheTransferFunctions) {
    struct Case {
        const char* name;
        Settings settings;
    };
    auto with = [](std::function<void(Settings&)> f) {
        Settings s;
        f(s);
        return s;
    };
    const Case cases[] = {
        {"low shelf +12 dB at 300 Hz", with([](Settings& s) { s.lsFc = 300, s.lsDb = 12; })},
        {"low shelf -9 dB at 100 Hz", with([](Settings& s) { s.lsDb = -9; })},
        {"high shelf +9 dB at 5 kHz", with([](Settings& s) { s.hsFc = 5000, s.hsDb = 9; })},
        {"high shelf -15 dB at 10 kHz", with([](Settings& s) { s.hsDb = -15; })},
        {"band 1 +12 dB at 1 kHz, 200 Hz wide", with([](Settings& s) { s.b1Bw = 200, s.b1Db = 12; })},
        {"band 2 -18 dB at 300 Hz, 50 Hz wide", with([](Settings& s) { s.b2Fc = 300, s.b2Bw = 50, s.b2Db = -18; })},
        {"all four", with([](Settings& s) {
             s = Settings{8000, -6, 2000, 400, 9, 700, 100, -12, 200, 6};
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("MParaEQ");
            CheckResponse<QWMonoParametric>(c.settings, {1.0f});
        }
        {
            SCOPED_TRACE("SParaEQ");  // the channels keep their own memories
            CheckResponse<QWStereoParametric>(c.settings, {1.0f, -0.5f});
        }
    }
}

TEST(ParametricEqualiser, PeakingBandReachesItsGainAtTheCentre) {
    struct Case {
        double fc, bw, db;
    };
    const Case cases[] = {{1000, 200, 12}, {300, 50, -18}, {5000, 2000, 30}, {120, 10, -30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fc << " Hz, " << c.bw << " Hz wide, " << c.db << " dB");
        Rig<QWMonoParametric> rig({0});
        rig->BP1CenterFrequency.SetValue(c.fc);
        rig->BP1Bandwidth.SetValue(c.bw);
        rig->BP1Gain.SetValue(c.db);
        const auto h = ImpulseResponses(rig, {1.0f}, ResponseBlocks);
        EXPECT_NEAR(MeasuredDb(h[0], c.fc, 1.0), c.db, 0.05);
        EXPECT_NEAR(MeasuredDb(h[0], 20.0, 1.0), 0.0, 0.5);  // far below the band
    }
}

TEST(ParametricEqualiser, ChangingOnlyAGainKeepsTheSectionsStoredCorner) {
    Rig<QWMonoParametric> rig({0});
    Settings s;
    s.hsFc = 5000, s.hsDb = 9, s.lsFc = 300, s.lsDb = -6;
    Apply(*rig, s);
    ImpulseResponses(rig, {0.0f}, 4);
    rig->HSGain.SetValue(-6.0);  // the corner stays 5 kHz
    s.hsDb = -6;
    const auto h = ImpulseResponses(rig, {1.0f}, ResponseBlocks);
    for (double hz : TestFrequencies()) ASSERT_NEAR(MeasuredDb(h[0], hz, 1.0), ExpectedDb(s, hz), 0.05) << hz << " Hz";
}

TEST(ParametricEqualiser, NarrowLoudBandRingsAtItsCentreWithoutRunningAway) {
    for (double centre : {50.0, 1000.0, 15000.0}) {
        SCOPED_TRACE(testing::Message() << "centre " << centre << " Hz");
        Rig<QWMonoParametric> rig({0});
        rig->BP2CenterFrequency.SetValue(centre);
        rig->BP2Bandwidth.SetValue(10.0);
        rig->BP2Gain.SetValue(30.0);
        const int second = static_cast<int>(SampleRate / BlockLength);
        // A quiet tone at the centre comes out 31.6 times louder.
        wired::Sine tone(centre, 0.01);
        std::vector<float> tail;
        for (int b = 0; b < 6 * second; ++b) {
            tone.Fill(rig.In(0));
            rig.Run();
            if (b >= 5 * second)
                for (unsigned i = 0; i < BlockLength; ++i) tail.push_back(rig.Out()[i]);
        }
        EXPECT_NEAR(wired::Peak(tail), 0.01 * std::pow(10.0, 1.5), 0.01 * std::pow(10.0, 1.5) * 0.02);
        // Loud noise for many seconds stays finite and bounded ...
        wired::Noise noise(13);
        float loudest = 0.0f;
        for (int b = 0; b < 20 * second; ++b) {
            noise.Fill(rig.In(0), 0.9f);
            rig.Run();
            for (unsigned i = 0; i < BlockLength; ++i) {
                ASSERT_TRUE(std::isfinite(rig.Out()[i])) << "block " << b;
                loudest = std::max(loudest, std::fabs(rig.Out()[i]));
            }
        }
        EXPECT_LT(loudest, 50.0f);
        // ... and dies away once the input stops.
        rig.In(0) = 0.0f;
        rig.Run(2 * second);
        std::vector<float> after(rig.Out().Data(), rig.Out().Data() + BlockLength);
        EXPECT_LT(wired::Peak(after), 1e-4f);
    }
}

TEST(ParametricEqualiser, BandsKeepTheirOwnValuesUnderSharedNames) {
    Rig<QWStereoParametric> rig;
    const SGPropertyList& list = rig->Properties();
    const char* names[] = {"HSCutoffFrequency", "HSGain",      "BPCenterFrequency", "BPBandwidth",       "BPGain",
                           "BPCenterFrequency", "BPBandwidth", "BPGain",            "LSCutoffFrequency", "LSGain"};
    ASSERT_EQ(list.Count(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(list.Name(i), names[i]) << "property " << i;

    Apply(*rig, Settings{12000, 3, 2500, 300, -4.5, 640, 75, 7.25, 180, -2});
    std::ostringstream written;
    list.Write(written);
    EXPECT_EQ(written.str(), "{ 12000, 3, 2500, 300, -4.5, 640, 75, 7.25, 180, -2 }");

    // A document read into a new equaliser gives each band its own values back.
    Rig<QWStereoParametric> copy;
    std::istringstream in(written.str());
    copy->Properties().Read(in);
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(copy->BP1CenterFrequency.Value(), 2500);
    EXPECT_EQ(copy->BP1Bandwidth.Value(), 300);
    EXPECT_EQ(copy->BP1Gain.Value(), -4.5);
    EXPECT_EQ(copy->BP2CenterFrequency.Value(), 640);
    EXPECT_EQ(copy->BP2Bandwidth.Value(), 75);
    EXPECT_EQ(copy->BP2Gain.Value(), 7.25);

    // So does a preset, stored, overwritten and recalled.
    SGPreset preset(rig->Properties());
    preset.Store();
    Apply(*rig, Settings{});
    preset.Recall();
    EXPECT_EQ(rig->BP1CenterFrequency.Value(), 2500);
    EXPECT_EQ(rig->BP2CenterFrequency.Value(), 640);
    EXPECT_EQ(rig->BP1Gain.Value(), -4.5);
    EXPECT_EQ(rig->BP2Gain.Value(), 7.25);
}

TEST(ParametricEqualiser, OutputIsTheExactResultRoundedOnce) {
    // Over long noise runs, with the settings changed a quarter of the way in,
    // each output sample is the exact result of the sections rounded to a
    // float: what rounds inside (the sections' own arithmetic in doubles, their
    // memories from block to block) stays far below a float's resolution, also
    // where the sections ring long or amplify much.
    const Settings cases[] = {
        Settings{8000, -6, 2000, 400, 9, 700, 100, -12, 200, 6},
        Settings{3000, 30, 15000, 2000, 30, 5000, 300, 30, 3000, 30},  // loud everywhere
        Settings{18000, -30, 50, 10, 30, 120, 10, -30, 20, 30},        // low corners, narrow bands
        Settings{10000, 0, 50, 10, -30, 15000, 10, 30, 20, -30},
    };
    const int blocks = 8 * static_cast<int>(SampleRate / BlockLength);
    for (const Settings& s : cases) {
        SCOPED_TRACE(testing::Message() << "settings " << s.hsFc << " " << s.hsDb << " " << s.b1Fc << " " << s.b1Bw
                                        << " " << s.b1Db << " " << s.b2Fc << " " << s.b2Bw << " " << s.b2Db << " "
                                        << s.lsFc << " " << s.lsDb);
        SGDither monoDither(0), stereoDither(0);
        auto mono = RigWithDitherTwin<QWMonoParametric>(monoDither);
        auto stereo = RigWithDitherTwin<QWStereoParametric>(stereoDither);
        struct Channel {
            const char* name;
            ExactChannel exact;
            long double peak = 0.0L;  // the largest exact output so far
        } monoChannel{"MParaEQ"}, left{"SParaEQ left"}, right{"SParaEQ right"};
        // The largest error so far, in half float steps of the exact value
        // (give or take a thousandth of a step at the output's peak).
        double worst = 0.0;
        std::string where;
        auto check = [&](Channel& ch, const QWParametricEqualiser& eq, const SGSignal& in, const SGSignal& out,
                         SGDither& dither, int b) {
            for (unsigned i = 0; i < BlockLength; ++i) {
                const long double y = ch.exact.Next(eq, in[i], static_cast<float>(dither.Next()));
                ch.peak = std::max(ch.peak, std::fabs(y));
                const double halfStep = std::ldexp(static_cast<double>(std::fabs(y) + 1e-3L * ch.peak), -24);
                const double error = static_cast<double>(std::fabs(out[i] - y)) / halfStep;
                if (error > worst) {
                    worst = error;
                    where = testing::PrintToString(ch.name) + ", block " + std::to_string(b) + ", sample " +
                            std::to_string(i) + ": " + testing::PrintToString(out[i]) + " for " +
                            testing::PrintToString(static_cast<double>(y));
                }
            }
        };
        wired::Noise noise(21);
        for (int b = 0; b < blocks; ++b) {
            if (b == blocks / 4) {
                Apply(**mono, s);
                Apply(**stereo, s);
            }
            noise.Fill(mono->In(0), 0.5f);
            noise.Fill(stereo->In(0), 0.7f);
            noise.Fill(stereo->In(1), 0.05f);
            mono->Run();
            stereo->Run();
            check(monoChannel, **mono, mono->In(0), mono->Out(), monoDither, b);
            check(left, **stereo, stereo->In(0), stereo->Out(0), stereoDither, b);
            check(right, **stereo, stereo->In(1), stereo->Out(1), stereoDither, b);
            ASSERT_LE(worst, 1.0) << where;
        }
    }
}

// Two mono equalisers run together (as the graph runs neighbours of a kind)
// give, sample for sample, what each gives alone, settings changes included.
TEST(ParametricEqualiser, TwoMonoEqualisersAtOnceGiveWhatEachGivesAlone) {
    const Settings first{8000, -6, 2000, 400, 9, 700, 100, -12, 200, 6};
    const Settings second{18000, -30, 50, 10, 30, 120, 10, -30, 20, 30};
    SGFixSeedTime(1'700'000'000);  // every dither starts alike
    SGDynSigContext context;
    auto* one = new QWMonoParametric(&context);
    auto* two = new QWMonoParametric(&context);
    Rig<QWMonoParametric> oneAlone({0}), twoAlone({0});
    SGFixSeedTime(-1);
    wired::Source* sources[2];
    for (int k = 0; k < 2; ++k) {
        QWMonoParametric* eq = k == 0 ? one : two;
        eq->RegisterPropertyInfo();
        sources[k] = new wired::Source(&context);
        context.Connect(sources[k], 0, eq, 0, true);
    }
    Apply(*one, first);
    Apply(*oneAlone, first);
    wired::Noise noise(5);
    for (int b = 0; b < 200; ++b) {
        if (b == 50) {
            Apply(*two, second);
            Apply(*twoAlone, second);
        }
        noise.Fill(sources[0]->out, 0.8f);
        noise.Fill(sources[1]->out, 0.3f);
        oneAlone.In(0) = sources[0]->out;
        twoAlone.In(0) = sources[1]->out;
        if (!one->ProcessAlongside(*two)) {  // a processor without AVX2
            one->Process();
            two->Process();
        }
        oneAlone.Run();
        twoAlone.Run();
        for (unsigned i = 0; i < BlockLength; ++i) {
            ASSERT_EQ(one->OutletSignal(0)[i], oneAlone.Out()[i]) << "block " << b << ", sample " << i;
            ASSERT_EQ(two->OutletSignal(0)[i], twoAlone.Out()[i]) << "block " << b << ", sample " << i;
        }
    }
}
