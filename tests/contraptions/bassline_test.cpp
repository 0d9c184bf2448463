#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "clock_rig.h"
#include "contraptions/CBMain.h"
#include "dsp_test_support.h"

namespace {
using Rig = ClockRig<QWBassline>;

constexpr double Quiet = 1e-9;   // a closed gate leaves only rounding residue
constexpr double Heard = 1e-6;   // the first sample of a gate's attack is far above this

void SetPattern(QWBassline& b, std::uint32_t gates, std::uint32_t ties, std::uint32_t accents,
                const std::array<int, 16>& notes) {
    b.Gates.SetValue(static_cast<std::int32_t>(gates));
    b.Ties.SetValue(static_cast<std::int32_t>(ties));
    b.Accents.SetValue(static_cast<std::int32_t>(accents));
    for (int s = 0; s < 16; ++s) b.SetNote(s, notes[static_cast<std::size_t>(s)]);
}

std::array<int, 16> AllNotes(int note) {
    std::array<int, 16> n;
    n.fill(note);
    return n;
}

struct Pattern {
    std::int32_t gates, accents, ties;
    std::array<int, 16> notes;
    bool operator==(const Pattern&) const = default;
};

Pattern PatternOf(const QWBassline& b) {
    Pattern p{b.Gates.Value(), b.Accents.Value(), b.Ties.Value(), {}};
    for (int s = 0; s < 16; ++s) p.notes[static_cast<std::size_t>(s)] = b.Note(s);
    return p;
}
}  // namespace

// Every step of the default pattern (gates on, note 36, no ties) starts a
// 65.4 Hz note on the exact sample of its tick and releases it three ticks
// later with a 700-sample fade, at any tempo.
TEST(BasslineSequencer, DefaultPatternPlaysEveryStepAndReleasesHalfway) {
    for (double tempo : {120.0, 100.0, 137.0, 60.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " bpm");
        Rig rig(tempo);
        const double spt = Rig::SamplesPerTick(tempo);
        rig.processor.Volume.SetValue(1.0);
        rig.Start();
        rig.RunUntil(static_cast<std::size_t>(96 * 2 * spt) + 1);
        const std::vector<float>& out = rig.Out();
        for (long step = 1; step < 32; ++step) {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const std::size_t onset = static_cast<std::size_t>(TickSampleFromStart(6 * step, spt));
            const std::size_t release = static_cast<std::size_t>(TickSampleFromStart(6 * step + 3, spt));
            EXPECT_LT(PeakIn(out, onset - 200, onset), Quiet);
            EXPECT_GT(PeakIn(out, onset, onset + 3), Heard);
            EXPECT_GT(PeakIn(out, release - 200, release), 0.05);
            EXPECT_GT(PeakIn(out, release + 600, release + 699), 1e-5);  // still fading
            EXPECT_LT(PeakIn(out, release + 699, release + 760), Quiet);  // the fade lasts 700 samples
            if (step % 8 == 3)
                EXPECT_NEAR(SampleRate / DominantPeriod(out, onset + 200, release, 500, 900), 65.4064, 0.3);
        }
    }
}

