#include "audio/diskstreamer.h"

#include <utility>

NXDiskStreamer::NXDiskStreamer(std::function<void()> work) : work_(std::move(work)), thread_([this] { Run(); }) {}

NXDiskStreamer::~NXDiskStreamer() { Stop(); }

void NXDiskStreamer::Wake() {
    wakes_.fetch_add(1, std::memory_order_release);
    // A futex wake, and only when the thread sleeps: no lock, no allocation.
    wakes_.notify_one();
}

void NXDiskStreamer::WaitIdle() {
    const std::uint32_t target = wakes_.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t done = done_.load(std::memory_order_acquire);
        // Counts compared by their difference, so that wrapping does not matter.
        if (static_cast<std::int32_t>(done - target) >= 0 || quit_.load(std::memory_order_acquire)) return;
        done_.wait(done, std::memory_order_acquire);
    }
}

void NXDiskStreamer::Hold(bool held) {
    held_.store(held, std::memory_order_release);
    if (!held) Wake();  // the work that was put off
}

void NXDiskStreamer::Stop() {
    if (!thread_.joinable()) return;
    quit_.store(true, std::memory_order_release);
    Wake();
    thread_.join();
    done_.fetch_add(1, std::memory_order_release);
    done_.notify_all();
}

void NXDiskStreamer::Run() {
    std::uint32_t seen = 0;
    for (;;) {
        wakes_.wait(seen, std::memory_order_acquire);
        // The count first: a stop sets quit_ before its wake, so a count that
        // takes in the stop's wake also sees quit_. Asked the other way round,
        // a stop between the two would be taken for work and slept through.
        seen = wakes_.load(std::memory_order_acquire);
        if (quit_.load(std::memory_order_acquire)) return;
        if (!held_.load(std::memory_order_acquire)) work_();
        done_.store(seen, std::memory_order_release);
        done_.notify_all();
    }
}
