// The MIDI input feed places each message at the sample its arrival time gives,
// one buffer after it arrived, keeping the spacing it was played with even when
// the fills wake up unevenly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "audio/midiinfeed.h"
#include "engine/sgsignal.h"

namespace {
constexpr int Frames = 1024;
const std::int64_t Period = std::llround(Frames * 1e9 / SampleRate);
// A fill's window ends this long before the fill (the margin for fills that wake early).
constexpr std::int64_t Margin = 2'000'000;

void Send(NXMidiInFeed& feed, int source, std::vector<std::uint8_t> bytes, std::int64_t time) {
    feed.Receive(source, bytes.data(), bytes.size(), time);
}

// Every message of one fill with its sample from the fill's start.
std::vector<SGBlockMidiEvent> TakeFill(NXMidiInFeed& feed, std::int64_t now) {
    feed.BeginFill(now, Frames);
    std::vector<SGBlockMidiEvent> all;
    for (int b = 0; b < Frames / static_cast<int>(BlockLength); ++b)
        for (SGBlockMidiEvent e : feed.Block(b)) {
            EXPECT_GE(e.sample, 0);
            EXPECT_LT(e.sample, static_cast<int>(BlockLength));
            e.sample += b * static_cast<int>(BlockLength);
            all.push_back(e);
        }
    return all;
}
}  // namespace

TEST(MidiInFeed, SplitsAFillIntoBlocksAtTheirSamples) {
    NXMidiInFeed feed;
    const std::int64_t start = 1'000'000'000;
    const int samples[] = {0, 255, 256, 700, 1023};
    for (int s : samples) Send(feed, 0, {0x90, static_cast<std::uint8_t>(s & 0x7F), 1}, start + static_cast<std::int64_t>(std::ceil(s * 1e9 / SampleRate)) + 1);
    feed.BeginFill(start + Period + Margin, Frames);
    const std::vector<std::vector<int>> expected = {{0, 255}, {0}, {700 - 512}, {1023 - 768}};
    for (int b = 0; b < 4; ++b) {
        std::vector<int> got;
        for (const SGBlockMidiEvent& e : feed.Block(b)) got.push_back(e.sample);
        EXPECT_EQ(got, expected[static_cast<std::size_t>(b)]) << "block " << b;
    }
}

// Fills that wake up to half a millisecond early or late (seeded) still keep
// the spacing of the messages to within eight samples: the window follows the
// fills only slowly, and ends early enough that no message of it is still to
// come. Placed by the fill times alone, they would move by up to 22 samples.
TEST(MidiInFeed, KeepsTheSpacingOfMessagesThroughJitteryFills) {
    NXMidiInFeed feed;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> jitter(-500'000, 500'000);
    const std::int64_t origin = 5'000'000'000;  // the first window's start
    std::int64_t nextMessage = origin + 3'000'000;
    std::vector<std::int64_t> sent;
    double worst = 0.0, offset = 0.0;  // the latency all messages share, from the first one
    std::size_t received = 0;
    for (int fill = 1; fill <= 400; ++fill) {
        const std::int64_t ideal = origin + fill * Period;
        const std::int64_t now = ideal + (fill == 1 ? 0 : jitter(random));
        for (; nextMessage < now; nextMessage += 7'123'457) {
            Send(feed, 0, {0x90, 60, 100}, nextMessage);
            sent.push_back(nextMessage);
        }
        for (const SGBlockMidiEvent& e : TakeFill(feed, now)) {
            ASSERT_LT(received, sent.size());
            const double expected = (sent[received] - origin) * SampleRate * 1e-9 - (fill - 1) * Frames;
            if (received == 0) offset = e.sample - expected;
            worst = std::max(worst, std::fabs(e.sample - expected - offset));
            ++received;
        }
    }
    EXPECT_GT(received, 100u);
    EXPECT_LE(worst, 8.0);
}

