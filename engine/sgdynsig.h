// The signal graph: pipes with inlets and outlets, held in one context that
// orders them into an update list (every pipe after the pipes feeding it), cuts
// feedback loops through limiters, and carries the tempo clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

#include "engine/sgmidi.h"
#include "engine/sgblockplan.h"
#include "engine/sgsignal.h"
#include "engine/sgworkers.h"

class SGDynSigContext;
class SGMidiClockOut;

// The all-zero signals an unconnected inlet reads and an outlet publishes
// before its processor sets its own. They live for the whole run; nothing writes them.
const SGSignal& NullInletSignal();
SGSignal& NullOutletSignal();

class SGDynSigPipe {
public:
    struct Inlet {
        SGDynSigPipe* source = nullptr;
        int sourceOutlet = -1;
        const SGSignal* signal = nullptr;
    };
    struct InletRef {
        SGDynSigPipe* pipe;
        int inlet;
    };
    struct Outlet {
        std::vector<InletRef> targets;  // every inlet this outlet feeds, in connection order
        SGSignal* signal = nullptr;
    };

    SGDynSigPipe(SGDynSigContext* context, int inletCount, int outletCount);
    virtual ~SGDynSigPipe();
    SGDynSigPipe(const SGDynSigPipe&) = delete;
    SGDynSigPipe& operator=(const SGDynSigPipe&) = delete;

    virtual void Process() = 0;
    // Processes this pipe and `next` together, when it has a way to do both at
    // once that gives exactly what Process gives one after the other. `next` is a
    // pipe of the same kind that comes right after this one in the block and
    // neither hears the other within it. Returns false, having done nothing,
    // when it has no such way.
    virtual bool ProcessAlongside(SGDynSigPipe& next);
    // Whether ProcessAlongside can ever do both: the block then offers it the
    // neighbours it may pair, and no other kind is asked each block for nothing.
    virtual bool PairsWithItsKind() const { return false; }
    // After an inlet was connected or disconnected, or its source changed its signal.
    virtual void InletChanged(int inlet);

    // Moves the pipe into another context (or none). Connections are not carried
    // over; only pipes without connections are moved.
    void SetContext(SGDynSigContext* context);
    SGDynSigContext* Context() const { return context_; }

    // The outlet publishes the signal; every inlet it feeds now reads it.
    void SetOutletSignal(int outlet, SGSignal& signal);

    const SGSignal& InletSignal(int inlet) const { return *inlets_[inlet].signal; }
    bool InletConnected(int inlet) const { return inlets_[inlet].signal != &NullInletSignal(); }
    SGSignal& OutletSignal(int outlet) const { return *outlets_[outlet].signal; }

    int InletCount() const { return static_cast<int>(inlets_.size()); }
    int OutletCount() const { return static_cast<int>(outlets_.size()); }
    const Inlet& InletAt(int i) const { return inlets_[i]; }
    const Outlet& OutletAt(int i) const { return outlets_[i]; }

private:
    friend class SGDynSigContext;
    SGDynSigContext* context_ = nullptr;
    int mark_ = 0;           // generation in which the pipe was last placed in the update list
    int order_ = 0;          // its place in the update list of that generation
    bool visiting_ = false;  // inside the depth-first search of a rebuild
    std::vector<Inlet> inlets_;
    std::vector<Outlet> outlets_;
};

// The first whole tick at or after the start of a block and its distance from
// the block start in samples. A position within a rounding error of a whole
// tick counts as that tick, so a tick that falls exactly on a sample is handled
// at that sample however the position was reached.
struct SGClockTick {
    std::int64_t tick;
    double offset;  // samples from the block start, >= 0
};
SGClockTick SGFirstTick(double clockPosition, double samplesPerTick);
// The whole sample at or before a tick's exact offset, immune to rounding noise.
int SGTickSample(double offset);
// ceil of a clock position with the same tolerance.
std::int64_t SGCeilTick(double clockPosition);
// 44100 / (tempo x 24 / 60): 918.75 at 120 beats per minute.
inline double SGSamplesPerTickForTempo(double beatsPerMinute) {
    return SampleRate / (beatsPerMinute * 24.0 / 60.0);
}

inline constexpr int TicksPerBeat = 24;
inline constexpr int TicksPerBar = 96;

