// How a block's pipes are shared between threads. The graph is seen as trees, each
// pipe feeding the first pipe it goes into; the heaviest tree is cut at its root
// until the trees are small enough to share out evenly, and each goes whole to the
// thread with the least work so far (a cut root after its subtrees, on the thread
// of the heaviest): a thread then mostly reads signals it wrote itself, from its
// own core's caches. The planner plays the block through on paper with each pipe's
// estimated cost: of the pipes whose inputs are ready, the one with the longest
// way still to go behind it goes first, on its thread, a pipe waiting for a pipe
// of another thread paying the hand-over. Each thread's pipes then make a few
// large jobs, cut only where the thread has to wait for another one. When the
// threads would not beat one thread by more than what waking them costs, the
// block stays one job.
//
// The jobs are numbered in the order the paper run starts them: every job comes
// after the jobs it waits for, so threads that take jobs in that order never
// wait on a job nobody has taken.
#pragma once

#include <cstdint>
#include <vector>

class SGBlockPlanner {
public:
    // What a thread spends, in nanoseconds, before a pipe can use what a pipe
    // of another thread wrote: the hand-over of the finished word and the signal.
    static constexpr std::int64_t HandOverNs = 400;
    // Waking helpers into a block and waiting until they have left it.
    static constexpr std::int64_t BlockOverheadNs = 2000;

    // The graph: count pipes in update-list order; pipe i comes after the pipes
    // after[afterStart[i] .. afterStart[i + 1]), each below i. Allocates.
    void SetGraph(std::vector<int> afterStart, std::vector<int> after);

    // Plans a block for up to threads threads from the pipes' costs (count
    // entries, nanoseconds). Never allocates: the audio thread plans again as the
    // costs it measures move.
    void Plan(const std::int64_t* costs, int threads);

    int Pipes() const { return static_cast<int>(pipeJob_.size()); }
    int Jobs() const { return jobs_; }
    // The threads the jobs were planned for (1: the block runs as one job).
    int Threads() const { return threads_; }
    // Job j runs the pipes JobPipes()[JobPipeStart()[j] .. JobPipeStart()[j + 1]) in
    // that order, once the jobs JobAfter()[JobAfterStart()[j] .. [j + 1]) finished.
    const int* JobPipeStart() const { return jobPipeStart_.data(); }
    const int* JobPipes() const { return jobPipes_.data(); }
    const int* JobAfterStart() const { return jobAfterStart_.data(); }
    const int* JobAfter() const { return jobAfter_.data(); }
    // The thread job j was planned on (0: the thread running the block; helper h is
    // thread h + 1). A thread's jobs come in the order it runs them.
    const int* JobThread() const { return jobThread_.data(); }
    // The time the paper run took, nanoseconds (the serial time for one job).
    std::int64_t PlannedTime() const { return planned_; }
    // The pipes' costs together, nanoseconds: one thread's time.
    std::int64_t SerialTime() const { return serial_; }

private:
    void PlanOneJob(std::int64_t serial);
    // Gives every pipe its thread: the graph cut into trees of pipes, each tree on one
    // thread, so that a pipe mostly reads signals its own thread wrote.
    void PlaceTrees(const std::int64_t* costs, int threads);
    // The most work a thread gets when the first heap trees are placed.
    std::int64_t MostLoad(int heap, int threads);

    std::vector<int> afterStart_{0};
    std::vector<int> after_;

    int jobs_ = 0;
    int threads_ = 1;
    std::int64_t planned_ = 0;
    std::int64_t serial_ = 0;
    std::vector<int> jobPipeStart_{0};
    std::vector<int> jobPipes_;
    std::vector<int> jobAfterStart_{0};
    std::vector<int> jobAfter_;
    std::vector<int> jobThread_{0};

    // Scratch, sized by SetGraph.
    std::vector<int> nextStart_;  // the pipes coming after pipe i
    std::vector<int> next_;
    std::vector<int> waiting_;    // inputs not ready yet
    std::vector<std::int64_t> tail_;  // the pipe's cost and the longest way after it
    std::vector<int> ready_;      // a heap
    std::vector<int> sequence_;   // the pipes in the order the paper run starts them
    std::vector<int> pipeThread_;
    // The trees: each pipe's first follower (-1: none) and the pipes whose first
    // follower it is; a tree's cost; the trees placed so far, as a heap by cost.
    std::vector<int> parent_;
    std::vector<int> childStart_;
    std::vector<int> child_;
    std::vector<std::int64_t> treeCost_;
    std::vector<int> trees_;
    std::vector<std::int64_t> sorted_;  // tree costs, for MostLoad
    std::vector<char> split_;  // a root whose subtrees went their own ways
    std::vector<int> pipeJob_;
    std::vector<std::int64_t> pipeStart_;
    std::vector<std::int64_t> pipeFinish_;
    std::vector<std::int64_t> jobStart_;
    std::vector<int> jobThreadByCut_;  // a job's thread, numbered as the jobs are cut
    std::vector<int> jobOrder_;  // job numbers by start
    std::vector<int> jobRank_;   // a job's place in that order
    std::vector<std::int64_t> edges_;  // (job << 32 | job it comes after), for sorting
};
