// MIDI clock in: the tempo clock following a master's clocks and transport,
// block by block, with the master's clocks arriving a little early or late.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/sgdynsig.h"
#include "engine/sgmidiclockin.h"

namespace {
constexpr SGMidiMessage RealTime(std::uint8_t status) { return {status, 0, 0, 1}; }

// A master sending clocks at a tempo, each off its exact sample by up to
// jitter samples either way, and transport messages where the test puts them.
// Runs the follower block by block and keeps where the clock stood at each.
struct FollowRig {
    SGDynSigContext context;
    SGMidiClockIn in;
    std::mt19937 random{7};
    double jitter = 0.0;
    double samplesPerTick = 0.0;  // the master's; 0: it sends no clocks
    double nextClock = 0.0;       // the master's next clock, exact
    std::int64_t sample = 0;      // the next block's first
    std::vector<SGBlockMidiEvent> pending;  // transport messages for the next block
    struct Block {
        std::int64_t start;
        double position, samplesPerTick;
        bool running;
    };
    std::vector<Block> blocks;
    struct Sent {
        std::int64_t sample;  // as the follower got it
        double exact;
    };
    std::vector<Sent> clocks;  // since the last Start or Continue

    FollowRig() { in.SetFollowing(true); }
    void SetTempo(double bpm) {
        const bool first = samplesPerTick == 0.0;
        samplesPerTick = SGSamplesPerTickForTempo(bpm);
        if (first) nextClock = static_cast<double>(sample) + 100.0;
    }
    void Send(std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
        pending.push_back({0, {status, data1, data2, static_cast<std::uint8_t>(status == MidiSongPosition ? 3 : 1)}});
        if (status == MidiStart || status == MidiContinue) clocks.clear();
    }
    void Run(double seconds) {
        for (std::int64_t end = sample + static_cast<std::int64_t>(seconds * SampleRate); sample < end;
             sample += BlockLength) {
            std::vector<SGBlockMidiEvent> events = pending;
            pending.clear();
            std::uniform_real_distribution<double> off(-jitter, jitter);
            while (samplesPerTick > 0.0 && nextClock < static_cast<double>(sample + BlockLength)) {
                const auto at = std::clamp<std::int64_t>(std::llround(nextClock + off(random)), sample, sample + BlockLength - 1);
                events.push_back({static_cast<int>(at - sample), RealTime(MidiClock)});
                clocks.push_back({at, nextClock});
                nextClock += samplesPerTick;
            }
            in.Block(context, events);
            blocks.push_back({sample, context.ClockPosition(), context.SamplesPerTick(), context.ClockRunning()});
            context.RunBlock();
        }
    }
    // Where the clock stood at a sample of a block that ran.
    double PositionAt(std::int64_t at) const {
        const Block& b = blocks[static_cast<std::size_t>((at - blocks.front().start) / BlockLength)];
        return b.running ? b.position + static_cast<double>(at - b.start) / b.samplesPerTick : b.position;
    }
    bool RunningAt(std::int64_t at) const {
        return blocks[static_cast<std::size_t>((at - blocks.front().start) / BlockLength)].running;
    }
};
}  // namespace

// From Start, the first clock is tick 0 at its very sample; from then on every
// clock of the master falls on its tick, the clock runs at the master's tempo
// and the tempo shown is the master's, with and without a master's jitter.
TEST(MidiClockIn, FollowsTheMastersTempoAndTicks) {
    struct Case {
        double bpm, jitter;
    };
    for (const Case c : {Case{60, 0}, Case{100, 0}, Case{100, 22}, Case{174.5, 22}, Case{240, 10}}) {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, jitter " << c.jitter);
        FollowRig rig;
        rig.jitter = c.jitter;
        rig.SetTempo(c.bpm);
        rig.Run(1.0);  // clocks before the start give the tempo already
        EXPECT_FALSE(rig.context.ClockRunning());
        EXPECT_NEAR(rig.in.Tempo(), c.bpm, c.bpm * 0.005);
        rig.Send(MidiStart);
        rig.Run(20.0);

        ASSERT_GE(rig.clocks.size(), 24u * 20);
        const auto& first = rig.clocks.front();
        EXPECT_TRUE(rig.RunningAt(first.sample));
        EXPECT_NEAR(rig.PositionAt(first.sample), 0.0, 1e-6);
        double worst = 0.0;
        for (std::size_t k = 24; k < rig.clocks.size(); ++k)
            worst = std::max(worst, std::fabs(rig.PositionAt(rig.clocks[k].sample) - static_cast<double>(k)));
        EXPECT_LT(worst, 0.05 + 2.0 * c.jitter / rig.samplesPerTick);
        // The clock's own pace over the last 15 seconds.
        const std::int64_t from = rig.clocks[rig.clocks.size() / 4].sample, to = rig.clocks.back().sample;
        const double bpmRun = (rig.PositionAt(to) - rig.PositionAt(from)) / static_cast<double>(to - from) * SampleRate * 60.0 / TicksPerBeat;
        EXPECT_NEAR(bpmRun, c.bpm, c.bpm * 0.001);
        EXPECT_NEAR(rig.in.Tempo(), c.bpm, c.bpm * 0.005);
    }
}