TEST(BasslineSequencer, TiedStepGlidesIntoTheNextNoteWithoutRetriggering) {
    const double spt = Rig::SamplesPerTick(120.0);
    const std::size_t bar = static_cast<std::size_t>(96 * spt);  // the second bar starts here
    struct Run {
        bool tie;
        bool accentSecond;
        int secondNote;
    };
    const Run runs[] = {{true, false, 48}, {true, true, 48}, {false, false, 48}, {true, false, 36}, {true, false, 0}};
    std::vector<std::vector<float>> outs;
    for (Run r : runs) {
        Rig rig;
        rig.processor.Volume.SetValue(1.0);
        rig.processor.Accent.SetValue(1.0);
        std::array<int, 16> notes = AllNotes(36);
        notes[1] = r.secondNote;
        SetPattern(rig.processor, 0b11, r.tie ? 0b01 : 0, r.accentSecond ? 0b10 : 0, notes);
        rig.Start();
        rig.RunUntil(bar + static_cast<std::size_t>(12 * spt));
        outs.push_back(rig.Out());
    }
    const std::vector<float>& tied = outs[0];
    const std::size_t second = bar + static_cast<std::size_t>(TickSampleFromStart(6, spt));
    const std::size_t released = bar + static_cast<std::size_t>(TickSampleFromStart(9, spt));
    // The note sounds on through the step change: every period keeps its level.
    const double before = PeakIn(tied, second - 700, second);
    for (std::size_t from = bar + 300; from + 700 < released; from += 100)
        EXPECT_GT(PeakIn(tied, from, from + 700), 0.3 * before) << "period from " << from;
    // It glides from 65.4 Hz to the octave above within a few blocks.
    EXPECT_NEAR(SampleRate / DominantPeriod(tied, bar + 300, second - 100, 500, 900), 65.4064, 0.3);
    EXPECT_NEAR(SampleRate / DominantPeriod(tied, second + 1500, released, 250, 450), 130.813, 0.6);
    // The accent of the step slid into is not applied: the output is the same.
    for (std::size_t i = bar; i < released; ++i) ASSERT_NEAR(outs[1][i], tied[i], 1e-5) << "sample " << i;
    // A tied step into the same note is the same as a step without a note:
    // neither restarts the gate or the envelopes.
    EXPECT_GT(PeakIn(outs[3], second, released), 0.05);
    for (std::size_t i = bar; i < released + 800; ++i) ASSERT_NEAR(outs[3][i], outs[4][i], 1e-5) << "sample " << i;
    // Untied, the first note is released half-way and the second starts afresh.
    const std::vector<float>& untied = outs[2];
    EXPECT_LT(PeakIn(untied, second - 200, second), Quiet);
    EXPECT_GT(PeakIn(untied, second, second + 3), Heard);
}

TEST(BasslineSequencer, TiedStepBeforeAGateOffIsReleasedAtThatStep) {
    const double spt = Rig::SamplesPerTick(120.0);
    Rig rig;
    rig.processor.Volume.SetValue(1.0);
    SetPattern(rig.processor, 0b01, 0b01, 0, AllNotes(36));
    rig.Start();
    rig.RunUntil(static_cast<std::size_t>(110 * spt));
    const std::size_t second = static_cast<std::size_t>(TickSampleFromStart(96 + 6, spt));
    EXPECT_GT(PeakIn(rig.Out(), second - 100, second), 0.05);        // held through the tie
    EXPECT_GT(PeakIn(rig.Out(), second + 600, second + 699), 1e-5);  // fading from the step start
    EXPECT_LT(PeakIn(rig.Out(), second + 699, second + 2000), Quiet);
}

// Mute set in the middle of a bar (and cleared in the middle of a later one)
// takes effect when the next bar starts.
TEST(BasslineSequencer, MuteTakesEffectAtTheNextBar) {
    for (double tempo : {120.0, 100.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " bpm");
        Rig rig(tempo);
        const double spt = Rig::SamplesPerTick(tempo);
        rig.processor.Volume.SetValue(1.0);
        rig.Start();
        rig.RunUntil(static_cast<std::size_t>(40 * spt));
        rig.processor.Mute.SetValue(true);
        rig.RunUntil(static_cast<std::size_t>((96 + 40) * spt));
        rig.processor.Mute.SetValue(false);
        rig.RunUntil(static_cast<std::size_t>((192 + 12) * spt));
        const std::vector<float>& out = rig.Out();
        auto at = [&](long tick) { return static_cast<std::size_t>(TickSampleFromStart(tick, spt)); };
        EXPECT_GT(PeakIn(out, at(90), at(90) + 3), Heard);  // the last step of the bar still plays
        EXPECT_LT(PeakIn(out, at(93) + 700, at(192)), Quiet);  // the whole second bar is silent
        EXPECT_GT(PeakIn(out, at(192), at(192) + 3), Heard);  // unmuted at the third bar
    }
}

TEST(BasslineSequencer, NoNoteStartsWhileTheClockIsStopped) {
    Rig rig;
    rig.processor.Volume.SetValue(1.0);
    rig.Run(400);  // stopped at position 0, on tick 0
    EXPECT_LT(PeakIn(rig.Out(), 0, rig.Samples()), Quiet);
    rig.context.SetClockPosition(50.5);  // stopped between ticks
    rig.Run(400);
    EXPECT_LT(PeakIn(rig.Out(), 0, rig.Samples()), Quiet);
}

