#include "engine/sgblockplan.h"

#include <algorithm>
#include <array>

#include "engine/sgworkers.h"

void SGBlockPlanner::SetGraph(std::vector<int> afterStart, std::vector<int> after) {
    afterStart_ = std::move(afterStart);
    after_ = std::move(after);
    if (afterStart_.empty()) afterStart_.assign(1, 0);
    const std::size_t count = afterStart_.size() - 1;
    nextStart_.assign(count + 1, 0);
    for (int before : after_) ++nextStart_[static_cast<std::size_t>(before) + 1];
    for (std::size_t i = 0; i < count; ++i) nextStart_[i + 1] += nextStart_[i];
    next_.assign(after_.size(), 0);
    std::vector<int> fill(nextStart_.begin(), nextStart_.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
        for (int k = afterStart_[i]; k < afterStart_[i + 1]; ++k)
            next_[static_cast<std::size_t>(fill[static_cast<std::size_t>(after_[static_cast<std::size_t>(k)])]++)] =
                static_cast<int>(i);
    waiting_.assign(count, 0);
    tail_.assign(count, 0);
    ready_.assign(count, 0);
    sequence_.assign(count, 0);
    pipeThread_.assign(count, 0);
    pipeJob_.assign(count, 0);
    pipeStart_.assign(count, 0);
    pipeFinish_.assign(count, 0);
    jobStart_.assign(count, 0);
    jobThreadByCut_.assign(count, 0);
    jobThread_.assign(std::max<std::size_t>(count, 1), 0);
    jobOrder_.assign(count, 0);
    jobRank_.assign(count, 0);
    edges_.assign(after_.size(), 0);
    jobPipeStart_.assign(count + 1, 0);
    jobPipes_.assign(count, 0);
    jobAfterStart_.assign(count + 1, 0);
    jobAfter_.assign(after_.size(), 0);
    jobs_ = 0;
    threads_ = 1;
    planned_ = 0;
    serial_ = 0;
}

void SGBlockPlanner::PlanOneJob(std::int64_t serial) {
    const int count = Pipes();
    jobs_ = count > 0 ? 1 : 0;
    threads_ = 1;
    planned_ = serial;
    jobPipeStart_[0] = 0;
    if (count > 0) jobPipeStart_[1] = count;
    jobAfterStart_[0] = 0;
    if (count > 0) jobAfterStart_[1] = 0;
    jobThread_[0] = 0;
    for (int i = 0; i < count; ++i) jobPipes_[static_cast<std::size_t>(i)] = i;
}

void SGBlockPlanner::Plan(const std::int64_t* costs, int threads) {
    const int count = Pipes();
    auto at = [](auto& v, int i) -> auto& { return v[static_cast<std::size_t>(i)]; };
    // Every pipe costs something, so that a job always starts after the jobs it
    // waits for on paper.
    auto cost = [costs](int i) { return std::max<std::int64_t>(costs[i], 1); };
    std::int64_t serial = 0;
    for (int i = 0; i < count; ++i) serial += cost(i);
    serial_ = serial;
    threads = std::clamp(threads, 1, SGMaxThreads);
    if (threads == 1 || count < 2) {
        PlanOneJob(serial);
        return;
    }

    // The paper run. Helpers start a hand-over after the thread that wakes them.
    for (int i = count - 1; i >= 0; --i) {
        std::int64_t longest = 0;
        for (int k = at(nextStart_, i); k < at(nextStart_, i + 1); ++k) longest = std::max(longest, at(tail_, at(next_, k)));
        at(tail_, i) = cost(i) + longest;
    }
    // The most urgent ready pipe on top; among equals the first in the update list.
    auto later = [this](int a, int b) {
        const std::int64_t ta = tail_[static_cast<std::size_t>(a)], tb = tail_[static_cast<std::size_t>(b)];
        return ta != tb ? ta < tb : a > b;
    };
    int readyCount = 0;
    for (int i = 0; i < count; ++i) {
        at(waiting_, i) = at(afterStart_, i + 1) - at(afterStart_, i);
        if (at(waiting_, i) == 0) {
            at(ready_, readyCount++) = i;
            std::push_heap(ready_.begin(), ready_.begin() + readyCount, later);
        }
    }
    std::array<std::int64_t, SGMaxThreads> threadFree{};
    for (int t = 1; t < threads; ++t) threadFree[static_cast<std::size_t>(t)] = HandOverNs;
    std::int64_t makespan = 0;
    for (int n = 0; n < count; ++n) {
        if (readyCount == 0) {  // a graph with a cycle in its constraints: not one of ours
            PlanOneJob(serial);
            return;
        }
        std::pop_heap(ready_.begin(), ready_.begin() + readyCount, later);
        const int i = at(ready_, --readyCount);
        at(sequence_, n) = i;
        int best = 0;
        std::int64_t bestStart = 0;
        for (int t = 0; t < threads; ++t) {
            std::int64_t start = threadFree[static_cast<std::size_t>(t)];
            for (int k = at(afterStart_, i); k < at(afterStart_, i + 1); ++k) {
                const int before = at(after_, k);
                start = std::max(start, at(pipeFinish_, before) + (at(pipeThread_, before) == t ? 0 : HandOverNs));
            }
            if (t == 0 || start < bestStart) {
                best = t;
                bestStart = start;
            }
        }
        at(pipeThread_, i) = best;
        at(pipeStart_, i) = bestStart;
        at(pipeFinish_, i) = bestStart + cost(i);
        threadFree[static_cast<std::size_t>(best)] = at(pipeFinish_, i);
        makespan = std::max(makespan, at(pipeFinish_, i));
        for (int k = at(nextStart_, i); k < at(nextStart_, i + 1); ++k)
            if (--at(waiting_, at(next_, k)) == 0) {
                at(ready_, readyCount++) = at(next_, k);
                std::push_heap(ready_.begin(), ready_.begin() + readyCount, later);
            }
    }
    if (makespan + BlockOverheadNs >= serial) {
        PlanOneJob(serial);
        return;
    }

    // Jobs: a thread's pipes in order, cut where one would wait mid-job for
    // another thread.
    std::array<int, SGMaxThreads> current;
    current.fill(-1);
    int jobs = 0;
    int used = 1;
    for (int n = 0; n < count; ++n) {
        const int i = at(sequence_, n);
        const int t = at(pipeThread_, i);
        int& job = current[static_cast<std::size_t>(t)];
        bool cut = job < 0;
        for (int k = at(afterStart_, i); k < at(afterStart_, i + 1) && !cut; ++k) {
            const int before = at(after_, k);
            cut = at(pipeThread_, before) != t && at(pipeFinish_, before) + HandOverNs > at(jobStart_, job);
        }
        if (cut) {
            job = jobs++;
            at(jobStart_, job) = at(pipeStart_, i);
            at(jobThreadByCut_, job) = t;
        }
        at(pipeJob_, i) = job;
        used = std::max(used, t + 1);
    }

    // Numbered by start; a tie is a thread's jobs in their order.
    for (int j = 0; j < jobs; ++j) at(jobOrder_, j) = j;
    std::sort(jobOrder_.begin(), jobOrder_.begin() + jobs, [this](int a, int b) {
        const std::int64_t sa = jobStart_[static_cast<std::size_t>(a)], sb = jobStart_[static_cast<std::size_t>(b)];
        return sa != sb ? sa < sb : a < b;
    });
    for (int r = 0; r < jobs; ++r) {
        at(jobRank_, at(jobOrder_, r)) = r;
        at(jobThread_, r) = at(jobThreadByCut_, at(jobOrder_, r));
    }

    // The pipes job by job, each job's in the order of the paper run.
    std::fill(jobPipeStart_.begin(), jobPipeStart_.begin() + jobs + 1, 0);
    for (int i = 0; i < count; ++i) ++at(jobPipeStart_, at(jobRank_, at(pipeJob_, i)) + 1);
    for (int j = 0; j < jobs; ++j) at(jobPipeStart_, j + 1) += at(jobPipeStart_, j);
    for (int n = 0; n < count; ++n) {
        const int i = at(sequence_, n);
        const int rank = at(jobRank_, at(pipeJob_, i));
        at(jobPipes_, at(jobPipeStart_, rank)++) = i;
    }
    for (int j = jobs; j > 0; --j) at(jobPipeStart_, j) = at(jobPipeStart_, j - 1);
    jobPipeStart_[0] = 0;

    // What each job waits for, once per job.
    std::size_t edges = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t job = at(jobRank_, at(pipeJob_, i));
        for (int k = at(afterStart_, i); k < at(afterStart_, i + 1); ++k) {
            const std::int64_t before = at(jobRank_, at(pipeJob_, at(after_, k)));
            if (before == job) continue;
            if (before > job) {
                // Cannot happen with positive costs and hand-overs; one job is
                // always right.
                PlanOneJob(serial);
                return;
            }
            edges_[edges++] = job << 32 | before;
        }
    }
    std::sort(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(edges));
    edges = static_cast<std::size_t>(std::unique(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(edges)) -
                                     edges_.begin());
    std::fill(jobAfterStart_.begin(), jobAfterStart_.begin() + jobs + 1, 0);
    for (std::size_t e = 0; e < edges; ++e) {
        ++at(jobAfterStart_, static_cast<int>(edges_[e] >> 32) + 1);
        jobAfter_[e] = static_cast<int>(edges_[e] & 0xffffffff);
    }
    for (int j = 0; j < jobs; ++j) at(jobAfterStart_, j + 1) += at(jobAfterStart_, j);

    jobs_ = jobs;
    threads_ = used;
    planned_ = makespan;
}
