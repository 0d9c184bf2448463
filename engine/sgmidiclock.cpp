/*
 * Turns the tempo clock into timed MIDI real-time messages. BeginFill places each fill's samples
 * on a smoothed timeline of when they are heard. Block works out the transport messages and ticks
 * of each block, and Stamp turns a sample into its due time from the current fill and pushes it.
 * BeginFill must run before a fill's blocks so that fillStart_ and fillTime_ describe them.
 */
#include "engine/sgmidiclock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/sgdynsig.h"

namespace {
constexpr SGMidiMessage RealTime(std::uint8_t status) { return {status, 0, 0, 1}; }
constexpr int TicksPerSixteenth = TicksPerBeat / 4;
}  // namespace

SGMidiMessage SGSongPosition(std::int64_t sixteenths) {
    // Clamped to the 14-bit range 0..16383; for example, 200 gives data1 = 200 & 0x7F = 72 and
    // data2 = 1.
    const int value = static_cast<int>(std::clamp<std::int64_t>(sixteenths, 0, 0x3FFF));
    return {MidiSongPosition, static_cast<std::uint8_t>(value & 0x7F), static_cast<std::uint8_t>(value >> 7), 3};
}

void SGMidiClockOut::BeginFill(std::int64_t now, std::int64_t delay) {
    // Nanoseconds that the samples seen so far last at SampleRate.
    const double sampleTime = static_cast<double>(samples_) / SampleRate * 1e9;
    const double said = static_cast<double>(now + delay) - sampleTime;
    // The timeline starts anew on the first fill, after a gap of over half a second, or when now
    // goes backwards.
    if (!anchored_ || now - lastFill_ > 500'000'000 || now < lastFill_) {
        origin_ = said;
        behindSince_ = now;
        leastBehind_ = std::numeric_limits<double>::infinity();
    } else {
        // An earlier said time is taken at once; a later one moves the origin by at most a
        // thousandth of the time passed.
        origin_ = std::min(said, origin_ + static_cast<double>(now - lastFill_) * 1e-3);
        // Every fill for a while saying a later time than the timeline: the device
        // lost time (cycles it dropped), and its sound is heard that much later from
        // now on. The timeline moves to the earliest of those fills.
        const double behind = said - origin_;
        if (behind <= LostAfter) {
            behindSince_ = now;
            leastBehind_ = std::numeric_limits<double>::infinity();
        } else {
            leastBehind_ = std::min(leastBehind_, behind);
            if (now - behindSince_ >= LostFor) {
                // Shifts the timeline by the smallest lag seen during the whole LostFor span.
                origin_ += leastBehind_;
                behindSince_ = now;
                leastBehind_ = std::numeric_limits<double>::infinity();
            }
        }
    }
    anchored_ = true;
    lastFill_ = now;
    fillStart_ = samples_;
    fillTime_ = static_cast<std::int64_t>(std::llround(origin_ + sampleTime));
}

void SGMidiClockOut::Stamp(std::int64_t sample, SGMidiMessage message, double fraction) {
    // The offset from the fill's first sample, plus the sub-sample fraction, in seconds.
    const double seconds = (static_cast<double>(sample - fillStart_) + fraction) / SampleRate;
    queue_.Push({sample, fillTime_ + static_cast<std::int64_t>(std::llround(seconds * 1e9)), message});
}

void SGMidiClockOut::Block(double position, double samplesPerTick, bool running) {
    const std::int64_t start = samples_;
    samples_ += BlockLength;
    const bool enabled = Enabled();
    // A jump is a position more than 1e-6 ticks off where the last block said the clock would be.
    const bool jumped = wasRunning_ && running && std::fabs(position - expected_) > 1e-6;
    if (enabled) {
        if (wasRunning_ && (!running || jumped)) Stamp(start, RealTime(MidiStop));
        if (running && (!wasRunning_ || jumped)) {
            // From the start: Start; from elsewhere: the next whole sixteenth,
            // then Continue, and the clocks from that sixteenth on, as the
            // receiver counts them.
            const std::int64_t first = std::max<std::int64_t>(SGCeilTick(position), 0);
            // Ceiling division to whole sixteenths: tick 7 gives (7 + 5) / 6 = 2, so clocksFrom_
            // is 12.
            const std::int64_t sixteenth = (first + TicksPerSixteenth - 1) / TicksPerSixteenth;
            if (sixteenth == 0) {
                Stamp(start, RealTime(MidiStart));
            } else {
                Stamp(start, SGSongPosition(sixteenth));
                Stamp(start, RealTime(MidiContinue));
            }
            clocksFrom_ = sixteenth * TicksPerSixteenth;
        }
        if (running && samplesPerTick > 0.0) {
            const SGClockTick first = SGFirstTick(position, samplesPerTick);
            std::int64_t tick = first.tick;
            for (double offset = first.offset; offset < BlockLength; offset += samplesPerTick, ++tick) {
                const int sample = SGTickSample(offset);
                // Clocks before the promised tick are skipped so that the receiver's count
                // matches.
                if (tick >= clocksFrom_) Stamp(start + sample, RealTime(MidiClock), std::max(offset - sample, 0.0));
            }
        }
    }
    wasRunning_ = running;
    // With a zero or negative rate the clock is expected to stand still.
    expected_ = position + (samplesPerTick > 0.0 ? BlockLength / samplesPerTick : 0.0);
}
