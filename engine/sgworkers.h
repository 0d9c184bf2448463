// Helper threads that run one block's pipes side by side with the thread that runs
// the block. The pipes are handed out in update-list order; a pipe starts once the
// pipes it must come after have finished in this block, so every pipe sees exactly
// the inputs it sees on one thread and the output is the same sample for sample.
// A job planned for a thread runs on that thread block after block, so its pipes'
// state and signals stay in that core's caches; the thread running the block takes
// over the jobs of a helper that has not arrived when it comes to them (one still
// asleep), so that nobody waits for a helper to wake.
//
// Between blocks the helpers sleep on a futex: no core is spent while audio stops.
// They take the scheduling policy and priority of the thread that runs the block,
// so a real-time audio thread gets real-time helpers and a render does not, and its
// floating-point mode (denormals flushed), so they compute exactly as it would.
// Inside a block nobody allocates, locks or sleeps; a pipe whose predecessors are
// still running is waited for by spinning (yielding after a while, so that a helper
// that shares a core with its predecessor's thread lets it run).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// The most threads a block is computed on.
inline constexpr int SGMaxThreads = 64;

// What one block runs: count jobs in order; job i may start once every job in
// after[afterStart[i] .. afterStart[i + 1]) has finished, each of them below i.
struct SGBlockPlan {
    int count = 0;
    const int* afterStart = nullptr;  // count + 1 entries
    const int* after = nullptr;
    void (*run)(void* user, int job) = nullptr;
    void* user = nullptr;
    // The thread each job is planned for (0: the thread running the block, h + 1:
    // helper h); none: any thread takes any job, in order.
    const int* jobThread = nullptr;
};

// Whether a job finished in the block being run. One cache line each, so that the
// thread finishing a job does not take the line of a job another thread is on.
struct alignas(64) SGJobState {
    std::atomic<std::uint64_t> finished{0};  // the block it last finished in
    std::atomic<std::uint64_t> claimed{0};   // the block a thread last took it in
};

class SGBlockWorkers {
public:
    // helpers: threads beside the caller of Run.
    explicit SGBlockWorkers(int helpers);
    ~SGBlockWorkers();
    SGBlockWorkers(const SGBlockWorkers&) = delete;
    SGBlockWorkers& operator=(const SGBlockWorkers&) = delete;

    int Helpers() const { return static_cast<int>(threads_.size()); }
    // Jobs the helper threads have run, all blocks together.
    std::uint64_t HelperJobs() const { return helperJobs_.load(std::memory_order_relaxed); }

    // A function every helper thread runs first, before it waits for blocks: tests
    // count what helpers do from there on.
    static void SetThreadStartHook(void (*hook)());

    // Runs the plan on this thread and up to helpers of the helper threads, and
    // returns when every job has finished and no helper is inside the plan any more.
    // jobState holds one entry per job, kept by the caller from one block to the
    // next (zero when new). Real-time safe.
    void Run(const SGBlockPlan& plan, SGJobState* jobState, int helpers);

private:
    void Serve(int index);
    // Runs the jobs planned for thread (0: the caller of Run) and, with takeOver, those
    // of helpers that have not arrived when it comes to them; returns how many it ran.
    // Without a plan of threads every thread takes every job it can.
    std::uint64_t Work(int thread, bool takeOver);
    // Runs job unless another thread has taken it; whether this one did.
    bool RunJob(int job);

    std::vector<std::thread> threads_;
    // Set by Run before it opens the block.
    SGBlockPlan plan_;
    SGJobState* jobState_ = nullptr;
    std::uint64_t block_ = 0;  // the value a finished job's state word takes in this block
    int wanted_ = 0;
    pthread_t caller_{};  // the thread that ran the last block
    int policy_ = 0;      // its scheduling
    int priority_ = 0;
    std::uint32_t floatMode_ = 0;  // its floating-point control bits

    alignas(64) std::atomic<std::uint32_t> wake_{0};  // bumped to wake the helpers
    // The block each helper last arrived in, one line each.
    struct alignas(64) Arrival {
        std::atomic<std::uint64_t> block{0};
    };
    std::unique_ptr<Arrival[]> arrived_;
    alignas(64) std::atomic<bool> open_{false};       // helpers may join the block
    std::atomic<int> inside_{0};                      // helpers that joined and have not left
    std::atomic<int> sleepers_{0};                    // helpers asleep on wake_
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> helperJobs_{0};
};
