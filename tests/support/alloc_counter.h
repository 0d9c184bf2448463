// Counts heap allocations and frees made by the current thread while a
// counting scope is open, so tests can show that audio-thread code never allocates.
// Read the counts inside the scope and check them after it closes: a failing
// check allocates for its message.
#pragma once

#include <cstddef>

class AllocationCounter {
public:
    AllocationCounter();   // starts counting on this thread
    ~AllocationCounter();  // stops
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t Allocations() const;
    std::size_t Frees() const;

    // Counts every allocation and free of the calling thread from now to its end
    // into counts shared by the whole process: for threads a test does not run
    // itself, such as the engine's helper threads.
    static void CountThisThreadShared();
    static std::size_t SharedAllocations();
    static std::size_t SharedFrees();
};
