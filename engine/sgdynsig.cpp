#include "engine/sgdynsig.h"
#include "engine/sgmidiclock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <limits>
#include <cstdlib>
#include <ostream>
#include <typeinfo>

#include "engine/sgproperty.h"

const SGSignal& NullInletSignal() {
    static const SGSignal* const signal = new SGSignal(0.0f);  // never freed: outlives every pipe
    return *signal;
}

SGSignal& NullOutletSignal() {
    static SGSignal* const signal = new SGSignal(0.0f);
    return *signal;
}

// ---------------------------------------------------------------------------
// Pipes

SGDynSigPipe::SGDynSigPipe(SGDynSigContext* context, int inletCount, int outletCount)
    : inlets_(static_cast<std::size_t>(std::max(inletCount, 0))),
      outlets_(static_cast<std::size_t>(std::max(outletCount, 0))) {
    for (Inlet& inlet : inlets_) inlet.signal = &NullInletSignal();
    for (Outlet& outlet : outlets_) outlet.signal = &NullOutletSignal();
    if (context) {
        context_ = context;
        context->AddPipe(this);
    }
}

SGDynSigPipe::~SGDynSigPipe() {
    if (context_) {
        SGDynSigContext* context = context_;
        for (int i = 0; i < InletCount(); ++i) {
            const Inlet& inlet = inlets_[static_cast<std::size_t>(i)];
            if (inlet.signal != &NullInletSignal())
                context->Disconnect(inlet.source, inlet.sourceOutlet, this, i);
        }
        for (int o = 0; o < OutletCount(); ++o) {
            Outlet& outlet = outlets_[static_cast<std::size_t>(o)];
            while (!outlet.targets.empty()) {
                const InletRef last = outlet.targets.back();
                if (!context->Disconnect(this, o, last.pipe, last.inlet)) outlet.targets.pop_back();
            }
        }
        context->RemovePipe(this);
    }
}

void SGDynSigPipe::InletChanged(int) {}

bool SGDynSigPipe::ProcessAlongside(SGDynSigPipe&) { return false; }

void SGDynSigPipe::SetContext(SGDynSigContext* context) {
    if (context == context_) return;
    if (context_) context_->RemovePipe(this);
    context_ = context;
    if (context_) context_->AddPipe(this);
}

void SGDynSigPipe::SetOutletSignal(int outlet, SGSignal& signal) {
    Outlet& out = outlets_[static_cast<std::size_t>(outlet)];
    out.signal = &signal;
    for (const InletRef& ref : out.targets) {
        ref.pipe->inlets_[static_cast<std::size_t>(ref.inlet)].signal = &signal;
        ref.pipe->InletChanged(ref.inlet);
    }
}

// ---------------------------------------------------------------------------
// Clock helpers

namespace {
// A clock position this close to a whole tick is on it: far below a thousandth of
// a sample at any tempo, far above the rounding noise of the position's arithmetic.
constexpr double TickTolerance = 1e-7;
}  // namespace

std::int64_t SGCeilTick(double clockPosition) {
    return static_cast<std::int64_t>(std::ceil(clockPosition - TickTolerance));
}

SGClockTick SGFirstTick(double clockPosition, double samplesPerTick) {
    const std::int64_t tick = SGCeilTick(clockPosition);
    double offset = (static_cast<double>(tick) - clockPosition) * samplesPerTick;
    if (offset < 0.0) offset = 0.0;
    return {tick, offset};
}

int SGTickSample(double offset) { return static_cast<int>(offset + 1e-6); }

// ---------------------------------------------------------------------------
// Context

namespace {
// What a pipe not timed yet is taken to cost, nanoseconds: a small kind's block.
constexpr std::int64_t UntimedPipeNs = 1000;
constexpr std::int64_t NotTimed = std::numeric_limits<std::int64_t>::max();
// Blocks timed after a change of the graph or the threads, before the first plan
// from the times; then one block in TimedEvery is timed (timing every pipe costs
// a few percent of the block), and the block is planned again every PlanEvery
// blocks (1.5 s at 44.1 kHz).
constexpr std::int64_t FirstTimedBlocks = 4;
constexpr std::int64_t TimedEvery = 64;
constexpr std::int64_t PlanEvery = 256;
// The blocks at the end of each of those that try the other way: on one thread
// when the block is shared, shared when it runs on one. Blocks that would take
// most of their real time on one thread are never tried on one, so that a patch
// that needs its helpers to keep up live never runs without them. The other way
// wins when it is faster by more than the margin. A trial that loses by more
// than the margin comes again after twice as many plans as the last one, up to
// MostPlansBetweenTrials: the blocks run the slower way add up.
constexpr std::int64_t TrialBlocks = 16;
constexpr std::int64_t TrialWarmUpBlocks = 2;
constexpr int MostPlansBetweenTrials = 8;
constexpr auto SerialTrialLimitNs = static_cast<std::int64_t>(0.8e9 * BlockLength / SampleRate);
constexpr double TrialMargin = 0.95;
}  // namespace

