// NXJackMidiOut: the MIDI output port on a JACK server, through a JACK client
// of the program's own rather than RtMidi's, which writes every message at the
// first frame of the next cycle and so moves it by up to a period. Here each
// message comes with the time it is due and the client's cycle writes it at
// the frame of that time, so a clock keeps its spacing as a JACK receiver
// counts frames.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/sgmidi.h"

class NXJackMidiOut {
public:
    // The longest message taken: channel and real-time messages, not system exclusive.
    static constexpr std::size_t MaxBytes = 3;
    static constexpr std::size_t Capacity = 1024;  // messages waiting for their cycle

    // Opens client clientName (or a name the server makes of it) with one MIDI
    // output port, portName, connected to target ("client:port"). Null, with the
    // reason in error, when there is no server, no such MIDI input port, or it
    // cannot be connected; shownName names the port in the reason.
    static std::unique_ptr<NXJackMidiOut> Open(const std::string& clientName, const std::string& portName,
                                               const std::string& target, const std::string& shownName,
                                               std::string& error);
    ~NXJackMidiOut();  // closes the client
    NXJackMidiOut(const NXJackMidiOut&) = delete;
    NXJackMidiOut& operator=(const NXJackMidiOut&) = delete;

    // Queues a message due at time (steady-clock nanoseconds) for the cycle that
    // holds it; a message already due goes at the start of the next cycle. One
    // thread at a time; never waits. A full queue or a longer message drops it.
    void SendAt(const std::uint8_t* bytes, std::size_t size, std::int64_t time);
    // How long before its time (nanoseconds) a message has to be queued to go at
    // its frame: the cycle that writes it starts a period and the latency of the
    // ports downstream before it is heard; a period more and a millisecond leave
    // room for the sender's waking.
    std::int64_t Ahead() const;
    std::uint64_t Dropped() const { return queue_.Dropped(); }

private:
    struct Timed {
        std::int64_t time = 0;  // ns of jack_get_time
        std::uint8_t bytes[MaxBytes] = {};
        std::uint8_t size = 0;
    };
    NXJackMidiOut() = default;
    static int Process(jack_nframes_t frames, void* arg);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    SGSpscRing<Timed, Capacity> queue_;
    // As the last cycle found them, for Ahead.
    std::atomic<std::uint32_t> period_{0};   // frames per cycle
    std::atomic<std::uint32_t> latency_{0};  // frames from the port's cycle to the ear, at most
    std::uint32_t rate_ = 0;                 // frames per second
    // The cycles only: where the server's frames met its time in the last cycle on
    // its line, and how many cycles since were off it.
    static constexpr int MaxOffLine = 3;
    bool lineKnown_ = false;
    jack_nframes_t lineFrame_ = 0;
    std::int64_t lineStart_ = 0;  // ns
    int offLine_ = 0;
};
