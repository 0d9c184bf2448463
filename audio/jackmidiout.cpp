#include "audio/jackmidiout.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "audio/midiinfeed.h"

namespace {
// A period and this much more lets the sender wake late without a message missing its cycle.
constexpr std::int64_t Slack = 1'000'000;  // ns
}  // namespace

std::unique_ptr<NXJackMidiOut> NXJackMidiOut::Open(const std::string& clientName, const std::string& portName,
                                                   const std::string& target, const std::string& shownName,
                                                   std::string& error) {
    std::unique_ptr<NXJackMidiOut> out(new NXJackMidiOut());
    out->client_ = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
    if (!out->client_) {
        error = "there is no MIDI port \"" + shownName + "\"";
        return nullptr;
    }
    const jack_port_t* destination = jack_port_by_name(out->client_, target.c_str());
    const char* type = destination ? jack_port_type(destination) : nullptr;
    if (!type || !(jack_port_flags(destination) & JackPortIsInput) || std::strcmp(type, JACK_DEFAULT_MIDI_TYPE) != 0) {
        error = "there is no MIDI port \"" + shownName + "\"";
        return nullptr;
    }
    out->rate_ = jack_get_sample_rate(out->client_);
    out->period_.store(jack_get_buffer_size(out->client_), std::memory_order_relaxed);
    out->port_ = jack_port_register(out->client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    NXJackMidiOut* self = out.get();
    if (!out->port_ || jack_set_process_callback(out->client_, &NXJackMidiOut::Process, self) != 0 ||
        jack_activate(out->client_) != 0 || jack_connect(out->client_, jack_port_name(out->port_), target.c_str()) != 0) {
        error = "the MIDI port \"" + shownName + "\" cannot be opened";
        return nullptr;
    }
    return out;
}

NXJackMidiOut::~NXJackMidiOut() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
}

void NXJackMidiOut::SendAt(const std::uint8_t* bytes, std::size_t size, std::int64_t time) {
    if (!bytes || size == 0 || size > MaxBytes) return;
    // The cycles count jack_get_time, which is CLOCK_MONOTONIC_RAW, not the
    // steady clock (CLOCK_MONOTONIC, which NTP slews): the two part by a few
    // milliseconds an hour, so the time is carried over as the message is queued.
    const std::int64_t before = NXMidiNow();
    const std::int64_t jackNow = static_cast<std::int64_t>(jack_get_time()) * 1000;
    const std::int64_t after = NXMidiNow();
    Timed timed;
    timed.time = time - before / 2 - after / 2 + jackNow;
    std::copy(bytes, bytes + size, timed.bytes);
    timed.size = static_cast<std::uint8_t>(size);
    queue_.Push(timed);
}

std::int64_t NXJackMidiOut::Ahead() const {
    if (rate_ == 0) return Slack;
    const std::int64_t frames = 2 * static_cast<std::int64_t>(period_.load(std::memory_order_relaxed)) +
                                latency_.load(std::memory_order_relaxed);
    return frames * 1'000'000'000 / rate_ + Slack;
}

int NXJackMidiOut::Process(jack_nframes_t frames, void* arg) {
    NXJackMidiOut& self = *static_cast<NXJackMidiOut*>(arg);
    void* buffer = jack_port_get_buffer(self.port_, frames);
    if (!buffer || frames == 0) return 0;
    jack_midi_clear_buffer(buffer);
    self.period_.store(frames, std::memory_order_relaxed);
    // The cycle starts at this microsecond of jack_get_time and lasts its frames. The
    // server's estimate of the next cycle's start is no measure of this one's
    // length: after a late cycle it can even come before this one's start.
    jack_nframes_t first = 0;
    jack_time_t startUs = 0, nextUs = 0;
    float periodUs = 0.f;
    const bool known = jack_get_cycle_times(self.client_, &first, &startUs, &nextUs, &periodUs) == 0;
    const std::int64_t rate = std::max<std::uint32_t>(self.rate_, 1);
    const std::int64_t span = static_cast<std::int64_t>(frames) * 1'000'000'000 / rate;
    std::int64_t start = known ? static_cast<std::int64_t>(startUs) * 1000 : static_cast<std::int64_t>(jack_get_time()) * 1000;
    // A cycle the server woke late for can say it started when it woke, while the
    // ones after go back to the server's line of frames against time: a start
    // off the line the last cycles drew by more than half a period is taken from
    // the line, unless the cycles after it stay off (the server set a new line).
    if (self.lineKnown_) {
        const std::int64_t expected =
            self.lineStart_ + std::int64_t{static_cast<std::int32_t>(first - self.lineFrame_)} * 1'000'000'000 / rate;
        if (std::abs(start - expected) > span / 2 && self.offLine_ < MaxOffLine) {
            ++self.offLine_;
            start = expected;
        } else {
            self.offLine_ = 0;
        }
    }
    if (self.offLine_ == 0) {
        self.lineKnown_ = known;
        self.lineFrame_ = first;
        self.lineStart_ = start;
    }
    // A message is written where the frames heard at its time are made: the
    // latency of the ports downstream before it.
    jack_latency_range_t range{};
    jack_port_get_latency_range(self.port_, JackPlaybackLatency, &range);
    self.latency_.store(range.max, std::memory_order_relaxed);
    const std::int64_t latency = std::int64_t{range.max} * 1'000'000'000 / rate;
    jack_nframes_t last = 0;
    while (const Timed* timed = self.queue_.Peek()) {
        const std::int64_t at = timed->time - latency;
        if (at >= start + span) break;  // a later cycle's
        std::int64_t offset = at <= start ? 0 : (at - start) * frames / span;
        // Events go in frame order: one queued after a later one follows it.
        offset = std::clamp<std::int64_t>(offset, last, frames - 1);
        if (jack_midi_event_write(buffer, static_cast<jack_nframes_t>(offset), timed->bytes, timed->size) != 0)
            break;  // the buffer is full: the rest go next cycle
        last = static_cast<jack_nframes_t>(offset);
        self.queue_.Pop();
    }
    return 0;
}
