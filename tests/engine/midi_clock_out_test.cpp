// MIDI clock out as the blocks stamp it: a clock for every tick at its sample,
// 24 per beat at any tempo, and Start, Stop, Continue with the song position as
// the transport moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/sgdynsig.h"
#include "engine/sgmidiclock.h"

namespace {
struct ClockOutRig {
    SGDynSigContext context;
    SGMidiClockOut out;
    ClockOutRig() {
        context.SetMidiClockOut(&out);
        out.SetEnabled(true);
    }
    void Run(int blocks) {
        for (int b = 0; b < blocks; ++b) context.RunBlock();
    }
    std::vector<SGMidiClockEvent> Take() {
        std::vector<SGMidiClockEvent> events;
        while (const SGMidiClockEvent* e = out.Peek()) {
            events.push_back(*e);
            out.Pop();
        }
        return events;
    }
    static std::vector<std::uint8_t> Statuses(const std::vector<SGMidiClockEvent>& events) {
        std::vector<std::uint8_t> s;
        for (const auto& e : events) s.push_back(e.message.status);
        return s;
    }
    static int Clocks(const std::vector<SGMidiClockEvent>& events) {
        int n = 0;
        for (const auto& e : events) n += e.message.status == MidiClock;
        return n;
    }
};
}  // namespace

TEST(MidiClockOut, TwentyFourClocksPerBeatEachAtItsTicksSample) {
    for (double bpm : {40.0, 60.0, 97.0, 120.0, 133.0, 200.0, 240.0}) {
        SCOPED_TRACE(bpm);
        ClockOutRig rig;
        const double spt = SGSamplesPerTickForTempo(bpm);
        rig.context.SetSamplesPerTick(spt);
        rig.context.SetClockRunning(true);
        const int blocks = static_cast<int>(8 * TicksPerBeat * spt / BlockLength) + 1;  // a little over 8 beats
        rig.Run(blocks);
        const std::vector<SGMidiClockEvent> events = rig.Take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].message.status, MidiStart);
        EXPECT_EQ(events[0].sample, 0);
        // Clock k at the whole sample at or before k ticks' time.
        std::int64_t k = 0;
        for (std::size_t i = 1; i < events.size(); ++i, ++k) {
            ASSERT_EQ(events[i].message.status, MidiClock);
            ASSERT_EQ(events[i].sample, static_cast<std::int64_t>(k * spt + 1e-6)) << "clock " << k;
        }
        const double expected = blocks * static_cast<double>(BlockLength) / spt;
        EXPECT_NEAR(static_cast<double>(k), expected, 1.0);
        EXPECT_GE(k, 8 * TicksPerBeat);
    }
}

TEST(MidiClockOut, TheTransportStartsStopsContinuesAndSaysWhere) {
    ClockOutRig rig;
    const double spt = SGSamplesPerTickForTempo(120.0);
    rig.context.SetSamplesPerTick(spt);
    rig.Run(4);
    EXPECT_TRUE(rig.Take().empty());  // stopped: nothing

    rig.context.SetClockRunning(true);
    rig.Run(10);
    std::vector<SGMidiClockEvent> events = rig.Take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].message.status, MidiStart);
    EXPECT_EQ(events[0].sample, 4 * static_cast<std::int64_t>(BlockLength));

    // Paused: Stop at the first block that does not run; then nothing.
    rig.context.SetClockRunning(false);
    rig.Run(3);
    events = rig.Take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message.status, MidiStop);
    EXPECT_EQ(events[0].sample, 14 * static_cast<std::int64_t>(BlockLength));

    // Going on from 10 * 256 / 918.75 = 2.79 ticks: the next sixteenth (tick 6,
    // MIDI beat 1) is named, Continue, and the clocks from tick 6 on.
    const double position = rig.context.ClockPosition();
    rig.context.SetClockRunning(true);
    rig.Run(30);
    events = rig.Take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].message.status, MidiSongPosition);
    EXPECT_EQ(events[0].message.data1, 1);
    EXPECT_EQ(events[0].message.data2, 0);
    EXPECT_EQ(events[1].message.status, MidiContinue);
    const std::int64_t resumed = 17 * static_cast<std::int64_t>(BlockLength);
    EXPECT_EQ(events[1].sample, resumed);
    EXPECT_EQ(events[2].message.status, MidiClock);
    EXPECT_EQ(events[2].sample, resumed + static_cast<std::int64_t>((6.0 - position) * spt + 1e-6));

    // A jump while running (back to the start): Stop, then Start from there.
    rig.context.SetClockPosition(0.0);
    rig.Run(1);
    events = rig.Take();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(ClockOutRig::Statuses(events)[0], MidiStop);
    EXPECT_EQ(ClockOutRig::Statuses(events)[1], MidiStart);
    EXPECT_EQ(ClockOutRig::Statuses(events)[2], MidiClock);

    // A position far into the song, in both halves of the pointer.
    rig.context.SetClockRunning(false);
    rig.Run(1);
    rig.context.SetClockPosition(6.0 * 1000);
    rig.Take();
    rig.context.SetClockRunning(true);
    rig.Run(1);
    events = rig.Take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].message.status, MidiSongPosition);
    EXPECT_EQ(events[0].message.data1 | (events[0].message.data2 << 7), 1000);
    EXPECT_EQ(events[1].message.status, MidiContinue);
}

