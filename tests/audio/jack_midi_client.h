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

protected:
    JackMidiPortClient() = default;
    ~JackMidiPortClient() { Close(); }
    // xrun: told when the server finds a client not finished in its cycle (any client's).
    void Open(const char* name, JackPortFlags direction, JackProcessCallback process, void* arg,
              JackXRunCallback xrun = nullptr) {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client_) return;
        port_ = jack_port_register(client_, direction == JackPortIsInput ? "in" : "out", JACK_DEFAULT_MIDI_TYPE,
                                   direction, 0);
        jack_set_process_callback(client_, process, arg);
        if (xrun) jack_set_xrun_callback(client_, xrun, arg);
        if (!port_ || jack_activate(client_) != 0) Close();
    }
    void Close() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        client_ = nullptr;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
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
