#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "clock_rig.h"
#include "wav_fixtures.h"
#include "contraptions/LoopPlayer.h"

namespace {
using Rig = ClockRig<QWLoopPlayer>;

void Load(QWLoopPlayer& player, const std::string& file) {
    player.LoopFile.SetValue(file);
    player.LoadLoop();
}

// The value a looped file has at a fractional frame position (linear
// interpolation, the last frame running into the first).
double Interpolated(const std::vector<int>& s, int channels, int channel, double position) {
    const long frames = static_cast<long>(s.size()) / channels;
    const long i = static_cast<long>(std::floor(position));
    const double f = position - static_cast<double>(i);
    const double a = s[static_cast<std::size_t>((i % frames) * channels + channel)];
    const double b = s[static_cast<std::size_t>(((i + 1) % frames) * channels + channel)];
    return (a + (b - a) * f) / 32768.0;
}

// Distinct values from `from` upwards, within 16 bits.
std::vector<int> Ramp(int frames, int from = -22050) {
    std::vector<int> s;
    for (int i = 0; i < frames; ++i) s.push_back(from + (i * 7) % 44100);
    return s;
}

// Where in the loop (in samples) a position of x samples from the loop's start lies.
double LoopPosition(double x, double loopLength) { return x - std::floor(x / loopLength) * loopLength; }
}  // namespace

