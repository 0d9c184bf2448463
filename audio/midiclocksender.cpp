#include "audio/midiclocksender.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "audio/audiodevice.h"
#include "audio/midiinfeed.h"
#include "audio/midiports.h"
#include "engine/sgmidiclock.h"

namespace {
// The longest the thread sleeps before it looks at the queue again, and how
// early it wakes before a message's time to send it on time.
constexpr std::int64_t Poll = 1'000'000;   // ns
constexpr std::int64_t Early = 200'000;    // ns

void SleepUntil(std::int64_t time) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time)));
}
}  // namespace

NXMidiClockSender::NXMidiClockSender(SGMidiClockOut& clock, NXMidiPortSet& ports,
                                     const NXThreadScheduling* deviceThread)
    : clock_(clock), ports_(ports), deviceThread_(deviceThread) {
    // Whatever waited from an earlier sender is stale.
    while (clock_.Peek()) clock_.Pop();
    thread_ = std::thread([this] { Run(); });
    clock_.SetEnabled(true);
}

NXMidiClockSender::~NXMidiClockSender() {
    clock_.SetEnabled(false);
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
}

void NXMidiClockSender::Run() {
    // Sleeps end when asked, not up to 50 µs later (the default slack of a thread of the
    // normal policy; a realtime thread has none).
    prctl(PR_SET_TIMERSLACK, 1UL);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);  // this thread's, as it started
    const bool niceKnown = errno == 0;
    NXThreadScheduling placed;
    while (!stop_.load(std::memory_order_relaxed)) {
        const std::int64_t now = NXMidiNow();
        const SGMidiClockEvent* event = clock_.Peek();
        // After the look at the queue: a device thread noted before its fill stamped a
        // message is followed before the message goes.
        if (deviceThread_ && !placed.Same(*deviceThread_)) {
            // A larger share beside a normal-policy device counts from where the thread
            // started, not from where the last device put it.
            if (niceKnown) setpriority(PRIO_PROCESS, 0, nice);
            deviceThread_->RunBelow();
            placed.Take(*deviceThread_);
        }
        if (!event) {
            SleepUntil(now + Poll);
            continue;
        }
        // A port that places messages at their time itself takes them that much early.
        const std::int64_t ahead = ports_.SendAhead();
        const std::int64_t handOver = event->time - ahead;
        // Such a port needs no more than that; otherwise the thread wakes early and
        // spins the last moment, so that the message leaves on its time.
        const std::int64_t wake = ahead > 0 ? handOver : handOver - Early;
        if (wake > now) {
            SleepUntil(std::min(wake, now + Poll));
            continue;
        }
        std::int64_t t = now;
        while (t < handOver) t = NXMidiNow();
        const std::uint8_t bytes[3] = {event->message.status, event->message.data1, event->message.data2};
        ports_.SendAt(bytes, event->message.size, event->time);
        late_.store(std::max(late_.load(std::memory_order_relaxed), t - handOver), std::memory_order_relaxed);
        if (t - handOver > LateAfter) lateSent_.fetch_add(1, std::memory_order_relaxed);
        clock_.Pop();
        sent_.fetch_add(1, std::memory_order_relaxed);
    }
}