TEST(MidiClockOut, NothingIsQueuedWhileDisabledAndTimesFollowTheFill) {
    ClockOutRig rig;
    rig.out.SetEnabled(false);
    rig.context.SetClockRunning(true);
    rig.Run(20);
    EXPECT_TRUE(rig.Take().empty());

    rig.out.SetEnabled(true);
    const double spt = SGSamplesPerTickForTempo(120.0);
    rig.context.SetSamplesPerTick(spt);
    // A fill at 1 s, heard 50 ms later: a message's time is that plus its place in the
    // fill, the tick's exact place between its sample and the next.
    rig.out.BeginFill(1'000'000'000, 50'000'000);
    rig.Run(8);
    const std::vector<SGMidiClockEvent> events = rig.Take();
    ASSERT_GE(ClockOutRig::Clocks(events), 2);
    const std::int64_t fillStart = 20 * static_cast<std::int64_t>(BlockLength);
    for (const SGMidiClockEvent& e : events) {
        const double sampleTime = 1.05e9 + (e.sample - fillStart) / SampleRate * 1e9;
        EXPECT_THAT(static_cast<double>(e.time), testing::AllOf(testing::Ge(sampleTime - 1.0),
                                                                testing::Lt(sampleTime + 1e9 / SampleRate)));
    }
    EXPECT_EQ(rig.out.Dropped(), 0u);
}

// The fills of a real device come late now and then (the thread filling them was
// preempted), several at once (a sound server's period spans several of them), and at a
// rate a little off the steady clock's. None of that may show in the clocks' times: they
// stay a tick apart, at the device's rate, and are due when their sound is heard.
TEST(MidiClockOut, ClocksStayATickApartHoweverTheFillsCome) {
    struct Case {
        const char* name;
        double ppm;         // how much slower than the steady clock the device runs
        int burst;          // fills the device asks for at once
        double lateChance;  // of a fill coming late
        std::int64_t late;  // by up to (ns)
        std::int64_t lost = 0;  // time the device loses at the middle fill, for good (ns)
    };
    const Case cases[] = {
        {"on time", 0.0, 1, 0.0, 0},
        {"one fill in ten late by up to 15 ms", 0.0, 1, 0.1, 15'000'000},
        {"four fills at once", 0.0, 4, 0.0, 0},
        {"four at once, some late", 0.0, 4, 0.1, 5'000'000},
        {"a device 500 ppm slow, some fills late", 500.0, 1, 0.1, 15'000'000},
        {"a device that drops 20 ms of cycles, some fills late", 0.0, 1, 0.1, 15'000'000, 20'000'000},
        {"four at once, then 3 ms dropped", 0.0, 4, 0.0, 0, 3'000'000},
    };
    const double fill = BlockLength / SampleRate * 1e9;  // one block a fill: 5.8 ms
    const std::int64_t delay = 20'000'000;              // heard 20 ms after the fill
    const std::int64_t start = 1'000'000'000;
    const int fills = 2000;                             // 11.6 s, 558 clocks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockOutRig rig;
        const double spt = SGSamplesPerTickForTempo(120.0);
        rig.context.SetSamplesPerTick(spt);
        rig.context.SetClockRunning(true);
        std::mt19937 random(17);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double period = fill * (1.0 + c.ppm * 1e-6);  // a fill's time by the steady clock
        double now = 0.0;
        for (int k = 0; k < fills; ++k) {
            // A device asks, at the end of a burst, for all the burst's fills; the thread
            // wakes up to 50 µs after it asked, now and then much later, and then fills
            // one after the other what is due.
            const int asked = (k / c.burst + 1) * c.burst - 1;
            double woke = start + asked * period + 50'000.0 * unit(random) + (k >= fills / 2 ? c.lost : 0);
            if (unit(random) < c.lateChance) woke += static_cast<double>(c.late) * unit(random);
            now = std::max(now, woke);
            rig.out.BeginFill(static_cast<std::int64_t>(now), delay);
            rig.Run(1);
        }
        const std::vector<SGMidiClockEvent> events = rig.Take();
        ASSERT_EQ(ClockOutRig::Clocks(events), 558);
        // The fills of the first burst say more and more of an earlier time; the clocks
        // from the second burst on keep to the earliest.
        const double settled = c.burst * static_cast<double>(BlockLength);
        // After the device lost time the clocks follow within a quarter of a second.
        const double lostFrom = fills / 2 * static_cast<double>(BlockLength);
        const double followed = lostFrom + (0.25 * SampleRate + 2 * c.burst * BlockLength);
        const double tick = spt / SampleRate * 1e9 * (1.0 + c.ppm * 1e-6);
        const SGMidiClockEvent* previous = nullptr;
        double worstSpacing = 0.0, worstLag = 0.0, worstLead = 0.0;
        for (const SGMidiClockEvent& e : events) {
            if (e.message.status != MidiClock || e.sample < settled) continue;
            if (c.lost > 0 && e.sample >= lostFrom && e.sample < followed) {
                previous = nullptr;
                continue;
            }
            // When the sound of the tick is heard, on the steady clock.
            const double heard = start + delay + std::round(e.sample / spt) * spt / BlockLength * period +
                                 (e.sample >= lostFrom ? static_cast<double>(c.lost) : 0.0);
            worstLag = std::max(worstLag, e.time - heard);
            worstLead = std::max(worstLead, heard - e.time);
            if (previous) worstSpacing = std::max(worstSpacing, std::fabs(static_cast<double>(e.time - previous->time) - tick));
            previous = &e;
        }
        // The timeline creeps later by at most a thousandth of the time passed, following
        // late fills a little until an earlier one pulls it back: tens of microseconds,
        // well within the millisecond a clock may stray. The device's own rate is kept.
        EXPECT_LT(worstSpacing, 250'000.0);  // ns
        EXPECT_LT(worstLag, 250'000.0);
        EXPECT_LT(worstLead, 10'000.0);  // within a fill the steady clock's rate: 500 ppm of 5.8 ms
    }
}
