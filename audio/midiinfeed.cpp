#include "audio/midiinfeed.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/sgsignal.h"

namespace {
// How early a fill may wake without a message of its window still to come: 2 ms.
constexpr std::int64_t WakeUpMargin = 2'000'000;
// The loop's gains: a bandwidth of about a quarter of a hertz at 1024-frame buffers.
constexpr double LoopPhaseGain = 0.05;
constexpr double LoopRateGain = 0.001;
}  // namespace

void NXMidiInFeed::Receive(int source, const std::uint8_t* bytes, std::size_t size, std::int64_t time) {
    if (source < 0 || source >= MaxSources || bytes == nullptr) return;
    Source& s = sources_[static_cast<std::size_t>(source)];
    SGMidiMessage message;
    for (std::size_t i = 0; i < size; ++i) {
        if (!s.parser.Feed(bytes[i], message)) continue;
        if (message.status == 0xFE) continue;  // active sensing: only says the cable is plugged in
        s.audio.Push(SGMidiTimedMessage{time, message});
        if (message.IsControlChange()) s.controls.Push(message);
    }
}

void NXMidiInFeed::ResetSource(int source) {
    if (source < 0 || source >= MaxSources) return;
    sources_[static_cast<std::size_t>(source)].parser.Reset();
}

void NXMidiInFeed::BeginFill(std::int64_t now, int frames) {
    fillCount_ = blockCursor_ = 0;
    if (frames <= 0) return;
    const double nominal = frames * 1e9 / SampleRate;
    // The window of time this fill stands for ends a little before now, so that
    // a fill woken early still finds every message of its window arrived. A
    // delay-locked loop carries the windows on from one to the next and draws
    // them gently towards the fill times, learning the length of a buffer in
    // this clock's time as it goes: the wake-ups' jitter does not move the
    // messages about, and a device whose rate is off by a fraction of a percent
    // does not drift away from them. A first fill, a new buffer size or a fill
    // far off (a stall) starts afresh.
    const double target = static_cast<double>(now) - std::min(static_cast<double>(WakeUpMargin), nominal / 2);
    if (windowFrames_ != frames || std::fabs(target - (windowEnd_ + windowLength_)) > nominal) {
        windowStart_ = target - nominal;
        windowLength_ = nominal;
        windowEnd_ = target;
    } else {
        windowStart_ = windowEnd_;
        const double predicted = windowEnd_ + windowLength_;
        const double error = target - predicted;
        windowEnd_ = predicted + LoopPhaseGain * error;
        windowLength_ = std::clamp(windowLength_ + LoopRateGain * error, 0.9 * nominal, 1.1 * nominal);
    }
    windowFrames_ = frames;
    const double samplesPerNanosecond = frames / (windowEnd_ - windowStart_);
    const std::int64_t windowEnd = static_cast<std::int64_t>(std::ceil(windowEnd_));

    // Merge the ports' queues in time order; what arrived after the window waits for the next fill.
    while (fillCount_ < FillCapacity) {
        Source* earliest = nullptr;
        for (Source& s : sources_) {
            const SGMidiTimedMessage* m = s.audio.Peek();
            if (m != nullptr && m->time < windowEnd && (earliest == nullptr || m->time < earliest->audio.Peek()->time))
                earliest = &s;
        }
        if (earliest == nullptr) break;
        const SGMidiTimedMessage m = *earliest->audio.Peek();
        earliest->audio.Pop();
        const double offset = (static_cast<double>(m.time) - windowStart_) * samplesPerNanosecond;
        const int sample = static_cast<int>(std::clamp(std::floor(offset), 0.0, static_cast<double>(frames - 1)));
        fill_[fillCount_++] = SGBlockMidiEvent{sample, m.message};
    }
}

std::span<const SGBlockMidiEvent> NXMidiInFeed::Block(int block) {
    const int first = block * static_cast<int>(BlockLength);
    const std::size_t from = blockCursor_;
    while (blockCursor_ < fillCount_ && fill_[blockCursor_].sample < first + static_cast<int>(BlockLength)) {
        fill_[blockCursor_].sample = std::max(fill_[blockCursor_].sample - first, 0);
        ++blockCursor_;
    }
    return {fill_.data() + from, blockCursor_ - from};
}

bool NXMidiInFeed::TakeControlChange(SGMidiMessage& message) {
    for (Source& s : sources_) {
        if (const SGMidiMessage* m = s.controls.Peek()) {
            message = *m;
            s.controls.Pop();
            return true;
        }
    }
    return false;
}

std::uint64_t NXMidiInFeed::Dropped() const {
    std::uint64_t dropped = 0;
    for (const Source& s : sources_) dropped += s.audio.Dropped() + s.controls.Dropped();
    return dropped;
}