// At 120 beats per minute a one-bar loop lasts 88200 samples: a one-second
// file stretched plays at half speed, unstretched it plays once and leaves
// the second half of the bar silent.
TEST(LoopPlayer, OneSecondFileInABarAt120) {
    SampleFileDir dir;
    struct Case {
        const char* name;
        int channels;
        bool stretch;
    };
    const Case cases[] = {{"mono, stretched", 1, true}, {"mono, unstretched", 1, false},
                          {"stereo, stretched", 2, true}, {"stereo, unstretched", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> samples;
        for (int v : Ramp(44100)) {
            samples.push_back(v);
            if (c.channels == 2) samples.push_back(-v);
        }
        Rig rig;
        Load(rig.processor, dir.Write("loop.wav", WavBytes(static_cast<unsigned>(c.channels), samples)));
        EXPECT_EQ(rig.processor.LoopState(), lsLoaded);
        rig.processor.Stretch.SetValue(c.stretch);
        rig.Start();
        rig.RunUntil(3 * 88200);
        for (long n = 0; n < 3 * 88200; ++n) {
            const double p = LoopPosition(static_cast<double>(n), 88200.0);
            const bool sounds = c.stretch || p < 44100.0;
            const double read = c.stretch ? p / 2.0 : p;
            for (int channel = 0; channel < 2; ++channel) {
                const double expected = sounds ? Interpolated(samples, c.channels, c.channels == 2 ? channel : 0, read) : 0.0;
                ASSERT_NEAR(rig.Out(channel)[static_cast<std::size_t>(n)], expected, 1e-6) << "sample " << n << " outlet " << channel;
            }
        }
    }
}

// The position follows the clock: paused, the outlets fall silent; running
// again, the loop goes on from where the clock stands, at any tempo.
TEST(LoopPlayer, PauseSilencesAndRestartGoesOnFromTheClock) {
    SampleFileDir dir;
    const std::vector<int> samples = Ramp(44100);
    const std::string file = dir.Write("loop.wav", WavBytes(1, samples));
    for (double tempo : {120.0, 100.0, 137.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " bpm");
        Rig rig(tempo);
        Load(rig.processor, file);
        const double loop = 96 * Rig::SamplesPerTick(tempo);
        rig.Start();
        rig.RunUntil(static_cast<std::size_t>(0.7 * loop));
        const std::size_t paused = rig.Samples();
        rig.Stop();
        rig.Run(100);
        const std::size_t restarted = rig.Samples();
        rig.Start();
        rig.RunUntil(restarted + static_cast<std::size_t>(loop));
        const std::vector<float>& out = rig.Out();
        EXPECT_EQ(PeakIn(out, paused, restarted), 0.0);
        for (std::size_t n = restarted; n < out.size(); n += 3) {
            const double clockSample = static_cast<double>(n - (restarted - paused));  // the clock stood still meanwhile
            ASSERT_NEAR(out[n], Interpolated(samples, 1, 0, LoopPosition(clockSample, loop) * 44100.0 / loop), 1e-5) << "sample " << n;
        }
    }
}

// Phase shifts the loop by sixteenths: with Phase 4 the first beat of each
// bar plays the file's second beat. A clock set into a bar plays from there.
TEST(LoopPlayer, PhaseAndClockPositionChooseWhereTheLoopReads) {
    SampleFileDir dir;
    const std::vector<int> samples = Ramp(88200, -22050);
    struct Case {
        const char* name;
        int phase;
        double clockStart;   // ticks
        double firstRead;    // file frame read at output sample 0
    };
    const Case cases[] = {
        {"phase 4", 4, 0.0, 22050.0},
        {"phase -4", -4, 0.0, 66150.0},
        {"phase 20 (a bar and a beat)", 20, 0.0, 22050.0},
        {"clock on the third beat", 0, 48.0, 44100.0},
        {"clock between ticks", 0, 10.5, 9646.875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Load(rig.processor, dir.Write("bar.wav", WavBytes(1, samples)));
        rig.processor.Phase.SetValue(c.phase);
        rig.context.SetClockPosition(c.clockStart);
        rig.Start();
        rig.RunUntil(2 * 88200);
        for (long n = 0; n < 2 * 88200; n += 7) {
            const double read = LoopPosition(c.firstRead + static_cast<double>(n), 88200.0);
            ASSERT_NEAR(rig.Out()[static_cast<std::size_t>(n)], Interpolated(samples, 1, 0, read), 1e-6) << "sample " << n;
        }
    }
}

// Mute set in the middle of a bar keeps the sound up to the next bar line and
// silences it from that very sample; unmuting waits for a bar line too. With
// the clock stopped at 0 the change applies at once.
TEST(LoopPlayer, MuteSwitchesOnTheBarLine) {
    SampleFileDir dir;
    for (double tempo : {120.0, 100.0, 137.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " bpm");
        Rig rig(tempo);
        const double bar = 96 * Rig::SamplesPerTick(tempo);
        Load(rig.processor, dir.Write("loop.wav", WavBytes(1, std::vector<int>(44100, 5000))));
        rig.Start();
        rig.RunUntil(static_cast<std::size_t>(0.4 * bar));
        rig.processor.Mute.SetValue(true);
        rig.RunUntil(static_cast<std::size_t>(1.5 * bar));
        rig.processor.Mute.SetValue(false);
        rig.RunUntil(static_cast<std::size_t>(2.5 * bar));
        const std::vector<float>& out = rig.Out();
        const std::size_t line1 = static_cast<std::size_t>(std::ceil(bar - 1e-6));
        const std::size_t line2 = static_cast<std::size_t>(std::ceil(2 * bar - 1e-6));
        EXPECT_NE(out[line1 - 1], 0.0f);
        EXPECT_EQ(PeakIn(out, line1, line2), 0.0);
        EXPECT_NE(out[line2], 0.0f);
    }
    Rig stopped;
    Load(stopped.processor, dir.Write("loop.wav", WavBytes(1, std::vector<int>(44100, 5000))));
    stopped.processor.Mute.SetValue(true);
    stopped.Run(1);
    stopped.Start();
    stopped.Run(400);
    EXPECT_EQ(PeakIn(stopped.Out(), 0, stopped.Samples()), 0.0);
}

// A stretched loop of a steady tone (a whole number of cycles in the file)
// must come out as one continuous tone: no gap, no jump in level or phase at
// the bar lines, whatever the tempo and however the bar lines fall in blocks.
TEST(LoopPlayer, StretchedLoopOfAToneRunsOnAcrossBarLines) {
    SampleFileDir dir;
    std::vector<int> tone;
    for (int i = 0; i < 44100; ++i) tone.push_back(static_cast<int>(std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 100.0 * i / 44100.0))));
    const std::string file = dir.Write("tone.wav", WavBytes(1, tone));
    struct Case {
        double tempo;
        int bars;
    };
    for (Case c : {Case{120, 1}, Case{100, 1}, Case{137, 1}, Case{91, 1}, Case{240, 1}, Case{137, 2}}) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, " << c.bars << " bars");
        Rig rig(c.tempo);
        Load(rig.processor, file);
        rig.processor.BarCount.SetValue(c.bars);
        rig.Start();
        const double loop = 96 * Rig::SamplesPerTick(c.tempo) * c.bars;
        rig.RunUntil(static_cast<std::size_t>(3.2 * loop));
        const std::vector<float>& out = rig.Out();
        // The file's 100 cycles spread over the loop: one steady sine.
        const double hz = 100.0 * 44100.0 / loop;
        for (std::size_t n = 0; n < static_cast<std::size_t>(3.2 * loop); ++n) {
            const double expected = 16000.0 / 32768.0 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / 44100.0);
            ASSERT_NEAR(out[n], expected, 2e-3) << "sample " << n;
        }
        // In particular no sample of silence at the bar lines.
        for (int k = 1; k <= 3; ++k) {
            const std::size_t line = static_cast<std::size_t>(std::ceil(k * loop - 1e-6));
            EXPECT_GT(PeakIn(out, line - 200, line + 200), 0.2) << "bar line " << k;
        }
    }
}

