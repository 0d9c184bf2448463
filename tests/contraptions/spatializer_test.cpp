#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "contraptions/SSpat.h"
#include "effect_rig.h"

namespace {
constexpr double BlockSeconds = BlockLength / SampleRate;

// Holds the source at one point: a path of scale 0 sits on its origin.
void PlaceSource(QWSSpat& fx, double x, double y) {
    fx.PathScale.SetValue(0.0);
    fx.PathOriginX.SetValue(x);
    fx.PathOriginY.SetValue(y);
}

// Frequency from the rising zero crossings in [from, to).
double ZeroCrossingHz(const std::vector<float>& y, long from, long to) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (long n = from + 1; n < to; ++n) {
        if (y[n - 1] < 0.0f && y[n] >= 0.0f) {
            last = static_cast<double>(n - 1) + y[n - 1] / (y[n - 1] - y[n]);
            if (first < 0.0) first = last;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * SampleRate / (last - first) : 0.0;
}

float One(long) { return 1.0f; }
}  // namespace

// A constant input makes each outlet show its gain. The gains repeat once per
// trip: a path of n points at r segments per second takes n / r seconds.
TEST(SSpat, SourceGoesRoundThePathInCountOverRateSeconds) {
    struct Case {
        const char* path;
        double rate, seconds;
    };
    const Case cases[] = {
        {"0,0.5, -0.5,-0.2, 0.5,-0.2", 0.5, 6.0},
        {"0,0.5, -0.5,-0.2, 0.5,-0.2", 1.5, 2.0},
        {"0,0.5, -0.5,-0.2, 0.5,-0.2", -0.5, 6.0},  // backwards
        {"0,0.6, -0.6,0, 0,-0.6, 0.6,0", 0.5, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " at " << c.rate);
        EffectRig<QWSSpat> rig;
        rig.Fx().PathSegments.SetValue(c.path);
        rig.Fx().TrajectoryRate.SetValue(c.rate);
        const long period = std::lround(c.seconds / BlockSeconds);
        const long settle = 200;
        const auto out = rig.Run((settle + 3 * period) * static_cast<long>(BlockLength), One);
        std::vector<float> gain;  // left gain at the end of each block
        for (std::size_t n = BlockLength - 1; n < out[0].size(); n += BlockLength) gain.push_back(out[0][n]);

        long best = 0;
        double bestError = 1e9;
        for (long lag = period / 2; lag <= period * 3 / 2; ++lag) {
            double error = 0.0;
            for (long n = settle; n < settle + period; ++n) error += std::fabs(gain[n] - gain[n + lag]);
            if (error < bestError) {
                bestError = error;
                best = lag;
            }
        }
        EXPECT_NEAR(best * BlockSeconds, c.seconds, 0.01);
        const auto [low, high] = std::minmax_element(gain.begin() + settle, gain.end());
        EXPECT_GT(*high - *low, 0.05f);  // the source did move
    }
}

TEST(SSpat, RateZeroStandsStill) {
    for (double rate : {0.0, 0.5}) {
        SCOPED_TRACE(rate);
        EffectRig<QWSSpat> rig;
        rig.Fx().TrajectoryRate.SetValue(rate);
        const auto out = rig.Run(3 * 44100, One);
        for (int o = 0; o < 2; ++o) {
            const auto [low, high] = std::minmax_element(out[o].begin() + 44100, out[o].end());
            if (rate == 0.0)
                EXPECT_LT(*high - *low, 1e-6f) << "outlet " << o;
            else
                EXPECT_GT(*high - *low, 0.01f) << "outlet " << o;
        }
    }
}

// On the loudspeaker line (distance 0, no attenuation) the pan law alone sets
// the outlets: the far left is heard on the left only, the centre on both at
// full level, the far right on the right only.
TEST(SSpat, SourceOnTheLoudspeakerLinePansByItsPosition) {
    struct Case {
        double x;
        double left, right;  // gains
    };
    for (const Case c : {Case{-1.0, 1.0, 0.0}, Case{0.0, 1.0, 1.0}, Case{1.0, 0.0, 1.0}, Case{-0.5, 1.2071, 0.5}}) {
        SCOPED_TRACE(c.x);
        EffectRig<QWSSpat> rig;
        PlaceSource(rig.Fx(), c.x, -1.0);
        const auto input = Noise();
        std::vector<float> x;
        const auto out = rig.Run(44100, [&](long n) {
            x.push_back(input(n));
            return x.back();
        });
        for (long n = 22050; n < 44100; ++n) {
            ASSERT_NEAR(out[0][n], c.left * x[n], 1e-4) << n;
            ASSERT_NEAR(out[1][n], c.right * x[n], 1e-4) << n;
        }
        if (c.right == 0.0) EXPECT_LT(Rms(out[1], 22050, 44100), 1e-6 * Rms(out[0], 22050, 44100));
        if (c.left == 0.0) EXPECT_LT(Rms(out[0], 22050, 44100), 1e-6 * Rms(out[1], 22050, 44100));
    }
}

// The delay follows the distance; with DopplerAmount 0 there is none, so a
// moving source keeps its pitch. With Doppler it rises as the source comes
// closer and falls as it moves away.
TEST(SSpat, DopplerAmountZeroKeepsThePitch) {
    for (double doppler : {0.0, 1.0}) {
        SCOPED_TRACE(doppler);
        EffectRig<QWSSpat> rig;
        rig.Fx().TrajectoryRate.SetValue(1.5);
        rig.Fx().DopplerAmount.SetValue(doppler);
        const auto y = rig.Run(5 * 44100, Sine(1000.0))[0];
        double lowest = 1e9, highest = 0.0;
        for (long from = 44100; from + 2205 <= 5 * 44100; from += 2205) {
            const double hz = ZeroCrossingHz(y, from, from + 2205);
            lowest = std::min(lowest, hz);
            highest = std::max(highest, hz);
        }
        if (doppler == 0.0) {
            EXPECT_NEAR(lowest, 1000.0, 0.5);
            EXPECT_NEAR(highest, 1000.0, 0.5);
        } else {
            EXPECT_LT(lowest, 990.0);
            EXPECT_GT(highest, 1010.0);
        }
    }
}

// The ambience outlet is the input at once, louder as the source moves away
// from the loudspeaker line.
TEST(SSpat, AmbienceFollowsTheInputLouderWithDistance) {
    double previous = 0.0;
    for (double y : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
        SCOPED_TRACE(y);
        EffectRig<QWSSpat> rig;
        PlaceSource(rig.Fx(), 0.2, y);
        const auto input = Noise();
        std::vector<float> x;
        const auto out = rig.Run(8192, [&](long n) {
            x.push_back(input(n));
            return x.back();
        });
        const std::vector<float>& ambience = out[2];
        double xy = 0.0, xx = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            xy += static_cast<double>(x[n]) * ambience[n];
            xx += static_cast<double>(x[n]) * x[n];
        }
        const double level = xy / xx;  // no delay: sample for sample a multiple of the input
        for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(ambience[n], level * x[n], 1e-6) << n;
        EXPECT_GT(level, previous);
        previous = level;
    }
    EXPECT_GT(previous, 0.5);
}