// Paused between ticks after a note's release, nothing starts; running
// again, the steps start on their ticks, counted from where the clock stood.
TEST(BasslineSequencer, PauseAndRestartKeepTheStepsOnTheirTicks) {
    for (double tempo : {120.0, 137.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " bpm");
        Rig rig(tempo);
        const double spt = Rig::SamplesPerTick(tempo);
        rig.processor.Volume.SetValue(1.0);
        rig.Start();
        rig.RunUntil(static_cast<std::size_t>(34.5 * spt));  // step 5 (ticks 30..35) was released at 33
        rig.Stop();
        const double paused = rig.context.ClockPosition();
        rig.Run(300);
        const std::size_t restart = rig.Samples();
        rig.Start();
        rig.Run(200);
        const std::vector<float>& out = rig.Out();
        EXPECT_LT(PeakIn(out, static_cast<std::size_t>(TickSampleFromStart(33, spt)) + 699, restart), Quiet);
        const long nextStep = (static_cast<long>(std::ceil(paused)) + 5) / 6 * 6;
        for (long tick = nextStep; tick < nextStep + 24; tick += 6) {
            SCOPED_TRACE(testing::Message() << "tick " << tick);
            const std::size_t onset = restart + static_cast<std::size_t>(std::floor((tick - paused) * spt + 1e-6));
            EXPECT_LT(PeakIn(out, onset - 100, onset), Quiet);
            EXPECT_GT(PeakIn(out, onset, onset + 3), Heard);
        }
    }
}

TEST(BasslineVoice, AnyNonZeroWaveformSelectsTheSquare) {
    std::vector<std::vector<float>> outs;
    for (int waveform : {0, 1, 2, -7}) {
        Rig rig;
        rig.processor.Volume.SetValue(1.0);
        rig.processor.Waveform.SetValue(waveform);
        rig.Start();
        rig.Run(200);
        outs.push_back(rig.Out());
    }
    EXPECT_GT(PeakIn(outs[0], 0, outs[0].size()), 0.05);
    double differs = 0.0;
    for (std::size_t i = 0; i < outs[0].size(); ++i) {
        differs = std::max(differs, static_cast<double>(std::fabs(outs[0][i] - outs[1][i])));
        ASSERT_NEAR(outs[2][i], outs[1][i], 1e-5) << "sample " << i;
        ASSERT_NEAR(outs[3][i], outs[1][i], 1e-5) << "sample " << i;
    }
    EXPECT_GT(differs, 0.01);  // the saw sounds different
}

