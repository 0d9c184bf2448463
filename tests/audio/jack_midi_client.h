// JACK clients of the tests' own with one MIDI port: one that plays MIDI into
// the program's input ports, and the base of others (one that receives the
// program's output).
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/sgmidi.h"

namespace jacktest {

// A client with one MIDI port, "in" or "out", whose cycles the derived class
// runs: it opens the client last in its constructor, when it is whole, and
// closes it first in its destructor, before the members its cycles use go.
class JackMidiPortClient {
public:
    JackMidiPortClient(const JackMidiPortClient&) = delete;
    JackMidiPortClient& operator=(const JackMidiPortClient&) = delete;
    bool Ok() const { return client_ != nullptr; }
    std::uint32_t Now() const { return jack_frame_time(client_); }
    // The cycles the server ran late or skipped frames before, or some client
    // did not finish in (the derived class's cycles call CountCycle): on a busy
    // machine the dummy driver's frames then fall behind the steady clock, and
    // a message placed by time lands frames early, a cycle late or, in a cycle
    // the server dropped, never arrives.
    int LateCycles() const { return late_.load(std::memory_order_relaxed); }

protected:
    JackMidiPortClient() = default;
    ~JackMidiPortClient() { Close(); }
    void Open(const char* name, JackPortFlags direction, JackProcessCallback process, void* arg) {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client_) return;
        port_ = jack_port_register(client_, direction == JackPortIsInput ? "in" : "out", JACK_DEFAULT_MIDI_TYPE,
                                   direction, 0);
        jack_set_process_callback(client_, process, arg);
        jack_set_xrun_callback(client_, &JackMidiPortClient::XRun, this);
        if (!port_ || jack_activate(client_) != 0) Close();
    }
    void Close() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        client_ = nullptr;
    }
    // Called first in every cycle: counts it when it was late. Late: more than
    // one and a half periods after the last cycle, frames skipped, or cycles a
    // little late each whose frames together fell behind the clock by more than
    // 1.5 ms (a message placed by time ahead of them then lands that much early).
    void CountCycle(jack_nframes_t frames) {
        const std::uint32_t base = jack_last_frame_time(client_);
        const jack_time_t now = jack_get_time();
        const double rate = jack_get_sample_rate(client_);
        bool late = false;
        if (lastTime_ != 0) {
            const double lateAfter = 1.5 * frames * 1e6 / rate;  // µs
            late = static_cast<double>(now - lastTime_) > lateAfter || base != lastBase_ + frames;
            const double lag = static_cast<double>(now - anchorTime_) - static_cast<double>(base - anchorBase_) * 1e6 / rate;
            late = late || lag > MaxLag;
        }
        if (late) late_.fetch_add(1, std::memory_order_relaxed);
        if (lastTime_ == 0 || late) {
            anchorTime_ = now;
            anchorBase_ = base;
        }
        lastTime_ = now;
        lastBase_ = base;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;

private:
    static constexpr double MaxLag = 1500.0;  // µs
    // The server found a client not finished in its cycle (any client's, the
    // program's port among them): its messages went a cycle late.
    static int XRun(void* arg) {
        static_cast<JackMidiPortClient*>(arg)->late_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    std::atomic<int> late_{0};
    jack_time_t lastTime_ = 0;  // the cycles only
    std::uint32_t lastBase_ = 0;
    jack_time_t anchorTime_ = 0;  // the cycle the frames' lag is measured from
    std::uint32_t anchorBase_ = 0;
};

// Sends messages at the server frames they are scheduled for, from its cycles.
class TestMidiClient final : public JackMidiPortClient {
public:
    explicit TestMidiClient(const char* name) { Open(name, JackPortIsOutput, &TestMidiClient::Process, this); }
    ~TestMidiClient() { Close(); }
    // Sends a message at a server frame; messages are scheduled in frame order.
    void SendAt(std::uint32_t frame, SGMidiMessage m) { schedule_.Push({frame, m}); }
    // When the cycles that sent the messages ran (steady-clock nanoseconds), in
    // sending order: the time a receiver in the same cycle stamps them with.
    std::vector<std::int64_t> SentTimes() const {
        std::vector<std::int64_t> times;
        for (int i = 0; i < sentCount_.load(std::memory_order_acquire); ++i) times.push_back(sentTimes_[static_cast<std::size_t>(i)]);
        return times;
    }

private:
    struct Scheduled {
        std::uint32_t frame;
        SGMidiMessage message;
    };
    static int Process(jack_nframes_t frames, void* arg) {
        TestMidiClient& self = *static_cast<TestMidiClient*>(arg);
        self.CountCycle(frames);
        const std::uint32_t base = jack_last_frame_time(self.client_);
        void* buffer = jack_port_get_buffer(self.port_, frames);
        jack_midi_clear_buffer(buffer);
        const std::int64_t cycleTime = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
        while (const Scheduled* s = self.schedule_.Peek()) {
            const std::int32_t offset = static_cast<std::int32_t>(s->frame - base);
            if (offset >= static_cast<std::int32_t>(frames)) break;
            const std::uint8_t bytes[3] = {s->message.status, s->message.data1, s->message.data2};
            jack_midi_event_write(buffer, static_cast<jack_nframes_t>(std::max(offset, 0)), bytes, s->message.size);
            self.schedule_.Pop();
            const int n = self.sentCount_.load(std::memory_order_relaxed);
            if (n < static_cast<int>(self.sentTimes_.size())) {
                self.sentTimes_[static_cast<std::size_t>(n)] = cycleTime;
                self.sentCount_.store(n + 1, std::memory_order_release);
            }
        }
        return 0;
    }
    SGSpscRing<Scheduled, 1024> schedule_;
    std::array<std::int64_t, 256> sentTimes_{};
    std::atomic<int> sentCount_{0};
};

}  // namespace jacktest
