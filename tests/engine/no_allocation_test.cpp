/*
 * Checks that running blocks allocates and frees nothing once a graph with a feedback loop has
 * been connected and run once. It also checks that the allocation counter sees exactly one direct
 * allocation and one free on its own thread.
 */
#include <gtest/gtest.h>

#include "support/alloc_counter.h"
#include "test_pipes.h"

TEST(RunBlock, AllocatesNothingAfterTheGraphIsBuilt) {
    SGDynSigContext context;
    auto* sink = new SinkPipe(&context, 1);
    auto* a = new SumPipe(&context, 2);
    auto* b = new SumPipe(&context, 1);
    context.Connect(new ConstantPipe(&context, 3.0f), 0, a, 0, true);
    context.Connect(b, 0, a, 1, true);
    context.Connect(a, 0, b, 0, true);  // a loop with its limiter
    context.Connect(a, 0, sink, 0, true);
    context.SetClockRunning(true);
    // This first block runs before the counter exists, so any one-time work it does is not
    // counted; only the next hundred blocks are measured.
    context.RunBlock();
    std::size_t allocations, frees;
    {
        AllocationCounter counter;
        for (int i = 0; i < 100; ++i) context.RunBlock();
        // Counts are read while the counter is still in scope, before it is destroyed.
        allocations = counter.Allocations();
        frees = counter.Frees();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
}

TEST(AllocationCounter, SeesAllocationsOnItsThread) {
    std::size_t allocations, frees;
    {
        AllocationCounter counter;
        void* p = ::operator new(16);  // a direct call cannot be elided
        ::operator delete(p);
        allocations = counter.Allocations();
        frees = counter.Frees();
    }
    EXPECT_EQ(allocations, 1u);
    EXPECT_EQ(frees, 1u);
}
