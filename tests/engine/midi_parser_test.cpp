/*
 * Feeds byte streams through the MIDI parser and checks the messages it completes. It also tests
 * the message helpers for notes, channels and controllers, and the single-producer single-consumer
 * ring within one thread and across two. Parse turns bytes into messages, and Bytes turns messages
 * back into byte lists, so each case compares against the expected wire bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/sgmidi.h"

namespace {
std::vector<SGMidiMessage> Parse(const std::vector<std::uint8_t>& bytes) {
    SGMidiParser parser;
    std::vector<SGMidiMessage> out;
    SGMidiMessage m;
    // Feed returns true only when a byte completes a message, writing that message into m. Each
    // call uses a fresh parser, so no running status carries over between cases.
    for (std::uint8_t b : bytes)
        if (parser.Feed(b, m)) out.push_back(m);
    return out;
}

std::vector<std::vector<std::uint8_t>> Bytes(const std::vector<SGMidiMessage>& messages) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const SGMidiMessage& m : messages) {
        std::vector<std::uint8_t> b{m.status};
        // size counts the status byte, so only the data bytes a message really has are copied, and
        // unused data fields stay out of the comparison.
        if (m.size > 1) b.push_back(m.data1);
        if (m.size > 2) b.push_back(m.data2);
        out.push_back(b);
    }
    return out;
}
}  // namespace

TEST(MidiParser, TurnsByteStreamsIntoWholeMessages) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> in;
        std::vector<std::vector<std::uint8_t>> out;
    };
    // Real-time bytes come out at once, even in the middle of a message or inside system
    // exclusive, while the interrupted message still completes around them.
    const Case cases[] = {
        {"note on and off", {0x90, 60, 100, 0x80, 60, 0}, {{0x90, 60, 100}, {0x80, 60, 0}}},
        {"running status", {0x91, 60, 100, 62, 90, 60, 0}, {{0x91, 60, 100}, {0x91, 62, 90}, {0x91, 60, 0}}},
        {"one data byte kinds", {0xC2, 5, 7, 0xD0, 40}, {{0xC2, 5}, {0xC2, 7}, {0xD0, 40}}},
        {"clock inside a note", {0x90, 0xF8, 60, 0xFA, 100}, {{0xF8}, {0xFA}, {0x90, 60, 100}}},
        {"real time inside system exclusive", {0xF0, 1, 0xF8, 2, 0xF7, 0xB0, 7, 9}, {{0xF8}, {0xB0, 7, 9}}},
        {"system exclusive ends running status", {0x90, 60, 1, 0xF0, 3, 0xF7, 61, 2}, {{0x90, 60, 1}}},
        {"a status byte ends an unfinished system exclusive", {0xF0, 1, 2, 0x80, 60, 0}, {{0x80, 60, 0}}},
        {"data without a status", {5, 6, 7, 0x90, 1, 2}, {{0x90, 1, 2}}},
        {"a new status cuts a half message", {0x90, 60, 0xB0, 1, 2}, {{0xB0, 1, 2}}},
        {"song position and system common end running status", {0x90, 1, 2, 0xF2, 0x10, 0x02, 3, 4}, {{0x90, 1, 2}, {0xF2, 0x10, 0x02}}},
        {"undefined bytes are ignored", {0xF4, 1, 0xF9, 0xFD, 0xF5, 0xF7, 0xFC}, {{0xFC}}},
        {"tune request stands alone", {0xF6, 1}, {{0xF6}}},
        {"start, continue, stop", {0xFA, 0xFB, 0xFC, 0xFE, 0xFF}, {{0xFA}, {0xFB}, {0xFC}, {0xFE}, {0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bytes(Parse(c.in)), c.out);
    }
}

TEST(MidiParser, EveryMessageOfAnyStreamIsWellFormed) {
    std::uint32_t state = 12345;
    std::vector<std::uint8_t> bytes(200000);
    for (std::uint8_t& b : bytes) {
        // A fixed-seed linear congruential generator makes the bytes the same on every run; each
        // byte takes bits 16 to 23 of the state.
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    const std::vector<SGMidiMessage> messages = Parse(bytes);
    EXPECT_GT(messages.size(), 1000u);
    for (const SGMidiMessage& m : messages) {
        ASSERT_GE(m.status, 0x80);
        ASSERT_EQ(m.size, 1 + SGMidiDataLength(m.status));
        ASSERT_LT(m.data1, 0x80);
        ASSERT_LT(m.data2, 0x80);
        if (m.size < 3) ASSERT_EQ(m.data2, 0);
    }
}

TEST(MidiMessage, NotesChannelsAndControllers) {
    const SGMidiMessage noteOn{0x93, 60, 1, 3}, zeroVelocity{0x93, 60, 0, 3}, noteOff{0x83, 60, 64, 3}, cc{0xB0, 7, 100, 3}, clock{0xF8, 0, 0, 1};
    EXPECT_TRUE(noteOn.IsNoteOn());
    EXPECT_FALSE(noteOn.IsNoteOff());
    EXPECT_TRUE(zeroVelocity.IsNoteOff());
    EXPECT_FALSE(zeroVelocity.IsNoteOn());
    EXPECT_TRUE(noteOff.IsNoteOff());
    // Channel() counts from 1: status 0x93 has low nibble 3, which is channel 4.
    EXPECT_EQ(noteOn.Channel(), 4);
    EXPECT_TRUE(noteOn.OnChannel(4));
    // OnChannel(0) accepts a channel message on any channel, but clock carries no channel and
    // fails it.
    EXPECT_TRUE(noteOn.OnChannel(0));
    EXPECT_FALSE(noteOn.OnChannel(1));
    EXPECT_FALSE(clock.OnChannel(0));
    EXPECT_TRUE(cc.IsControlChange());
    EXPECT_EQ(clock.Type(), 0xF8);
}

TEST(MidiRing, KeepsOrderAndCountsWhatAFullRingDrops) {
    SGSpscRing<int, 8> ring;
    // Eleven pushes into a ring of eight: the last three are refused and counted as dropped, and
    // the first eight stay in order.
    for (int i = 0; i < 11; ++i) ring.Push(i);
    EXPECT_EQ(ring.Size(), 8u);
    EXPECT_EQ(ring.Dropped(), 3u);
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(ring.Peek(), nullptr);
        EXPECT_EQ(*ring.Peek(), i);
        ring.Pop();
    }
    EXPECT_EQ(ring.Peek(), nullptr);
    ring.Pop();  // popping an empty ring changes nothing
    EXPECT_EQ(ring.Size(), 0u);
    EXPECT_TRUE(ring.Push(99));
    EXPECT_EQ(*ring.Peek(), 99);
}

// One thread pushes while another takes: every item arrives once and in order,
// and a push is refused only while the ring is full.
TEST(MidiRing, CarriesItemsBetweenTwoThreadsInOrder) {
    SGSpscRing<std::uint32_t, 64> ring;
    constexpr std::uint32_t Count = 200000;
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < Count;)
            if (ring.Push(i)) ++i;
            else std::this_thread::yield();
    });
    std::uint32_t expected = 0;
    bool inOrder = true;
    while (expected < Count) {
        if (const std::uint32_t* v = ring.Peek()) {
            // A mismatch is recorded rather than asserted. An early return would leave the
            // producer thread unjoined, and its destructor would then terminate the program.
            inOrder = inOrder && *v == expected;
            ++expected;
            ring.Pop();
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.Size(), 0u);
}
