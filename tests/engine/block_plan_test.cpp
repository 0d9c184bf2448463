// The planner that shares a block between threads: whatever the graph and the
// costs, every pipe runs once, after everything it comes after, and the jobs can
// be taken in order; work worth sharing is shared evenly, work too small for the
// hand-over stays one job.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/sgblockplan.h"

namespace {

struct Graph {
    std::vector<std::vector<int>> after;  // each pipe's, all below it
    std::vector<std::int64_t> costs;      // nanoseconds
};

void SetGraph(SGBlockPlanner& planner, const Graph& graph) {
    std::vector<int> start(1, 0), flat;
    for (const std::vector<int>& before : graph.after) {
        flat.insert(flat.end(), before.begin(), before.end());
        start.push_back(static_cast<int>(flat.size()));
    }
    planner.SetGraph(std::move(start), std::move(flat));
}

// Checks the plan against the graph: each pipe in one job; a job only after
// jobs below it; a pipe after the pipes it comes after, in its own job or in a
// job its job waits for; a pipe that a pipe of another thread waits for ends its
// job, so that the other thread does not wait for more than it needs.
void ExpectSound(const SGBlockPlanner& planner, const Graph& graph, int threads) {
    const int count = static_cast<int>(graph.after.size());
    ASSERT_GE(planner.Threads(), 1);
    ASSERT_LE(planner.Threads(), threads);
    std::vector<int> jobOf(static_cast<std::size_t>(count), -1), place(static_cast<std::size_t>(count), -1);
    for (int j = 0; j < planner.Jobs(); ++j) {
        for (int k = planner.JobPipeStart()[j]; k < planner.JobPipeStart()[j + 1]; ++k) {
            const int pipe = planner.JobPipes()[k];
            ASSERT_GE(pipe, 0);
            ASSERT_LT(pipe, count);
            ASSERT_EQ(jobOf[static_cast<std::size_t>(pipe)], -1) << "pipe " << pipe << " twice";
            jobOf[static_cast<std::size_t>(pipe)] = j;
            place[static_cast<std::size_t>(pipe)] = k;
        }
        for (int k = planner.JobAfterStart()[j]; k < planner.JobAfterStart()[j + 1]; ++k)
            ASSERT_LT(planner.JobAfter()[k], j) << "job " << j;
        ASSERT_GE(planner.JobThread()[j], 0);
        ASSERT_LT(planner.JobThread()[j], planner.Threads()) << "job " << j;
    }
    ASSERT_EQ(planner.JobPipeStart()[planner.Jobs()], count);
    for (int i = 0; i < count; ++i) {
        ASSERT_NE(jobOf[static_cast<std::size_t>(i)], -1) << "pipe " << i << " never runs";
        for (int before : graph.after[static_cast<std::size_t>(i)]) {
            const int job = jobOf[static_cast<std::size_t>(i)], beforeJob = jobOf[static_cast<std::size_t>(before)];
            if (job == beforeJob) {
                EXPECT_LT(place[static_cast<std::size_t>(before)], place[static_cast<std::size_t>(i)]);
            } else {
                const int* first = planner.JobAfter() + planner.JobAfterStart()[job];
                const int* last = planner.JobAfter() + planner.JobAfterStart()[job + 1];
                EXPECT_NE(std::find(first, last, beforeJob), last) << "pipe " << i << " after pipe " << before;
                if (planner.JobThread()[job] != planner.JobThread()[beforeJob])
                    EXPECT_EQ(place[static_cast<std::size_t>(before)] + 1, planner.JobPipeStart()[beforeJob + 1])
                        << "pipe " << i << " waits for pipe " << before << " and the rest of its job";
            }
        }
    }
}

// Branches pipes long, each fed by one source and all into one mix.
Graph Branches(int branches, int length, std::int64_t cost) {
    Graph graph;
    std::vector<int> ends;
    for (int b = 0; b < branches; ++b) {
        for (int k = 0; k < length; ++k) {
            const int pipe = static_cast<int>(graph.after.size());
            graph.after.push_back(k == 0 ? std::vector<int>{} : std::vector<int>{pipe - 1});
            graph.costs.push_back(cost);
        }
        ends.push_back(static_cast<int>(graph.after.size()) - 1);
    }
    graph.after.push_back(ends);
    graph.costs.push_back(cost / 4);
    return graph;
}

}  // namespace