// The clock takes a master's change of tempo within a bar or two.
TEST(MidiClockIn, FollowsATempoChange) {
    FollowRig rig;
    rig.SetTempo(100);
    rig.Send(MidiStart);
    rig.Run(4.0);
    rig.SetTempo(140);
    rig.Run(3.0);
    EXPECT_NEAR(rig.in.Tempo(), 140.0, 0.5);
    const std::size_t n = rig.clocks.size();
    for (std::size_t k = n - 24; k < n; ++k)
        EXPECT_NEAR(rig.PositionAt(rig.clocks[k].sample), static_cast<double>(k), 0.05) << k;
}

// Stop holds the clock where it is; Continue goes on at the tick after the
// last clock; a song position given while stopped is where Continue starts;
// clocks that stop coming hold the clock, and it goes on when they return.
TEST(MidiClockIn, ObeysTheMastersTransport) {
    FollowRig rig;
    rig.SetTempo(120);
    rig.Send(MidiStart);
    rig.Run(2.0);
    const std::size_t clocks = rig.clocks.size();
    rig.Send(MidiStop);
    rig.Run(0.5);
    EXPECT_FALSE(rig.context.ClockRunning());
    const double stopped = rig.context.ClockPosition();
    EXPECT_NEAR(stopped, static_cast<double>(clocks - 1), 1.0);
    rig.Run(0.5);
    EXPECT_EQ(rig.context.ClockPosition(), stopped);

    rig.Send(MidiContinue);
    const std::size_t blocksBefore = rig.blocks.size();
    rig.Run(1.0);
    ASSERT_GT(rig.blocks.size(), blocksBefore);
    EXPECT_TRUE(rig.context.ClockRunning());
    // The first clock after Continue is the tick after the last one before Stop.
    EXPECT_NEAR(rig.PositionAt(rig.clocks.front().sample), static_cast<double>(clocks), 1e-6);

    rig.Send(MidiStop);
    rig.Run(0.2);
    rig.Send(MidiSongPosition, 16, 1);  // 144 sixteenths: bar 10
    rig.Run(0.2);
    EXPECT_EQ(rig.context.ClockPosition(), 144.0 * 6);
    EXPECT_FALSE(rig.context.ClockRunning());
    rig.Send(MidiContinue);
    rig.Run(1.0);
    EXPECT_NEAR(rig.PositionAt(rig.clocks.front().sample), 144.0 * 6, 1e-6);

    const double spt = rig.samplesPerTick;
    rig.samplesPerTick = 0.0;  // the cable is pulled
    rig.Run(1.0);
    EXPECT_FALSE(rig.context.ClockRunning());
    const double held = rig.context.ClockPosition();
    EXPECT_LT(held, static_cast<double>(144 * 6 + rig.clocks.size()));
    rig.samplesPerTick = spt;
    rig.nextClock = static_cast<double>(rig.sample) + 10.0;
    rig.Run(0.5);
    EXPECT_TRUE(rig.context.ClockRunning());
    EXPECT_GT(rig.context.ClockPosition(), held);
}

// Not following, the clock is the user's; following, a flood of clocks at one
// sample or messages out of place leave a clock with finite values in range.
TEST(MidiClockIn, LeavesTheClockAloneWhenNotFollowingAndSurvivesNonsense) {
    FollowRig rig;
    rig.in.SetFollowing(false);
    rig.context.SetSamplesPerTick(SGSamplesPerTickForTempo(90));
    rig.context.SetClockRunning(true);
    rig.SetTempo(150);
    rig.Send(MidiStart);
    rig.Run(1.0);
    EXPECT_TRUE(rig.context.ClockRunning());
    EXPECT_EQ(rig.context.SamplesPerTick(), SGSamplesPerTickForTempo(90));
    EXPECT_NEAR(rig.context.ClockPosition(), 1.0 * SampleRate / SGSamplesPerTickForTempo(90), 1.0);

    rig.in.SetFollowing(true);
    rig.samplesPerTick = 0.0;
    rig.Run(0.1);
    EXPECT_FALSE(rig.context.ClockRunning()) << "following waits for the master's Start";
    for (int i = 0; i < 200; ++i) {
        std::vector<SGBlockMidiEvent> flood(300, SGBlockMidiEvent{5, RealTime(MidiClock)});
        flood.push_back({0, RealTime(MidiContinue)});
        flood.push_back({1, RealTime(i % 3 ? MidiStart : MidiStop)});
        flood.push_back({2, {MidiSongPosition, 0x7F, 0x7F, 3}});
        rig.in.Block(rig.context, flood);
        rig.context.RunBlock();
        ASSERT_TRUE(std::isfinite(rig.context.ClockPosition()));
        ASSERT_GE(rig.context.SamplesPerTick(), SGSamplesPerTickForTempo(SGMidiClockIn::MaxTempo) * 0.5);
    }
    EXPECT_LE(rig.in.Tempo(), SGMidiClockIn::MaxTempo + 1e-9);
}