// Settings that cannot matter in these patterns must leave the output as it was.
TEST(BasslineVoice, InertSettingsChangeNothing) {
    struct Case {
        const char* name;
        void (*apply)(QWBassline&);
    };
    const Case cases[] = {
        {"LFO rate without depth", [](QWBassline& b) { b.LFORate.SetValue(1.0); }},
        {"accent strength without accented steps", [](QWBassline& b) { b.Accent.SetValue(1.0); }},
        {"ties on steps whose gate is off", [](QWBassline& b) {
             b.Gates.SetValue(0x5555);
             b.Ties.SetValue(0xaaaa);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig plain, changed;
        for (Rig* rig : {&plain, &changed}) {
            rig->processor.Volume.SetValue(1.0);
            rig->processor.Gates.SetValue(0x5555);
        }
        c.apply(changed.processor);
        plain.Start();
        changed.Start();
        plain.Run(700);
        changed.Run(700);
        EXPECT_GT(PeakIn(plain.Out(), 0, plain.Samples()), 0.05);
        for (std::size_t i = 0; i < plain.Samples(); ++i) ASSERT_NEAR(changed.Out()[i], plain.Out()[i], 1e-5) << "sample " << i;
    }
}

TEST(BasslineVoice, WiredInputReplacesTheOscillator) {
    struct Case {
        const char* name;
        std::function<float(long)> input;
        double peakAbove, peakBelow;
    };
    const Case cases[] = {
        {"silence", [](long) { return 0.0f; }, 0.0, 1e-5},
        {"a 200 Hz tone", Sine(200.0, 0.5), 0.02, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        FunctionSource source(&rig.context, c.input);
        rig.context.Connect(&source, 0, &rig.processor, 0, true);
        rig.processor.Volume.SetValue(1.0);
        rig.Start();
        rig.Run(400);
        const double peak = PeakIn(rig.Out(), 0, rig.Samples());
        EXPECT_GT(peak, c.peakAbove);
        EXPECT_LT(peak, c.peakBelow);
        if (c.peakAbove > 0.0) EXPECT_GT(ToneLevel(rig.Out(), 200.0, 44100, 88200), 5.0 * ToneLevel(rig.Out(), 65.4064, 44100, 88200));
    }
}

// Notes below 0 can only come from an edited document; such steps play nothing.
TEST(BasslineVoice, NegativeNotesFromADocumentAreNoNotes) {
    Rig rig;
    std::istringstream text("-1 -128 -36 -100 -2 -3 -4 -5 ");
    rig.processor.Notes_0.Read(text);
    std::istringstream text2("-1 -1 -1 -1 -1 -1 -1 -1 ");
    rig.processor.Notes_1.Read(text2);
    ASSERT_FALSE(text.fail());
    EXPECT_EQ(rig.processor.Note(1), -128);
    rig.processor.Volume.SetValue(1.0);
    rig.Start();
    rig.Run(800);
    EXPECT_LT(PeakIn(rig.Out(), 0, rig.Samples()), Quiet);
    EXPECT_TRUE(AllFinite(rig.Out()));
}

TEST(BasslinePattern, ReframingRotatesAndReturns) {
    QWBassline b(nullptr);
    SGDither random(0x12345678);
    b.RandomizePattern(random);
    const Pattern original = PatternOf(b);

    b.ReframeLeft();
    const Pattern left = PatternOf(b);
    for (int s = 0; s < 16; ++s) {
        const int from = (s + 1) % 16;
        EXPECT_EQ(left.notes[static_cast<std::size_t>(s)], original.notes[static_cast<std::size_t>(from)]);
        EXPECT_EQ(QWBassline::StepBit(b.Gates, s), ((original.gates >> from) & 1) != 0);
        EXPECT_EQ(QWBassline::StepBit(b.Ties, s), ((original.ties >> from) & 1) != 0);
        EXPECT_EQ(QWBassline::StepBit(b.Accents, s), ((original.accents >> from) & 1) != 0);
    }
    b.ReframeRight();
    EXPECT_EQ(PatternOf(b), original);

    struct Case {
        const char* name;
        int lefts, rights;
    };
    for (Case c : {Case{"right then left", 1, 1}, Case{"sixteen lefts", 16, 0}, Case{"sixteen rights", 0, 16},
                   Case{"five rights, five lefts", 5, 5}}) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.rights; ++i) b.ReframeRight();
        for (int i = 0; i < c.lefts; ++i) b.ReframeLeft();
        EXPECT_EQ(PatternOf(b), original);
    }
}

TEST(BasslinePattern, RandomizeDrawsNotesFrom20To43AndKeepsSixteenSteps) {
    QWBassline b(nullptr);
    SGDither random(0x2468ace0);
    const Pattern before = PatternOf(b);
    std::vector<int> seen;
    for (int round = 0; round < 20; ++round) {
        b.RandomizePattern(random);
        const Pattern p = PatternOf(b);
        for (int n : p.notes) {
            EXPECT_GE(n, 20);
            EXPECT_LE(n, 43);
            seen.push_back(n);
        }
        EXPECT_EQ(static_cast<std::uint32_t>(p.gates) >> 16, 0u);
        EXPECT_EQ(static_cast<std::uint32_t>(p.ties) >> 16, 0u);
    }
    EXPECT_NE(PatternOf(b), before);
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()) - *std::min_element(seen.begin(), seen.end()), 15);
    // The same generator state gives the same pattern.
    QWBassline again(nullptr);
    SGDither same(0x2468ace0);
    for (int round = 0; round < 20; ++round) again.RandomizePattern(same);
    EXPECT_EQ(PatternOf(again), PatternOf(b));
}
