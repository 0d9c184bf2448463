// Sends the MIDI clock the engine stamps (SGMidiClockOut) on the MIDI output
// port: a thread of its own takes each message from the queue and sends it at
// the time the fill handler gave it, which is when the sound of its sample is
// heard (or hands it to a port that places it at that time itself early
// enough, as the port asks). While the sender lives the engine stamps; without it, nothing is queued.
// Its thread runs just below the thread the sound's device plays on, as the
// stream's fills do, so that a busy processor delays neither.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class NXMidiPortSet;
class NXThreadScheduling;
class SGMidiClockOut;

class NXMidiClockSender {
public:
    // deviceThread: the device's thread as the output stream notes it (null: the
    // sender keeps the scheduling of the thread that makes it). The sender
    // follows it when it changes, as a new device starts.
    NXMidiClockSender(SGMidiClockOut& clock, NXMidiPortSet& ports, const NXThreadScheduling* deviceThread = nullptr);
    ~NXMidiClockSender();  // stops stamping and sending
    NXMidiClockSender(const NXMidiClockSender&) = delete;
    NXMidiClockSender& operator=(const NXMidiClockSender&) = delete;

    // Messages sent, and how late they went out at most (nanoseconds after
    // their time, or after the time their port asked for them), since the
    // sender started.
    std::uint64_t Sent() const { return sent_.load(std::memory_order_relaxed); }
    std::int64_t LatestLateness() const { return late_.load(std::memory_order_relaxed); }
    // Messages that went out more than LateAfter after that time: a port placing
    // messages by their time holds a millisecond's slack, so these may miss their cycle.
    static constexpr std::int64_t LateAfter = 500'000;  // ns
    std::uint64_t LateSent() const { return lateSent_.load(std::memory_order_relaxed); }

private:
    void Run();

    SGMidiClockOut& clock_;
    NXMidiPortSet& ports_;
    const NXThreadScheduling* deviceThread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::int64_t> late_{0};
    std::atomic<std::uint64_t> lateSent_{0};
    std::thread thread_;
};