SGDynSigContext::SGDynSigContext() = default;

SGDynSigContext::~SGDynSigContext() {
    destroying_ = true;
    while (!allPipes_.empty()) {
        SGDynSigPipe* pipe = allPipes_.back();
        allPipes_.pop_back();
        delete pipe;
    }
    limiters_.clear();
    spareLimiters_.clear();
}

void SGDynSigContext::AddPipe(SGDynSigPipe* pipe) {
    allPipes_.push_back(pipe);
    if (pipe->OutletCount() > 0) {
        pipe->mark_ = generation_ - 1;
        return;
    }
    pipe->mark_ = generation_;
    terminalPipes_.push_back(pipe);
    updateList_.push_back(pipe);
}

void SGDynSigContext::RemovePipe(SGDynSigPipe* pipe) {
    if (destroying_) return;
    auto erase = [pipe](std::vector<SGDynSigPipe*>& list) {
        auto it = std::find(list.begin(), list.end(), pipe);
        if (it != list.end()) list.erase(it);
    };
    erase(allPipes_);
    if (pipe->mark_ == generation_) erase(updateList_);
    if (pipe->OutletCount() > 0) return;
    erase(terminalPipes_);
    RebuildUpdateList();
}

bool SGDynSigContext::Connect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet,
                              bool replace) {
    if (!source || !destination) return false;
    if (outlet < 0 || outlet >= source->OutletCount() || inlet < 0 || inlet >= destination->InletCount())
        return false;
    SGDynSigPipe::Inlet& in = destination->inlets_[static_cast<std::size_t>(inlet)];
    if (replace && in.signal != &NullInletSignal()) Disconnect(in.source, in.sourceOutlet, destination, inlet);
    if (in.signal != &NullInletSignal()) return false;
    SGDynSigPipe::Outlet& out = source->outlets_[static_cast<std::size_t>(outlet)];
    out.targets.push_back({destination, inlet});
    in.source = source;
    in.sourceOutlet = outlet;
    in.signal = out.signal;
    destination->InletChanged(inlet);
    if (destination->mark_ == generation_) RebuildUpdateList();
    return true;
}

bool SGDynSigContext::Disconnect(SGDynSigPipe* source, int outlet, SGDynSigPipe* destination, int inlet) {
    if (!source || !destination) return false;
    if (outlet < 0 || outlet >= source->OutletCount() || inlet < 0 || inlet >= destination->InletCount())
        return false;
    SGDynSigPipe::Inlet& in = destination->inlets_[static_cast<std::size_t>(inlet)];
    if (in.signal == &NullInletSignal() || in.source != source || in.sourceOutlet != outlet) return false;
    auto& targets = source->outlets_[static_cast<std::size_t>(outlet)].targets;
    auto it = std::find_if(targets.begin(), targets.end(), [&](const SGDynSigPipe::InletRef& r) {
        return r.pipe == destination && r.inlet == inlet;
    });
    if (it != targets.end()) targets.erase(it);
    in.source = nullptr;
    in.sourceOutlet = -1;
    in.signal = &NullInletSignal();
    destination->InletChanged(inlet);
    if (source->mark_ == generation_) {
        const bool feedsNothing = std::all_of(source->outlets_.begin(), source->outlets_.end(),
                                              [](const SGDynSigPipe::Outlet& o) { return o.targets.empty(); });
        if (feedsNothing) RebuildUpdateList();
    }
    return true;
}

void SGDynSigContext::ReleaseRebuilds() {
    if (rebuildHolds_ > 0 && --rebuildHolds_ == 0 && rebuildWanted_) RebuildUpdateList();
}

