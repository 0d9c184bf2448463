// MIDI as the graph takes it: whole messages parsed from a byte stream, a
// lock-free queue that carries them from a port's thread to the audio thread,
// and the events of one block, each at its own sample.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// One whole message: a channel message with its one or two data bytes, a
// system common message, or a one-byte real-time message. System exclusive
// messages are never passed on.
struct SGMidiMessage {
    std::uint8_t status = 0;  // 0x80..0xFF
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t size = 0;    // bytes, status included: 1..3

    // The upper nibble of a channel message (0x80 note off .. 0xE0 pitch bend),
    // the whole status byte of a system message.
    std::uint8_t Type() const { return status < 0xF0 ? static_cast<std::uint8_t>(status & 0xF0) : status; }
    int Channel() const { return (status & 0x0F) + 1; }  // 1..16 for channel messages
    bool IsNoteOn() const { return Type() == 0x90 && data2 > 0; }
    // A note on of velocity 0 is a note off, as running status senders write it.
    bool IsNoteOff() const { return Type() == 0x80 || (Type() == 0x90 && data2 == 0); }
    bool IsControlChange() const { return Type() == 0xB0; }
    // Whether a channel message is for a receiver set to channel (0: every channel).
    bool OnChannel(int channel) const { return status < 0xF0 && (channel <= 0 || channel == Channel()); }
};

inline constexpr std::uint8_t MidiClock = 0xF8;
inline constexpr std::uint8_t MidiStart = 0xFA;
inline constexpr std::uint8_t MidiContinue = 0xFB;
inline constexpr std::uint8_t MidiStop = 0xFC;
inline constexpr std::uint8_t MidiSongPosition = 0xF2;
inline constexpr int MidiAllSoundOff = 120;  // controller numbers of the channel mode messages
inline constexpr int MidiAllNotesOff = 123;

// Turns a byte stream into whole messages: running status, real-time bytes
// inside other messages (passed on at once, the message around them goes on),
// system exclusive skipped to its end or to the next status byte, data bytes
// without a status and undefined status bytes dropped. Never fails, never
// allocates.
class SGMidiParser {
public:
    // Takes one byte; true when it completed a message, which is then in out.
    bool Feed(std::uint8_t byte, SGMidiMessage& out);
    void Reset();

private:
    std::uint8_t running_ = 0;  // status of the message being read, 0 when none
    std::uint8_t data_[2] = {0, 0};
    int count_ = 0;     // data bytes read of the current message
    int expected_ = 0;  // data bytes the current status takes
    bool inSysex_ = false;
};

// Data bytes that follow a status byte (-1: the byte starts no message).
int SGMidiDataLength(std::uint8_t status);

// A MIDI message and when it happened: nanoseconds on the steady clock.
struct SGMidiTimedMessage {
    std::int64_t time = 0;
    SGMidiMessage message;
};

// A message of the block being computed and the sample (0 .. BlockLength - 1)
// it applies at.
struct SGBlockMidiEvent {
    int sample = 0;
    SGMidiMessage message;
};

// A single-producer single-consumer ring of fixed capacity: Push on one thread,
// Peek / Pop on another, neither ever waits or allocates. A push into a full
// ring drops the message and counts it.
template <class T, std::size_t Capacity>
class SGSpscRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

public:
    bool Push(const T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= Capacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        items_[head & (Capacity - 1)] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // The oldest item, or null when the ring is empty; stays until Pop.
    const T* Peek() const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return nullptr;
        return &items_[tail & (Capacity - 1)];
    }
    void Pop() {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail != head_.load(std::memory_order_acquire)) tail_.store(tail + 1, std::memory_order_release);
    }
    std::size_t Size() const { return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire); }
    // Items refused because the ring was full, since it was made.
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    std::array<T, Capacity> items_{};
    alignas(64) std::atomic<std::size_t> head_{0};  // written by the producer
    alignas(64) std::atomic<std::size_t> tail_{0};  // written by the consumer
    std::atomic<std::uint64_t> dropped_{0};
};