class SGDynSigContext {
public:
    // Keeps a feedback loop from growing without bound: glides the gain down over
    // 50 ms to bring the loudest recent sample to the threshold, back up over 50 ms,
    // and clips hard at the ceiling.
    struct OutletLimiter {
        float threshold = 1.0f;
        float ceiling = 2.0f;
        int attackLength = static_cast<int>(SampleRate * 0.05);
        int holdLength = 0;
        int releaseLength = static_cast<int>(SampleRate * 0.05);
        std::uint8_t state = 0;  // 0 idle, 1 attack, 2 hold, 3 release
        float gain = 1.0f;
        float gainIncrement = 0.0f;
        int counter = 0;
        SGDcBlocker dcBlocker;
        SGDither dither;
        SGDynSigPipe* sourcePipe = nullptr;
        int sourceOutlet = 0;

        OutletLimiter() { dither.SetDenormalGuardRange(); }
        // Limits one block in place (no dither, no DC blocker).
        void Limit(float* samples, unsigned count);
    };

    SGDynSigContext();
    ~SGDynSigContext();
    SGDynSigContext(const SGDynSigContext&) = delete;
    SGDynSigContext& operator=(const SGDynSigContext&) = delete;

    bool Connect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet, bool replace);
    bool Disconnect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet);
    void RebuildUpdateList();
    // Connections and disconnections between HoldRebuilds and ReleaseRebuilds
    // rebuild the update list once, at the release, so that a document's
    // thousands of wires take time in proportion to their number. Only where
    // no block runs in between (under the audio lock for the whole of it).
    void HoldRebuilds() { ++rebuildHolds_; }
    void ReleaseRebuilds();

    // One block: every pipe of the update list, the loop limiters, the clock.
    void RunBlock();

    // Helper threads that run independent pipes of a block side by side (none: every
    // pipe on the thread running blocks). The output is the same sample for sample
    // with any number of them. Between blocks only (under the audio lock while audio
    // runs); returns the helpers that were in use, to be let go outside that lock.
    std::unique_ptr<SGBlockWorkers> SetWorkers(std::unique_ptr<SGBlockWorkers> workers);
    int Helpers() const { return workers_ ? workers_->Helpers() : 0; }
    // The least time a block takes on one thread for the helpers to be woken into it,
    // nanoseconds (0, the default: whenever sharing pays in wall time). Playing live, a
    // block one thread computes in a small part of its real time stays on that thread:
    // the helpers' bursts would only take the cores that the device's thread and other
    // programs' audio threads wait for, and the helpers stay asleep. A block goes back
    // to one thread below four fifths of it, so that a patch near the line does not
    // switch back and forth. Any thread; taken up by the next block.
    void SetShareFrom(std::int64_t nanoseconds) { shareFrom_.store(nanoseconds, std::memory_order_relaxed); }
    const SGBlockWorkers* Workers() const { return workers_.get(); }
    // How many pipes of the update list can run at once, at most: more threads than
    // this have nothing to do.
    int UsefulWidth() const { return width_; }

    // The three lists, for diagnosis.
    void Dump(std::ostream& out) const;

    int Generation() const { return generation_; }
    const std::vector<SGDynSigPipe*>& AllPipes() const { return allPipes_; }
    const std::vector<SGDynSigPipe*>& TerminalPipes() const { return terminalPipes_; }
    const std::vector<SGDynSigPipe*>& UpdateList() const { return updateList_; }
    const std::vector<std::unique_ptr<OutletLimiter>>& Limiters() const { return limiters_; }

    // Tempo clock (24 ticks per beat, 96 per bar). The user-interface thread writes
    // these without the audio lock; the audio thread reads them. The position is
    // kept as a start point plus a whole number of samples, so it never drifts.
    double ClockPosition() const;  // ticks at the start of the block being computed
    void SetClockPosition(double ticks);
    double SamplesPerTick() const { return samplesPerTick_.load(std::memory_order_relaxed); }
    void SetSamplesPerTick(double samplesPerTick);
    bool ClockRunning() const { return clockRunning_.load(std::memory_order_relaxed); }
    void SetClockRunning(bool running) { clockRunning_.store(running, std::memory_order_relaxed); }
    // The thread running blocks, before a block: takes up the position the
    // user-interface thread set (RunBlock does so too).
    void ApplyClockChanges();
    // The thread running blocks, before a block, for a clock that follows
    // another: where the clock stands at the block's start, its rate and
    // whether it runs through the block.
    void SteerClock(double position, double samplesPerTick, bool running);

    // The MIDI messages of the block about to run, in sample order: set by the
    // thread running the blocks just before RunBlock, read by the kinds that
    // play MIDI in their Process. RunBlock forgets them at its end, so a block
    // run without them has none.
    void SetBlockMidi(std::span<const SGBlockMidiEvent> events) { blockMidi_ = events; }
    std::span<const SGBlockMidiEvent> BlockMidi() const { return blockMidi_; }
    // Told every block where the clock is, to send it as MIDI clock (none: not
    // sent). Set while no block runs.
    void SetMidiClockOut(SGMidiClockOut* clockOut) { midiClockOut_ = clockOut; }