void SGDynSigContext::RebuildUpdateList() {
    if (destroying_) return;  // the terminal list may hold pipes already gone
    if (rebuildHolds_ > 0) {
        rebuildWanted_ = true;
        return;
    }
    rebuildWanted_ = false;
    ++generation_;
    updateList_.clear();
    for (auto& limiter : limiters_) spareLimiters_.push_back(std::move(limiter));
    limiters_.clear();
    for (SGDynSigPipe* terminal : terminalPipes_) Visit(terminal);
    spareLimiters_.clear();
    PlanThreads();
}

void SGDynSigContext::PlanThreads() {
    const std::size_t count = updateList_.size();
    for (std::size_t i = 0; i < count; ++i) updateList_[i]->order_ = static_cast<int>(i);
    // What each pipe must come after: the pipes feeding it, and the pipes reading its
    // outlet from the block before (a loop), which must be done before it overwrites it.
    std::vector<std::vector<int>> after(count);
    for (std::size_t i = 0; i < count; ++i)
        for (const SGDynSigPipe::Inlet& in : updateList_[i]->inlets_) {
            if (!in.source || in.signal == &NullInletSignal() || in.source->mark_ != generation_) continue;
            const auto source = static_cast<std::size_t>(in.source->order_);
            if (source < i)
                after[i].push_back(static_cast<int>(source));
            else if (source > i)
                after[source].push_back(static_cast<int>(i));
        }
    pairsWithNext_.assign(count, 0);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::vector<int>& next = after[i + 1];
        pairsWithNext_[i] = updateList_[i]->PairsWithItsKind() &&
                            typeid(*updateList_[i]) == typeid(*updateList_[i + 1]) &&
                            std::find(next.begin(), next.end(), static_cast<int>(i)) == next.end();
    }
    // Every constraint points to an earlier pipe, so levels follow in one pass; the
    // widest level bounds the threads worth having.
    std::vector<int> level(count, 0), perLevel(count + 1, 0);
    width_ = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (int before : after[i]) level[i] = std::max(level[i], level[static_cast<std::size_t>(before)] + 1);
        width_ = std::max(width_, ++perLevel[static_cast<std::size_t>(level[i])]);
    }

    std::vector<int> afterStart(1, 0), afterFlat;
    for (const std::vector<int>& before : after) {
        afterFlat.insert(afterFlat.end(), before.begin(), before.end());
        afterStart.push_back(static_cast<int>(afterFlat.size()));
    }
    planner_.SetGraph(std::move(afterStart), std::move(afterFlat));
    jobState_ = std::make_unique<SGJobState[]>(std::max<std::size_t>(count, 1));
    // Until the pipes are timed, each counts as a small kind's block.
    cost_.assign(count, UntimedPipeNs);
    leastCost_.assign(count, NotTimed);
    // What reading the clock twice costs, taken off each pipe's time: with
    // hundreds of small pipes it would count for much of a block.
    clockCost_ = NotTimed;
    for (int k = 0; k < 16; ++k) {
        const auto start = std::chrono::steady_clock::now();
        clockCost_ = std::min<std::int64_t>(
            clockCost_,
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    }
    blocksPlanned_ = 0;
    sharing_ = true;
    mainTime_ = trialTime_ = mainBlocks_ = trialBlocks_ = 0;
    plansBetweenTrials_ = 1;
    plansToTrial_ = 0;
    planner_.Plan(cost_.data(), Helpers() + 1);
}

std::unique_ptr<SGBlockWorkers> SGDynSigContext::SetWorkers(std::unique_ptr<SGBlockWorkers> workers) {
    std::swap(workers, workers_);
    PlanThreads();  // runs as long as the new number of threads wants them
    return workers;
}

void SGDynSigContext::RunJob(void* context, int job) {
    auto* self = static_cast<SGDynSigContext*>(context);
    const int start = self->planner_.JobPipeStart()[job];
    self->RunPipes(self->planner_.JobPipes() + start, self->planner_.JobPipeStart()[job + 1] - start);
}

void SGDynSigContext::RunPipes(const int* pipes, int count) {
    const auto place = [pipes](int k) { return pipes ? pipes[k] : k; };
    for (int k = 0; k < count; ++k) {
        const int i = place(k);
        const auto at = static_cast<std::size_t>(i);
        // A terminal pipe added since the plan comes last, and has no pair.
        if (k + 1 < count && place(k + 1) == i + 1 && at + 1 < pairsWithNext_.size() && pairsWithNext_[at] &&
            RunPair(i)) {
            ++k;
            continue;
        }
        RunPipe(i);
    }
}