TEST(BlockPlan, SharesWhatIsWorthSharingAndNothingElse) {
    struct Case {
        const char* name;
        Graph graph;
        int threads;
        int planned;        // threads the plan uses
        double mostOfSerial;  // the planned time against one thread's, at most
    };
    const Case cases[] = {
        {"two heavy branches", Branches(2, 4, 3000), 2, 2, 0.6},
        {"sixteen branches on four threads", Branches(16, 3, 1500), 4, 4, 0.32},
        {"sixteen branches on two threads", Branches(16, 3, 1500), 2, 2, 0.55},
        {"uneven branches", [] {
             Graph g = Branches(3, 2, 2000);
             g.costs[0] = 12000;  // one branch as heavy as the other two together
             return g;
         }(), 2, 2, 0.75},
        {"one long chain", Branches(1, 20, 5000), 4, 1, 1.0},
        {"branches too cheap to hand over", Branches(4, 2, 150), 2, 1, 1.0},
        {"one thread", Branches(8, 2, 5000), 1, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SGBlockPlanner planner;
        SetGraph(planner, c.graph);
        planner.Plan(c.graph.costs.data(), c.threads);
        ExpectSound(planner, c.graph, c.threads);
        EXPECT_EQ(planner.Threads(), c.planned);
        std::int64_t serial = 0;
        for (std::int64_t cost : c.graph.costs) serial += cost;
        EXPECT_LE(static_cast<double>(planner.PlannedTime()), c.mostOfSerial * static_cast<double>(serial));
        if (c.planned == 1) EXPECT_EQ(planner.Jobs(), 1);
        // Every thread of the plan has jobs of its own to run.
        for (int t = 0; t < planner.Threads(); ++t)
            EXPECT_NE(std::find(planner.JobThread(), planner.JobThread() + planner.Jobs(), t),
                      planner.JobThread() + planner.Jobs())
                << "thread " << t << " has no job";
    }
}

TEST(BlockPlan, AnyGraphAndCostsGiveASoundPlan) {
    std::mt19937 random(20241213);
    for (int round = 0; round < 300; ++round) {
        Graph graph;
        const int count = std::uniform_int_distribution<int>(0, 60)(random);
        for (int i = 0; i < count; ++i) {
            std::vector<int> before;
            const int inputs = i == 0 ? 0 : std::uniform_int_distribution<int>(0, 3)(random);
            for (int k = 0; k < inputs; ++k) before.push_back(std::uniform_int_distribution<int>(0, i - 1)(random));
            graph.after.push_back(before);  // repeats allowed: a pipe fed twice by one other
            // Zero, tiny and huge costs alike.
            const int kind = std::uniform_int_distribution<int>(0, 3)(random);
            graph.costs.push_back(kind == 0 ? 0 : kind == 1 ? 20 : std::uniform_int_distribution<std::int64_t>(100, 50000)(random));
        }
        const int threads = std::uniform_int_distribution<int>(1, 5)(random);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " pipes, " << threads << " threads");
        SGBlockPlanner planner;
        SetGraph(planner, graph);
        planner.Plan(graph.costs.data(), threads);
        ExpectSound(planner, graph, threads);
        // Planned again with other costs, in the same storage.
        std::shuffle(graph.costs.begin(), graph.costs.end(), random);
        planner.Plan(graph.costs.data(), threads);
        ExpectSound(planner, graph, threads);
        if (HasFatalFailure()) return;
    }
}

// Two patches side by side, each of sources into a few submixes and one mix of
// its own, and a mix of both: each thread should get one patch whole, so that
// only the two patches' mixes cross between threads, and not the submixes of
// both patches shared out, each patch's mix then waiting for the other thread.
TEST(BlockPlan, TwoEvenHalvesStayWholeOnAThreadEach) {
    Graph graph;
    std::vector<int> halfMixes;
    for (int half = 0; half < 2; ++half) {
        std::vector<int> submixes;
        for (int sub = 0; sub < 5; ++sub) {
            std::vector<int> sources;
            for (int s = 0; s < 6; ++s) {
                sources.push_back(static_cast<int>(graph.after.size()));
                graph.after.push_back({});
                graph.costs.push_back(550 + 10 * s);  // unequal, as timed pipes are
            }
            submixes.push_back(static_cast<int>(graph.after.size()));
            graph.after.push_back(sources);
            graph.costs.push_back(120);
        }
        halfMixes.push_back(static_cast<int>(graph.after.size()));
        graph.after.push_back(submixes);
        graph.costs.push_back(100);
    }
    graph.after.push_back(halfMixes);
    graph.costs.push_back(200);

    SGBlockPlanner planner;
    SetGraph(planner, graph);
    planner.Plan(graph.costs.data(), 2);
    ExpectSound(planner, graph, 2);
    ASSERT_EQ(planner.Threads(), 2);
    std::vector<int> thread(graph.after.size(), -1);
    for (int j = 0; j < planner.Jobs(); ++j)
        for (int k = planner.JobPipeStart()[j]; k < planner.JobPipeStart()[j + 1]; ++k)
            thread[static_cast<std::size_t>(planner.JobPipes()[k])] = planner.JobThread()[j];
    int crossings = 0;
    for (std::size_t i = 0; i < graph.after.size(); ++i)
        for (int before : graph.after[i]) crossings += thread[static_cast<std::size_t>(before)] != thread[i];
    EXPECT_EQ(crossings, 1);
    EXPECT_NE(thread[static_cast<std::size_t>(halfMixes[0])], thread[static_cast<std::size_t>(halfMixes[1])]);
}
