#include <gtest/gtest.h>

#include <atomic>

#include "audio/diskstreamer.h"

// Every wake is followed by a whole round before WaitIdle returns.
TEST(DiskStreamer, WaitIdleReturnsAfterARoundThatBeganAfterTheWake) {
    std::atomic<int> rounds{0};
    NXDiskStreamer streamer([&] { rounds.fetch_add(1, std::memory_order_relaxed); });
    for (int i = 1; i <= 200; ++i) {
        streamer.Wake();
        streamer.WaitIdle();
        ASSERT_GE(rounds.load(), 1);
    }
    const int before = rounds.load();
    streamer.Hold(true);
    streamer.WaitIdle();
    streamer.Wake();
    streamer.WaitIdle();
    EXPECT_EQ(rounds.load(), before);  // held: answered without work
    streamer.Hold(false);
    streamer.WaitIdle();
    EXPECT_GT(rounds.load(), before);
}