private:
    friend class SGDynSigPipe;
    void AddPipe(SGDynSigPipe* pipe);
    void RemovePipe(SGDynSigPipe* pipe);
    void Visit(SGDynSigPipe* root);
    // The order constraints of the update list, for running it on several threads.
    void PlanThreads();
    static void RunJob(void* context, int job);
    void PlanFromTimes();
    void RunPipe(int pipe);
    // Runs count pipes of the update list, given by their places (none: the
    // first count), in order: two at a time where they are next to each other
    // and can go together.
    void RunPipes(const int* pipes, int count);
    // Runs pipe and the next one of the update list together, if their kind can;
    // whether it did.
    bool RunPair(int pipe);
    // What a pipe timed from start took, reading the clock's own cost left out.
    std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) const;

    bool destroying_ = false;
    int rebuildHolds_ = 0;
    bool rebuildWanted_ = false;  // a rebuild was asked for while held
    int generation_ = 0;
    std::vector<SGDynSigPipe*> terminalPipes_;
    std::vector<SGDynSigPipe*> updateList_;
    std::vector<SGDynSigPipe*> allPipes_;
    std::vector<std::unique_ptr<OutletLimiter>> limiters_;
    std::vector<std::unique_ptr<OutletLimiter>> spareLimiters_;
    std::span<const SGBlockMidiEvent> blockMidi_;
    SGMidiClockOut* midiClockOut_ = nullptr;

    std::unique_ptr<SGBlockWorkers> workers_;
    // The jobs the threads share a block in, planned from what each pipe of the
    // update list cost (nanoseconds, the least of the blocks timed since the last
    // plan). Every few blocks the pipes are timed, and every few hundred the
    // block is planned again from the times: a patch whose pipes are cheap stays
    // on one thread.
    SGBlockPlanner planner_;
    std::unique_ptr<SGJobState[]> jobState_;
    std::vector<std::int64_t> cost_;
    std::vector<std::int64_t> leastCost_;
    std::int64_t clockCost_ = 0;      // nanoseconds
    std::int64_t blocksPlanned_ = 0;  // blocks run since the graph or the threads changed
    bool timing_ = false;             // this block times its pipes
    bool sharing_ = true;             // the helpers share the blocks (planned for them)
    bool heavy_ = false;              // the block takes long enough to share (SetShareFrom)
    std::atomic<std::int64_t> shareFrom_{0};
    // Wall time of the pipes, nanoseconds, and blocks: of those run the way
    // chosen, and of those trying the other way, since the last plan.
    std::int64_t mainTime_ = 0, trialTime_ = 0;
    std::int64_t mainBlocks_ = 0, trialBlocks_ = 0;
    int plansBetweenTrials_ = 1;  // plans from one trial to the next
    int plansToTrial_ = 0;        // plans left before the next trial
    // Per pipe of the update list: the next pipe is of its kind and neither hears
    // the other within a block, so the two may run together.
    std::vector<std::uint8_t> pairsWithNext_;
    int width_ = 0;                   // pipes

    std::atomic<double> samplesPerTick_{SampleRate / 48.0};
    std::atomic<bool> clockRunning_{false};
    // Written by SetClockPosition, taken up by the next block.
    std::atomic<double> pendingPosition_{0.0};
    std::atomic<std::uint64_t> pendingSequence_{0};
    std::atomic<std::uint64_t> appliedSequence_{0};
    // Written only by the thread running blocks.
    std::atomic<double> clockOrigin_{0.0};         // ticks
    std::atomic<std::int64_t> clockSamples_{0};    // samples run since the origin
    std::atomic<double> clockSegmentRate_{SampleRate / 48.0};  // samples per tick since the origin
};