// The line holds 11 s of input: the propagation delay of any point of the
// trajectory view at the sliders' extremes (SpaceScale 20, DopplerAmount 2)
// fits. Longer delays stop at the line's length instead of wrapping round it,
// so a click is heard once, late, and never early.
TEST(SSpat, LongPropagationDelaysFitOrStopAtTheLine) {
    struct Case {
        double spaceScale;
        double seconds;  // click heard this long after it was played
    };
    EffectRig<QWSSpat> probe;
    const double longest = probe.Fx().MaxPropagationDelay();
    EXPECT_GT(longest, 10.99);
    for (const Case c : {Case{20.0, 40.0 * 80.0 / 342.0}, Case{1000.0, longest}}) {
        SCOPED_TRACE(c.spaceScale);
        EffectRig<QWSSpat> rig;
        PlaceSource(rig.Fx(), 0.0, 1.0);  // distance 2
        rig.Fx().SpaceScale.SetValue(c.spaceScale);
        rig.Fx().DopplerAmount.SetValue(2.0);
        rig.Fx().AmplitudeAmount.SetValue(0.0);  // no attenuation
        const long clickAt = 44100;
        const auto y = rig.Run(clickAt + static_cast<long>((c.seconds + 0.2) * SampleRate), ImpulseAt(clickAt))[0];
        std::vector<long> heard;
        for (long n = 0; n < static_cast<long>(y.size()); ++n)
            if (std::fabs(y[n]) > 0.01f) heard.push_back(n);
        ASSERT_FALSE(heard.empty());
        EXPECT_LE(heard.back() - heard.front(), 1);
        EXPECT_NEAR(PeakCentroid(y, heard.front() - 3, heard.back() + 4) - clickAt, c.seconds * SampleRate, 2.0);
    }
}