std::int64_t SGDynSigContext::NanosecondsSince(std::chrono::steady_clock::time_point start) const {
    const std::int64_t took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return std::max<std::int64_t>(took - clockCost_, 0);
}

bool SGDynSigContext::RunPair(int pipe) {
    const auto i = static_cast<std::size_t>(pipe);
    if (!timing_) return updateList_[i]->ProcessAlongside(*updateList_[i + 1]);
    // Timed, each of the two counts for half of what both took: a plan from the
    // times of pipes run singly would give a thread of pairs too much.
    const auto start = std::chrono::steady_clock::now();
    if (!updateList_[i]->ProcessAlongside(*updateList_[i + 1])) return false;
    const std::int64_t half = NanosecondsSince(start) / 2;
    leastCost_[i] = std::min(leastCost_[i], half);
    leastCost_[i + 1] = std::min(leastCost_[i + 1], half);
    return true;
}

void SGDynSigContext::RunPipe(int pipe) {
    const auto i = static_cast<std::size_t>(pipe);
    if (!timing_) {
        updateList_[i]->Process();
        return;
    }
    // Only the thread running the pipe writes its time; the block's end hands it
    // to the thread that plans.
    const auto start = std::chrono::steady_clock::now();
    updateList_[i]->Process();
    leastCost_[i] = std::min(leastCost_[i], NanosecondsSince(start));
}

// Depth-first search towards the sources, without recursion so that a very long
// chain cannot exhaust the stack.
void SGDynSigContext::Visit(SGDynSigPipe* root) {
    if (root->mark_ == generation_) return;
    struct Frame {
        SGDynSigPipe* pipe;
        int nextInlet;
    };
    std::vector<Frame> stack;
    root->visiting_ = true;
    root->mark_ = generation_;
    stack.push_back({root, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        SGDynSigPipe* p = frame.pipe;
        bool descended = false;
        while (frame.nextInlet < p->InletCount()) {
            const SGDynSigPipe::Inlet& in = p->inlets_[static_cast<std::size_t>(frame.nextInlet++)];
            if (in.signal == &NullInletSignal() || !in.source) continue;
            SGDynSigPipe* s = in.source;
            const int o = in.sourceOutlet;
            if (s->mark_ != generation_) {
                s->visiting_ = true;
                s->mark_ = generation_;
                stack.push_back({s, 0});
                descended = true;
                break;
            }
            if (s->visiting_) {
                auto matches = [s, o](const std::unique_ptr<OutletLimiter>& l) {
                    return l->sourcePipe == s && l->sourceOutlet == o;
                };
                if (std::any_of(limiters_.begin(), limiters_.end(), matches)) continue;
                auto spare = std::find_if(spareLimiters_.begin(), spareLimiters_.end(), matches);
                if (spare != spareLimiters_.end()) {
                    limiters_.push_back(std::move(*spare));
                    spareLimiters_.erase(spare);
                } else {
                    auto limiter = std::make_unique<OutletLimiter>();
                    limiter->sourcePipe = s;
                    limiter->sourceOutlet = o;
                    limiters_.push_back(std::move(limiter));
                }
            }
        }
        if (descended) continue;  // `frame` may be invalid now; resume at the new top
        updateList_.push_back(p);
        p->visiting_ = false;
        stack.pop_back();
    }
}

void SGDynSigContext::OutletLimiter::Limit(float* x, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const float a = x[i] > 0.0f ? x[i] : -x[i];
        --counter;
        if (a * (static_cast<float>(counter) * gainIncrement + gain) > threshold) {
            gainIncrement = (1.0f / a - gain) / static_cast<float>(attackLength);
            counter = attackLength;
            state = 1;
        } else if (counter < 1) {
            switch (state) {
                case 1:
                    gainIncrement = 0.0f;
                    counter = holdLength;
                    state = 2;
                    break;
                case 2:
                    gainIncrement = (1.0f - gain) / static_cast<float>(attackLength);
                    counter = releaseLength;
                    state = 3;
                    break;
                case 3:
                    gainIncrement = 0.0f;
                    counter = releaseLength;
                    state = 0;
                    break;
                default:
                    break;
            }
        }
        float y = x[i] * gain;
        if (y > ceiling)
            y = ceiling;
        else if (y < -ceiling)
            y = -ceiling;
        x[i] = y;
        gain += gainIncrement;
    }
}

