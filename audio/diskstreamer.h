// NXDiskStreamer: a thread that reads sound files ahead of playback, so that the
// audio thread never touches a disk or a decoder. It sleeps until woken and then
// runs its work until that has nothing left to do; asleep it costs nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class NXDiskStreamer {
public:
    // work runs on the streamer's thread after each wake, until it returns; wakes
    // that come while it runs make it run once more.
    explicit NXDiskStreamer(std::function<void()> work);
    // Stops the thread.
    ~NXDiskStreamer();
    NXDiskStreamer(const NXDiskStreamer&) = delete;
    NXDiskStreamer& operator=(const NXDiskStreamer&) = delete;

    // Asks for a round of work. Lock-free and allocates nothing: the audio thread
    // calls it.
    void Wake();
    // Returns once every wake so far has been followed by a whole round of work
    // (offline rendering, which has no deadline, and tests). Never call it from
    // the work itself.
    void WaitIdle();
    // While held, wakes are answered without work, as a disk that is late would
    // (tests). The round that runs when the hold begins is finished first: after
    // Hold(true) and WaitIdle nothing runs until Hold(false).
    void Hold(bool held);
    // Waits for the round that runs and ends the thread; later wakes do nothing.
    void Stop();

private:
    void Run();

    std::function<void()> work_;
    // Wakes asked for, and the last count a whole round began after; both only
    // grow (wrapping), and a round is owed while they differ.
    std::atomic<std::uint32_t> wakes_{0};
    std::atomic<std::uint32_t> done_{0};
    std::atomic<bool> held_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};
