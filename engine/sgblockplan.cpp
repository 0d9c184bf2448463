#include "engine/sgblockplan.h"

#include <algorithm>
#include <array>
#include <functional>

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
    // Each pipe's followers were filled in in update-list order: the first is the earliest.
    parent_.assign(count, -1);
    for (std::size_t i = 0; i < count; ++i)
        if (nextStart_[i] < nextStart_[i + 1]) parent_[i] = next_[static_cast<std::size_t>(nextStart_[i])];
    childStart_.assign(count + 1, 0);
    for (int p : parent_)
        if (p >= 0) ++childStart_[static_cast<std::size_t>(p) + 1];
    for (std::size_t i = 0; i < count; ++i) childStart_[i + 1] += childStart_[i];
    child_.assign(count, 0);
    std::vector<int> place(childStart_.begin(), childStart_.end() - 1);
    for (std::size_t i = 0; i < count; ++i)
        if (parent_[i] >= 0) child_[static_cast<std::size_t>(place[static_cast<std::size_t>(parent_[i])]++)] = static_cast<int>(i);
    treeCost_.assign(count, 0);
    trees_.assign(count, 0);
    sorted_.assign(count, 0);
    split_.assign(count, 0);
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

std::int64_t SGBlockPlanner::MostLoad(int heap, int threads) {
    // Heaviest first, each to the least loaded thread, as the trees are placed.
    auto at = [](auto& v, int i) -> auto& { return v[static_cast<std::size_t>(i)]; };
    for (int n = 0; n < heap; ++n) at(sorted_, n) = at(treeCost_, at(trees_, n));
    std::sort(sorted_.begin(), sorted_.begin() + heap, std::greater<>());
    std::array<std::int64_t, SGMaxThreads> load{};
    for (int n = 0; n < heap; ++n)
        *std::min_element(load.begin(), load.begin() + threads) += at(sorted_, n);
    return *std::max_element(load.begin(), load.begin() + threads);
}

void SGBlockPlanner::PlaceTrees(const std::int64_t* costs, int threads) {
    const int count = Pipes();
    auto at = [](auto& v, int i) -> auto& { return v[static_cast<std::size_t>(i)]; };
    // Each pipe's tree: itself and every pipe that feeds it first. Followers come
    // later in the update list, so the trees add up in one pass.
    std::fill(treeCost_.begin(), treeCost_.end(), 0);
    std::fill(split_.begin(), split_.end(), 0);
    std::int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const std::int64_t cost = std::max<std::int64_t>(costs[i], 1);  // as Plan counts it
        at(treeCost_, i) += cost;
        total += cost;
        if (at(parent_, i) >= 0) at(treeCost_, at(parent_, i)) += at(treeCost_, i);
    }
    // The heaviest tree is cut at its root (which then runs after its subtrees on
    // the thread of the heaviest one) until every tree is small enough for the
    // threads to share them evenly.
    auto lighter = [this](int a, int b) {
        const std::int64_t ca = treeCost_[static_cast<std::size_t>(a)], cb = treeCost_[static_cast<std::size_t>(b)];
        return ca != cb ? ca < cb : a > b;
    };
    int heap = 0;
    for (int i = 0; i < count; ++i)
        if (at(parent_, i) < 0) at(trees_, heap++) = i;
    std::make_heap(trees_.begin(), trees_.begin() + heap, lighter);
    const std::int64_t smallEnough = total / (2 * threads);
    // Trees the threads can share within a sixteenth of an even share each are
    // cut no further: every cut hands the root's inputs over between threads.
    const std::int64_t evenShare = (total + threads - 1) / threads;
    const std::int64_t balanced = evenShare + evenShare / 16;
    int balanceChecks = 32;  // the check sorts the trees: a few, then cut as far as needed
    while (heap > 0) {
        const int root = trees_.front();
        if (at(treeCost_, root) <= smallEnough || at(childStart_, root) == at(childStart_, root + 1)) break;
        if (heap >= threads && at(treeCost_, root) <= balanced && balanceChecks-- > 0 &&
            MostLoad(heap, threads) <= balanced)
            break;
        std::pop_heap(trees_.begin(), trees_.begin() + heap, lighter);
        --heap;
        at(split_, root) = 1;
        for (int k = at(childStart_, root); k < at(childStart_, root + 1); ++k) {
            at(trees_, heap++) = at(child_, k);
            std::push_heap(trees_.begin(), trees_.begin() + heap, lighter);
        }
    }
    // The trees, heaviest first, each to the thread with the least so far.
    std::array<std::int64_t, SGMaxThreads> load{};
    std::sort_heap(trees_.begin(), trees_.begin() + heap, lighter);
    for (int n = heap - 1; n >= 0; --n) {
        const int root = at(trees_, n);
        int least = 0;
        for (int t = 1; t < threads; ++t)
            if (load[static_cast<std::size_t>(t)] < load[static_cast<std::size_t>(least)]) least = t;
        at(pipeThread_, root) = least;
        load[static_cast<std::size_t>(least)] += at(treeCost_, root);
    }
    // A cut root goes with its heaviest subtree (its subtrees come before it); every
    // other pipe with the pipe it feeds first (which comes after it).
    for (int i = 0; i < count; ++i)
        if (at(split_, i)) {
            int heaviest = at(child_, at(childStart_, i));
            for (int k = at(childStart_, i); k < at(childStart_, i + 1); ++k)
                if (at(treeCost_, at(child_, k)) > at(treeCost_, heaviest)) heaviest = at(child_, k);
            at(pipeThread_, i) = at(pipeThread_, heaviest);
        }
    for (int i = count - 1; i >= 0; --i) {
        const int p = at(parent_, i);
        if (p >= 0 && !at(split_, p)) at(pipeThread_, i) = at(pipeThread_, p);
    }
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

    PlaceTrees(costs, threads);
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
        // On the thread its tree was placed on, as soon as that thread is free and
        // its inputs are there.
        const int t = at(pipeThread_, i);
        std::int64_t start = threadFree[static_cast<std::size_t>(t)];
        for (int k = at(afterStart_, i); k < at(afterStart_, i + 1); ++k) {
            const int before = at(after_, k);
            start = std::max(start, at(pipeFinish_, before) + (at(pipeThread_, before) == t ? 0 : HandOverNs));
        }
        at(pipeStart_, i) = start;
        at(pipeFinish_, i) = start + cost(i);
        threadFree[static_cast<std::size_t>(t)] = at(pipeFinish_, i);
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
    // another thread, and after a pipe another thread waits for: a job is
    // waited for as a whole, and that thread should not wait for the rest.
    std::array<int, SGMaxThreads> current;
    current.fill(-1);
    std::array<bool, SGMaxThreads> awaited{};
    int jobs = 0;
    int used = 1;
    for (int n = 0; n < count; ++n) {
        const int i = at(sequence_, n);
        const int t = at(pipeThread_, i);
        int& job = current[static_cast<std::size_t>(t)];
        bool cut = job < 0 || awaited[static_cast<std::size_t>(t)];
        awaited[static_cast<std::size_t>(t)] = false;
        for (int k = at(nextStart_, i); k < at(nextStart_, i + 1); ++k)
            if (at(pipeThread_, at(next_, k)) != t) awaited[static_cast<std::size_t>(t)] = true;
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