// Level with the listener the source's projection onto the loudspeaker base
// is infinite; the spatializer stays finite there and sounds as before once
// the source moves on.
TEST(SSpat, SourceLevelWithTheListenerLeavesNoLastingTrace) {
    EffectRig<QWSSpat> reference, rig;
    for (auto* r : {&reference, &rig}) PlaceSource(r->Fx(), 0.0, 0.0);
    PlaceSource(rig.Fx(), 0.3, -1.5);  // the listener sits half the separation behind the line
    const auto during = rig.Run(44100, Sine(300.0));
    for (const auto& outlet : during)
        for (float v : outlet) ASSERT_TRUE(std::isfinite(v));
    PlaceSource(rig.Fx(), 0.0, 0.0);
    reference.Run(44100, Sine(300.0));
    const auto after = rig.Run(44100, Sine(300.0));
    const auto expected = reference.Run(44100, Sine(300.0));
    for (int o = 0; o < 3; ++o) EXPECT_NEAR(Rms(after[o], 22050, 44100), Rms(expected[o], 22050, 44100), 1e-3) << o;
}

// A path text that cannot be used (a lone value included) leaves the path as
// it was; more than 100 points keep the first 100.
TEST(SSpat, PathTextsAreTakenWholeTruncatedOrRefused) {
    std::string hundred, hundredAndOne;
    for (int i = 0; i < 101; ++i) {
        const double a = 2.0 * M_PI * i / 101.0;
        std::string point = std::to_string(0.8 * std::cos(a)) + "," + std::to_string(0.8 * std::sin(a));
        if (i < 100) hundred += (i ? ", " : "") + point;
        hundredAndOne += (i ? ", " : "") + point;
    }
    const std::string standard(SGDefaultPathText);
    struct Case {
        std::string text, sameAs;
        bool same;
    };
    const Case cases[] = {
        {"0,abc", standard, true},
        {"", standard, true},
        {"0.5", standard, true},
        {"0,0.5, -0.5,-0.2, 0.5,-0.2, 0.7", standard, true},
        {hundredAndOne, hundred, true},
        {"0,0.9, -0.9,-0.9, 0.9,-0.9", standard, false},
    };
    const auto render = [](const std::string& first, const std::string& then) {
        EffectRig<QWSSpat> rig;
        rig.Fx().PathSegments.SetValue(first);
        std::vector<float> y = rig.Run(22050, Sine(440.0))[0];
        rig.Fx().PathSegments.SetValue(then);
        const auto more = rig.Run(44100, Sine(440.0))[0];
        y.insert(y.end(), more.begin(), more.end());
        return y;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // Given at the start and given later, after the reference path ran.
        for (const bool later : {false, true}) {
            const auto y = later ? render(c.sameAs, c.text) : render(c.text, c.text);
            const auto expected = render(c.sameAs, c.sameAs);
            EXPECT_EQ(y == expected, c.same) << (later ? "later" : "at the start");
        }
    }
}

// The trajectory view draws the path Process follows: parsed from the text and
// moved, rotated and scaled by the path properties.
TEST(SSpat, ConfigurePathGivesTheViewTheTrajectoryOfTheSound) {
    QWSSpat fx(nullptr);
    fx.PathSegments.SetValue("0.5,0.5, -0.5,0.5, -0.5,-0.5, 0.5,-0.5");
    fx.PathOriginX.SetValue(0.25);
    fx.PathOriginY.SetValue(-0.5);
    fx.PathRotation.SetValue(M_PI / 2);
    fx.PathScale.SetValue(0.5);
    SGTrigSplinePath view(QWSSpat::PathCapacity);
    fx.ConfigurePath(view);
    ASSERT_EQ(view.Count(), 4);
    float x, y;
    view.Evaluate(2.0, x, y);  // the first point, (0.5, 0.5), turned a quarter left and halved
    EXPECT_NEAR(x, 0.25f - 0.25f, 1e-5);
    EXPECT_NEAR(y, -0.5f + 0.25f, 1e-5);

    fx.PathSegments.SetValue("no path");  // unusable: the view keeps what it has
    fx.ConfigurePath(view);
    EXPECT_EQ(view.Count(), 4);
}
