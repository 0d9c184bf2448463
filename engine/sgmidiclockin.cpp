#include "engine/sgmidiclockin.h"

#include <algorithm>
#include <cmath>

#include "engine/sgdynsig.h"

namespace {
// An error of the clock against the master's up to this many ticks is caught
// up over CatchUp samples; a larger one is a jump.
constexpr double JumpTicks = 2.0;
constexpr double CatchUp = 4.0 * BlockLength;
// While running, a clock of the master's overdue by half a tick holds the
// clock until the clocks come again.
constexpr double HoldTicks = 1.5;
// Until the master's next clock came, the clock stays this far before its tick.
constexpr double NotPastNext = 0.002;
}  // namespace

double SGMidiClockIn::SamplesPerTick(const SGDynSigContext& context) const {
    return samplesPerTick_ > 0.0 ? samplesPerTick_ : context.SamplesPerTick();
}

void SGMidiClockIn::Clock(double time) {
    const double slowest = SGSamplesPerTickForTempo(MinTempo);
    const double fastest = SGSamplesPerTickForTempo(MaxTempo);
    if (clockCount_ > 0) {
        // A gap in the clocks (the master was off, or a cable was pulled): the
        // tempo is measured anew from here.
        const double newest = clocks_[static_cast<std::size_t>((clockNext_ + Window - 1) % Window)];
        if (time - newest > 3.0 * (samplesPerTick_ > 0.0 ? samplesPerTick_ : slowest)) clockCount_ = 0;
    }
    clocks_[static_cast<std::size_t>(clockNext_)] = time;
    clockNext_ = (clockNext_ + 1) % Window;
    if (clockCount_ < Window) ++clockCount_;
    const double oldest = clocks_[static_cast<std::size_t>((clockNext_ + Window - clockCount_) % Window)];
    if (clockCount_ >= 2) {
        samplesPerTick_ = std::clamp((time - oldest) / (clockCount_ - 1), fastest, slowest);
        // A quarter of a beat is enough to show; the whole window smooths it.
        if (clockCount_ >= TicksPerBeat / 4)
            tempo_.store(SampleRate * 60.0 / (TicksPerBeat * samplesPerTick_), std::memory_order_relaxed);
    }

    if (transport_ == Transport::Armed) {
        // The first clock after Start or Continue is the song position's tick.
        transport_ = Transport::Running;
        lastTick_ = songTick_;
        started_ = true;
    } else if (transport_ == Transport::Running) {
        ++lastTick_;
    }
    lastClock_ = time;
}

void SGMidiClockIn::Block(SGDynSigContext& context, std::span<const SGBlockMidiEvent> events) {
    const std::int64_t start = samples_;
    samples_ += BlockLength;
    if (!Following()) {
        active_ = false;
        return;
    }
    context.ApplyClockChanges();
    if (!active_) {
        // Following from here: the clock stands where it is until the master
        // starts; a Continue goes on from there.
        active_ = true;
        transport_ = Transport::Stopped;
        songTick_ = std::max<std::int64_t>(SGCeilTick(context.ClockPosition()), 0);
        moved_ = false;
        clockCount_ = 0;
        samplesPerTick_ = 0.0;
        tempo_.store(0.0, std::memory_order_relaxed);
    }

    started_ = false;
    for (const SGBlockMidiEvent& event : events) {
        const SGMidiMessage& m = event.message;
        switch (m.status) {
            case MidiStart:
                transport_ = Transport::Armed;
                songTick_ = 0;
                moved_ = true;
                break;
            case MidiContinue:
                if (transport_ == Transport::Stopped) transport_ = Transport::Armed;
                break;
            case MidiStop:
                // The song position is the clocks counted: a Continue goes on
                // at the tick after the last.
                if (transport_ == Transport::Running) songTick_ = lastTick_ + 1;
                transport_ = Transport::Stopped;
                break;
            case MidiSongPosition:
                if (transport_ != Transport::Running) {
                    songTick_ = (m.data1 | (m.data2 << 7)) * (TicksPerBeat / 4);
                    moved_ = true;
                }
                break;
            case MidiClock:
                Clock(static_cast<double>(start + std::clamp(event.sample, 0, static_cast<int>(BlockLength) - 1)));
                break;
            default:
                break;
        }
    }

    const double spt = SamplesPerTick(context);
    const double position = context.ClockPosition();
    if (transport_ != Transport::Running) {
        // Standing: at the song position the master gave, else where it stopped.
        context.SteerClock(moved_ ? static_cast<double>(songTick_) : position, spt, false);
        moved_ = false;
        return;
    }
    // Where the master stands at the block's start: from its latest clock (in
    // this block or before) at the measured rate, never past its next clock
    // before that came.
    const double blockStart = static_cast<double>(start);
    const double next = static_cast<double>(lastTick_) + 1.0 - NotPastNext;
    const double master = std::min(static_cast<double>(lastTick_) + (blockStart - lastClock_) / spt, next);
    const bool held = blockStart + BlockLength - lastClock_ > HoldTicks * spt;
    if (started_ || std::fabs(master - position) > JumpTicks) {
        context.SteerClock(master, spt, !held);
        return;
    }
    // Until the overdue clock holds it, the clock creeps at a thousandth of
    // the pace, so it stays before the next tick.
    double ticksPerSample = std::clamp(1.0 / spt + (master - position) / CatchUp, 0.5 / spt, 1.5 / spt);
    ticksPerSample = std::min(ticksPerSample, std::max((next - position) / BlockLength, 0.001 / spt));
    context.SteerClock(position, 1.0 / ticksPerSample, !held);
}