// Unstretched, a file longer than the loop is cut off where the loop ends and
// starts again from its beginning on the bar line's own sample.
TEST(LoopPlayer, UnstretchedLongFileRestartsOnTheBarLine) {
    SampleFileDir dir;
    std::vector<int> samples;
    for (int i = 0; i < 130000; ++i) samples.push_back((i * 7) % 60000 - 30000);
    const std::string file = dir.Write("long.wav", WavBytes(1, samples));
    for (double tempo : {120.0, 100.0, 137.0}) {
        SCOPED_TRACE(testing::Message() << tempo << " bpm");
        Rig rig(tempo);
        Load(rig.processor, file);
        rig.processor.Stretch.SetValue(false);
        rig.Start();
        const double loop = 96 * Rig::SamplesPerTick(tempo);
        rig.RunUntil(static_cast<std::size_t>(3.5 * loop));
        const std::vector<float>& out = rig.Out();
        for (long n = 0; n < static_cast<long>(3.5 * loop); ++n)
            ASSERT_NEAR(out[static_cast<std::size_t>(n)], Interpolated(samples, 1, 0, LoopPosition(static_cast<double>(n), loop)), 1e-6) << "sample " << n;
        if (tempo == 120.0) EXPECT_EQ(out[88200], samples[0] / 32768.0f);  // the bar line plays frame 0
    }
}

TEST(LoopPlayer, SilentWithoutAPlayableFileOrWithTheClockStopped) {
    SampleFileDir dir;
    const std::string good = dir.Write("good.wav", WavBytes(1, Ramp(44100, -22050)));
    struct Case {
        const char* name;
        std::string file;
        bool running;
        QWSampleLoadState state;
    };
    const Case cases[] = {
        {"no file", "", true, lsEmpty},
        {"missing file", dir.Path("missing.wav"), true, lsNotFound},
        {"8-bit file", dir.Write("eight.wav", WavBytes(1, Ramp(1000, 0), 8)), true, lsUnreadable},
        {"ADPCM", dir.Write("adpcm.wav", WavBytes(1, Ramp(1000, 0), 4, 2)), true, lsUnreadable},
        {"empty data", dir.Write("empty.wav", WavBytes(1, {})), true, lsUnreadable},
        {"clock stopped", good, false, lsLoaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Load(rig.processor, good);
        Load(rig.processor, c.file);  // replaces the good file
        EXPECT_EQ(rig.processor.LoopState(), c.state);
        EXPECT_EQ(rig.processor.LoopError().empty(), c.state == lsLoaded || c.state == lsEmpty) << rig.processor.LoopError();
        if (c.running) rig.Start();
        rig.Run(400);
        EXPECT_EQ(PeakIn(rig.Out(0), 0, rig.Samples()), 0.0);
        EXPECT_EQ(PeakIn(rig.Out(1), 0, rig.Samples()), 0.0);
    }
}

// Bar counts and phases beyond the editor's ranges (from an edited document)
// are held to them: a bar count of 0 would make a loop of no length.
TEST(LoopPlayer, OutOfRangeBarsAndPhaseAreClamped) {
    SampleFileDir dir;
    const std::vector<int> samples = Ramp(44100, -22050);
    const std::string file = dir.Write("loop.wav", WavBytes(1, samples));
    struct Case {
        int bars, phase;
        int sameBars, samePhase;
    };
    for (Case c : {Case{0, 0, 1, 0}, Case{-5, 0, 1, 0}, Case{1000, 0, 32, 0}, Case{1, 100000, 1, 512}, Case{1, -2147483647, 1, -512}}) {
        SCOPED_TRACE(testing::Message() << c.bars << " bars, phase " << c.phase);
        Rig odd, same;
        Load(odd.processor, file);
        Load(same.processor, file);
        odd.processor.BarCount.SetValue(c.bars);
        odd.processor.Phase.SetValue(c.phase);
        same.processor.BarCount.SetValue(c.sameBars);
        same.processor.Phase.SetValue(c.samePhase);
        odd.Start();
        same.Start();
        odd.Run(50);
        same.Run(50);
        EXPECT_GT(PeakIn(same.Out(), 0, same.Samples()), 0.1);
        EXPECT_EQ(odd.Out(), same.Out());
    }
}
