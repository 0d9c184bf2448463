// A JACK client of the tests' own that plays MIDI into the program's input ports.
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

// A JACK client with one MIDI output port that sends messages at the server
// frames they are scheduled for, from its process callback.
class TestMidiClient {
public:
    explicit TestMidiClient(const char* name) {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &TestMidiClient::Process, this);
        if (!out_ || jack_activate(client_) != 0) Close();
    }
    ~TestMidiClient() { Close(); }
    bool Ok() const { return client_ != nullptr; }
    std::uint32_t Now() const { return jack_frame_time(client_); }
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
        void* buffer = jack_port_get_buffer(self.out_, frames);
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
    void Close() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        client_ = nullptr;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    SGSpscRing<Scheduled, 256> schedule_;
    std::array<std::int64_t, 256> sentTimes_{};
    std::atomic<int> sentCount_{0};
};

}  // namespace jacktest
