#include "engine/sgworkers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// The floating-point mode (denormals flushed or not) of the calling thread, so
// that helpers compute exactly as the thread running the block would.
inline std::uint32_t FloatMode() {
#if defined(__SSE__)
    return _mm_getcsr() & 0xffc0u;  // the modes, not the exception flags
#else
    return 0;
#endif
}

inline void SetFloatMode(std::uint32_t mode) {
#if defined(__SSE__)
    _mm_setcsr((_mm_getcsr() & 0x3fu) | mode);
#else
    (void)mode;
#endif
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until done() holds. After a few microseconds of spinning the thread yields
// each round: a real-time thread spinning on a core would otherwise keep the thread
// it waits for from running there.
template <class Done>
void SpinUntil(Done done) {
    for (int round = 0; !done(); ++round) {
        if (round < 2000)
            CpuRelax();
        else
            sched_yield();
    }
}

std::atomic<void (*)()> threadStartHook{nullptr};

}  // namespace

void SGBlockWorkers::SetThreadStartHook(void (*hook)()) { threadStartHook.store(hook); }

SGBlockWorkers::SGBlockWorkers(int helpers) {
    arrived_ = std::make_unique<Arrival[]>(static_cast<std::size_t>(std::max(helpers, 1)));
    threads_.reserve(static_cast<std::size_t>(helpers > 0 ? helpers : 0));
    for (int i = 0; i < helpers; ++i)
        threads_.emplace_back([this, i] {
            if (void (*hook)() = threadStartHook.load()) hook();
            Serve(i);
        });
}

SGBlockWorkers::~SGBlockWorkers() {
    quit_.store(true, std::memory_order_seq_cst);
    wake_.fetch_add(1, std::memory_order_seq_cst);
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void SGBlockWorkers::Serve(int index) {
    std::uint32_t seen = 0;
    int policy = SCHED_OTHER, priority = 0;
    for (;;) {
        // A render runs its blocks back to back, a few microseconds apart: the next
        // one is waited for spinning, a while, before the helper goes to sleep (live
        // blocks come milliseconds apart, and a sleeping helper costs nothing).
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
        for (int round = 1; wake_.load(std::memory_order_acquire) == seen; ++round) {
            CpuRelax();
            if (round % 64 == 0 && std::chrono::steady_clock::now() > until) {
                sleepers_.fetch_add(1, std::memory_order_seq_cst);
                wake_.wait(seen, std::memory_order_seq_cst);
                sleepers_.fetch_sub(1, std::memory_order_relaxed);
            }
        }
        seen = wake_.load(std::memory_order_acquire);
        if (quit_.load(std::memory_order_acquire)) return;
        // Join only a block that is still open: Run waits for every helper that
        // joined before it lets the plan go.
        inside_.fetch_add(1, std::memory_order_seq_cst);
        if (open_.load(std::memory_order_seq_cst) && index < wanted_) {
            if (policy_ != policy || priority_ != priority) {
                // Quietly stays as it is when the system refuses.
                policy = policy_;
                priority = priority_;
                sched_param param{};
                param.sched_priority = priority;
                pthread_setschedparam(pthread_self(), policy, &param);
            }
            if (FloatMode() != floatMode_) SetFloatMode(floatMode_);
            arrived_[index].block.store(block_, std::memory_order_seq_cst);
            helperJobs_.fetch_add(Work(index + 1, false), std::memory_order_relaxed);
        }
        inside_.fetch_sub(1, std::memory_order_release);
    }
}

bool SGBlockWorkers::RunJob(int job) {
    SGJobState& state = jobState_[job];
    const std::uint64_t block = block_;
    if (state.claimed.exchange(block, std::memory_order_acq_rel) == block) return false;
    const SGBlockPlan& plan = plan_;
    for (int k = plan.afterStart[job]; k < plan.afterStart[job + 1]; ++k) {
        std::atomic<std::uint64_t>& before = jobState_[plan.after[k]].finished;
        SpinUntil([&] { return before.load(std::memory_order_acquire) == block; });
    }
    plan.run(plan.user, job);
    state.finished.store(block, std::memory_order_release);
    return true;
}

std::uint64_t SGBlockWorkers::Work(int thread, bool takeOver) {
    const SGBlockPlan& plan = plan_;
    std::uint64_t done = 0;
    // The jobs in their order: the first one not finished anywhere has every job
    // before it finished or running, so the threads never wait in a circle.
    for (int job = 0; job < plan.count; ++job) {
        const int owner = plan.jobThread ? plan.jobThread[job] : thread;
        if (owner == thread ||
            (takeOver && (owner > wanted_ || arrived_[owner - 1].block.load(std::memory_order_seq_cst) != block_)))
            done += RunJob(job);
    }
    return done;
}

void SGBlockWorkers::Run(const SGBlockPlan& plan, SGJobState* jobState, int helpers) {
    plan_ = plan;
    jobState_ = jobState;
    ++block_;
    wanted_ = helpers;
    floatMode_ = FloatMode();
    // The scheduling asks the system (a few hundred nanoseconds): once for each
    // thread that runs blocks, and again every few hundred blocks.
    if (!pthread_equal(pthread_self(), caller_) || block_ % 256 == 1) {
        caller_ = pthread_self();
        sched_param param{};
        if (pthread_getschedparam(caller_, &policy_, &param) == 0) priority_ = param.sched_priority;
    }
    open_.store(true, std::memory_order_seq_cst);
    if (helpers > 0) {
        wake_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) wake_.notify_all();
    }
    Work(0, true);
    for (int job = 0; job < plan.count; ++job)
        SpinUntil([&] { return jobState[job].finished.load(std::memory_order_acquire) == block_; });
    open_.store(false, std::memory_order_seq_cst);
    SpinUntil([&] { return inside_.load(std::memory_order_acquire) == 0; });
}