void SGDynSigContext::PlanFromTimes() {
    if (!workers_) return;  // one thread needs no plan
    for (std::size_t i = 0; i < cost_.size(); ++i) {
        if (leastCost_[i] != NotTimed) cost_[i] = leastCost_[i];
        leastCost_[i] = NotTimed;
    }
    planner_.Plan(cost_.data(), Helpers() + 1);
    // Compared per block: the trial has fewer of them.
    if (trialBlocks_ > 0 && mainBlocks_ > 0) {
        const double trial = static_cast<double>(trialTime_) / static_cast<double>(trialBlocks_);
        const double chosen = static_cast<double>(mainTime_) / static_cast<double>(mainBlocks_);
        if (trial < TrialMargin * chosen) {
            sharing_ = !sharing_;
            plansBetweenTrials_ = 1;
        } else if (TrialMargin * trial > chosen) {
            plansBetweenTrials_ = std::min(2 * plansBetweenTrials_, MostPlansBetweenTrials);
        } else {
            plansBetweenTrials_ = 1;
        }
        plansToTrial_ = plansBetweenTrials_ - 1;
    } else if (plansToTrial_ > 0) {
        --plansToTrial_;
    }
    mainTime_ = trialTime_ = mainBlocks_ = trialBlocks_ = 0;
}

void SGDynSigContext::ApplyClockChanges() {
    const std::uint64_t applied = appliedSequence_.load(std::memory_order_relaxed);
    std::uint64_t seq = pendingSequence_.load(std::memory_order_acquire);
    if (seq != applied) {
        double position;
        for (;;) {
            position = pendingPosition_.load(std::memory_order_relaxed);
            const std::uint64_t again = pendingSequence_.load(std::memory_order_acquire);
            if (again == seq) break;
            seq = again;
        }
        clockOrigin_.store(position, std::memory_order_relaxed);
        clockSamples_.store(0, std::memory_order_relaxed);
        clockSegmentRate_.store(SamplesPerTick(), std::memory_order_relaxed);
        appliedSequence_.store(seq, std::memory_order_release);
    }
    const double rate = SamplesPerTick();
    const double segmentRate = clockSegmentRate_.load(std::memory_order_relaxed);
    if (rate != segmentRate) {
        // A tempo change: the position goes on from where it is, at the new rate.
        const std::int64_t samples = clockSamples_.load(std::memory_order_relaxed);
        clockOrigin_.store(clockOrigin_.load(std::memory_order_relaxed) + static_cast<double>(samples) / segmentRate,
                           std::memory_order_relaxed);
        clockSamples_.store(0, std::memory_order_relaxed);
        clockSegmentRate_.store(rate, std::memory_order_relaxed);
    }
}

double SGDynSigContext::ClockPosition() const {
    if (pendingSequence_.load(std::memory_order_acquire) != appliedSequence_.load(std::memory_order_acquire))
        return pendingPosition_.load(std::memory_order_relaxed);
    return clockOrigin_.load(std::memory_order_relaxed) +
           static_cast<double>(clockSamples_.load(std::memory_order_relaxed)) /
               clockSegmentRate_.load(std::memory_order_relaxed);
}

void SGDynSigContext::SetClockPosition(double ticks) {
    pendingPosition_.store(ticks, std::memory_order_relaxed);
    pendingSequence_.fetch_add(1, std::memory_order_release);
}

void SGDynSigContext::SetSamplesPerTick(double samplesPerTick) {
    if (!(samplesPerTick > 0.0) || !std::isfinite(samplesPerTick)) return;
    samplesPerTick_.store(samplesPerTick, std::memory_order_relaxed);
}

void SGDynSigContext::SteerClock(double position, double samplesPerTick, bool running) {
    if (!(samplesPerTick > 0.0) || !std::isfinite(samplesPerTick) || !std::isfinite(position)) return;
    clockOrigin_.store(position, std::memory_order_relaxed);
    clockSamples_.store(0, std::memory_order_relaxed);
    clockSegmentRate_.store(samplesPerTick, std::memory_order_relaxed);
    samplesPerTick_.store(samplesPerTick, std::memory_order_relaxed);
    clockRunning_.store(running, std::memory_order_relaxed);
}