TEST(MidiInFeed, MergesPortsInTimeOrderAndKeepsLaterMessagesForTheNextFill) {
    NXMidiInFeed feed;
    const std::int64_t t0 = 2'000'000'000;
    TakeFill(feed, t0 + Margin);  // the window now ends at t0
    Send(feed, 1, {0x90, 2, 1}, t0 + Period / 2);
    Send(feed, 0, {0x90, 1, 1}, t0 + Period / 4);
    Send(feed, 0, {0x90, 3, 1}, t0 + Period + 1000);  // arrives after this fill's window
    std::vector<SGBlockMidiEvent> first = TakeFill(feed, t0 + Period + Margin);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].message.data1, 1);
    EXPECT_EQ(first[1].message.data1, 2);
    EXPECT_NEAR(first[0].sample, Frames / 4, 1);
    EXPECT_NEAR(first[1].sample, Frames / 2, 1);
    std::vector<SGBlockMidiEvent> second = TakeFill(feed, t0 + 2 * Period + Margin);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].message.data1, 3);
    EXPECT_LE(second[0].sample, 1);
    // A message from long before the window (the ports ran while audio did not) comes at the first sample.
    Send(feed, 0, {0x90, 4, 1}, t0 - 50 * Period);
    std::vector<SGBlockMidiEvent> late = TakeFill(feed, t0 + 3 * Period + Margin);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].sample, 0);
}

TEST(MidiInFeed, AFloodDropsWhatDoesNotFitAndCountsIt) {
    NXMidiInFeed feed;
    const std::int64_t t0 = 1'000'000;
    for (std::size_t i = 0; i < NXMidiInFeed::SourceCapacity + 500; ++i) Send(feed, 0, {0x90, 60, 1}, t0);
    EXPECT_EQ(feed.Dropped(), 500u);
    for (int source = 1; source < NXMidiInFeed::MaxSources; ++source)
        for (std::size_t i = 0; i < 300; ++i) Send(feed, source, {0x80, 60, 0}, t0);
    // One fill takes as many as it has room for; the rest wait.
    EXPECT_EQ(TakeFill(feed, t0 + Period).size(), NXMidiInFeed::FillCapacity);
    EXPECT_EQ(TakeFill(feed, t0 + 2 * Period).size(), NXMidiInFeed::SourceCapacity + 7 * 300 - NXMidiInFeed::FillCapacity);
    EXPECT_EQ(feed.Dropped(), 500u);
    // Out-of-range sources and no bytes change nothing.
    feed.Receive(-1, nullptr, 3, t0);
    feed.Receive(NXMidiInFeed::MaxSources, nullptr, 3, t0);
    feed.Receive(0, nullptr, 3, t0);
    EXPECT_TRUE(TakeFill(feed, t0 + 3 * Period).empty());
}

TEST(MidiInFeed, ControlChangesReachTheUserInterfaceAndActiveSensingNothing) {
    NXMidiInFeed feed;
    Send(feed, 2, {0xB3, 7, 99, 8, 1, 0xFE, 0x90, 1, 1}, 0);  // the second controller in running status
    SGMidiMessage m;
    ASSERT_TRUE(feed.TakeControlChange(m));
    EXPECT_EQ(m.Channel(), 4);
    EXPECT_EQ(m.data1, 7);
    EXPECT_EQ(m.data2, 99);
    ASSERT_TRUE(feed.TakeControlChange(m));
    EXPECT_EQ(m.data1, 8);
    EXPECT_FALSE(feed.TakeControlChange(m));
    const std::vector<SGBlockMidiEvent> all = TakeFill(feed, Period);
    ASSERT_EQ(all.size(), 3u);  // two controllers and the note; no active sensing
    EXPECT_TRUE(all[2].message.IsNoteOn());
}

// A port's thread feeds while the audio thread fills: every message arrives
// once, in order, and nothing is dropped while the port waits for room.
TEST(MidiInFeed, APortThreadAndTheAudioThreadShareTheFeed) {
    NXMidiInFeed feed;
    constexpr int Count = 20000;
    std::atomic<int> taken{0};
    std::thread port([&] {
        for (int i = 0; i < Count; ++i) {
            while (i - taken.load(std::memory_order_acquire) >= static_cast<int>(NXMidiInFeed::SourceCapacity)) std::this_thread::yield();
            const std::uint8_t bytes[3] = {0x90, static_cast<std::uint8_t>(i % 128), 1};
            feed.Receive(0, bytes, 3, i);
        }
    });
    std::int64_t now = 1'000'000'000;  // every message arrived before any fill's window ends
    bool inOrder = true;
    while (taken.load() < Count) {
        now += Period;
        int received = taken.load();
        for (const SGBlockMidiEvent& e : TakeFill(feed, now)) inOrder = inOrder && e.message.data1 == received++ % 128;
        taken.store(received, std::memory_order_release);
        if (received < Count) std::this_thread::yield();
    }
    port.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(taken.load(), Count);
    EXPECT_EQ(feed.Dropped(), 0u);
}