void SGDynSigContext::RunBlock() {
    SGAudioReadSection readSection;
    ApplyClockChanges();
    // The clock runs through the whole block or not at all, as it was at its start.
    const bool running = ClockRunning();
    if (midiClockOut_) midiClockOut_->Block(ClockPosition(), SamplesPerTick(), running);
    // The first blocks are timed to plan from, then one in every TimedEvery:
    // the least time of each pipe over a few blocks is what it costs when nothing
    // else interrupts it.
    ++blocksPlanned_;
    // A terminal pipe added since the plan is in no job yet: one thread runs it all.
    const bool planned = planner_.Pipes() == static_cast<int>(updateList_.size());
    const int helpers = planned ? std::min(Helpers(), planner_.Threads() - 1) : 0;
    // One thread needs no plan, so no times to plan from.
    timing_ = planned && Helpers() > 0 && (blocksPlanned_ <= FirstTimedBlocks || blocksPlanned_ % TimedEvery == 0);
    // The helpers must pay in wall time, not only on paper: a machine busy with
    // other work may keep a helper off its core while a block waits for it. The
    // last TrialBlocks of every plan's blocks run the other way, and the faster
    // way goes on.
    const std::int64_t shareFrom = shareFrom_.load(std::memory_order_relaxed);
    const std::int64_t serial = planner_.SerialTime();
    if (serial >= shareFrom)
        heavy_ = true;
    else if (serial < shareFrom / 5 * 4)
        heavy_ = false;
    const bool trial = heavy_ && plansToTrial_ == 0 && blocksPlanned_ % PlanEvery >= PlanEvery - TrialBlocks &&
                       (!sharing_ || serial < SerialTrialLimitNs);
    const bool share = helpers > 0 && heavy_ && sharing_ != trial;
    // Blocks that could go either way are timed, to choose the faster way; not
    // the first blocks of a trial, which wake the helpers or find their caches
    // holding the other way's data.
    const bool timeBlock =
        helpers > 0 && heavy_ && !(trial && blocksPlanned_ % PlanEvery < PlanEvery - TrialBlocks + TrialWarmUpBlocks);
    const auto blockStart = timeBlock ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    if (share) {
        const SGBlockPlan plan{planner_.Jobs(), planner_.JobAfterStart(), planner_.JobAfter(),
                               &SGDynSigContext::RunJob, this, planner_.JobThread()};
        workers_->Run(plan, jobState_.get(), helpers);
    } else {
        RunPipes(nullptr, static_cast<int>(updateList_.size()));
    }
    if (timeBlock) {
        const std::int64_t took =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - blockStart).count();
        (trial ? trialTime_ : mainTime_) += took;
        ++(trial ? trialBlocks_ : mainBlocks_);
    }
    if (blocksPlanned_ == FirstTimedBlocks || blocksPlanned_ % PlanEvery == 0) PlanFromTimes();
    for (const auto& limiter : limiters_) {
        SGSignal& signal = limiter->sourcePipe->OutletSignal(limiter->sourceOutlet);
        if (&signal == &NullOutletSignal()) continue;
        limiter->dither.Add(signal);
        limiter->dcBlocker.Filter(signal, signal);
        limiter->Limit(signal.Data(), BlockLength);
    }
    if (running)
        clockSamples_.store(clockSamples_.load(std::memory_order_relaxed) + BlockLength, std::memory_order_relaxed);
    blockMidi_ = {};
}

namespace {
void DumpPipe(std::ostream& out, const SGDynSigPipe* pipe) {
    int status = 0;
    const char* mangled = typeid(*pipe).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    out << '\t' << (status == 0 && demangled ? demangled : mangled) << "\t [ " << static_cast<const void*>(pipe)
        << " ]\n";
    std::free(demangled);
}
}  // namespace

void SGDynSigContext::Dump(std::ostream& out) const {
    out << "All Pipes:\n";
    for (const SGDynSigPipe* p : allPipes_) DumpPipe(out, p);
    out << "Terminal Pipes:\n";
    for (const SGDynSigPipe* p : terminalPipes_) DumpPipe(out, p);
    out << "Update List:\n";
    for (const SGDynSigPipe* p : updateList_) DumpPipe(out, p);
}
