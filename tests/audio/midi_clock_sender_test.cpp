// The MIDI clock's sender keeps time with the sound: its thread runs one realtime
// priority below the thread the sound's device plays on, or in the normal policy at a
// larger share beside a device thread of the normal policy, and follows the device's
// thread when another device starts.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audiodevice.h"
#include "audio/midiclocksender.h"
#include "audio/midiinfeed.h"
#include "engine/sgdynsig.h"
#include "engine/sgmidiclock.h"
#include "support/midi_output_port.h"

namespace {

struct Scheduling {
    int policy = -1, priority = -1, nice = 100;
};

Scheduling CallingThreadsScheduling() {
    Scheduling s;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &s.policy, &param);
    s.priority = param.sched_priority;
    s.nice = getpriority(PRIO_PROCESS, 0);  // this thread's
    return s;
}

// The scheduling of the threads the messages went out on, in sending order.
class SendingThreads {
public:
    void Sent() {
        const Scheduling s = CallingThreadsScheduling();
        std::lock_guard lock(lock_);
        sent_.push_back(s);
    }
    std::vector<Scheduling> All() {
        std::lock_guard lock(lock_);
        return sent_;
    }

private:
    std::mutex lock_;
    std::vector<Scheduling> sent_;
};

// Notes a thread of this scheduling as a device's first period would; false when the
// system refuses the scheduling.
bool NoteDeviceThread(NXThreadScheduling& into, int policy, int priority) {
    bool granted = false;
    std::thread([&] {
        sched_param param{};
        param.sched_priority = priority;
        granted = pthread_setschedparam(pthread_self(), policy, &param) == 0;
        if (granted) into.NoteCallingThread();
    }).join();
    return granted;
}

// Whether a thread of this process may take a larger share (a lower nice value).
bool MayLowerNice(int nice) {
    bool may = false;
    std::thread([&] { may = setpriority(PRIO_PROCESS, 0, nice) == 0; }).join();
    return may;
}

template <class Condition>
bool WaitFor(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return condition();
}

}  // namespace

TEST(MidiClockSender, RunsJustBelowTheDevicesThreadAndFollowsTheNextDevice) {
    SGDynSigContext context;
    SGMidiClockOut clock;
    context.SetMidiClockOut(&clock);
    context.SetSamplesPerTick(SGSamplesPerTickForTempo(120.0));
    SendingThreads threads;
    miditest::OutputPort port([&](const std::uint8_t*, std::size_t) { threads.Sent(); });
    NXThreadScheduling deviceThread;
    const Scheduling creator = CallingThreadsScheduling();  // the sender's thread starts as this one
    NXMidiClockSender sender(clock, port, &deviceThread);

    // Start, the clock at sample 0 and Stop, due at once: three messages.
    std::size_t stamped = 0;
    auto sendThree = [&] {
        clock.BeginFill(NXMidiNow(), 0);
        context.SetClockPosition(0.0);
        context.SetClockRunning(true);
        context.RunBlock();
        context.SetClockRunning(false);
        context.RunBlock();
        stamped += 3;
        EXPECT_TRUE(WaitFor([&] { return threads.All().size() >= stamped; })) << "not sent";
        const std::vector<Scheduling> sent = threads.All();
        EXPECT_EQ(sent.size(), stamped);
        return std::vector<Scheduling>(sent.end() - std::min<std::size_t>(3, sent.size()), sent.end());
    };

    // No device has played yet: the sender keeps the scheduling it started with.
    for (const Scheduling& s : sendThree()) {
        EXPECT_EQ(s.policy, creator.policy);
        EXPECT_EQ(s.nice, creator.nice);
    }

    struct Case {
        const char* name;
        int policy, priority;  // the device's thread's
        int senderPolicy, senderPriority;
    };
    const Case cases[] = {{"realtime device thread", SCHED_FIFO, 20, SCHED_FIFO, 19},
                          {"device thread of the normal policy", SCHED_OTHER, 0, SCHED_OTHER, 0},
                          {"another realtime device thread", SCHED_RR, 40, SCHED_RR, 39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!NoteDeviceThread(deviceThread, c.policy, c.priority)) {
            std::printf("[ SKIPPED  ] %s: the system refuses this scheduling\n", c.name);
            continue;
        }
        for (const Scheduling& s : sendThree()) {
            EXPECT_EQ(s.policy, c.senderPolicy);
            EXPECT_EQ(s.priority, c.senderPriority);
            if (c.policy != SCHED_OTHER) continue;
            // A larger share, counted from where the thread started, whatever device came before.
            const int larger = std::max(creator.nice - 10, -20);
            EXPECT_EQ(s.nice, MayLowerNice(larger) ? larger : creator.nice);
        }
    }
}

// A port that places messages at their time itself (JACK's) gets each one with
// its time, as early as it asks and no earlier, in order; the others get it at
// its time, as the tests above show.
TEST(MidiClockSender, HandsAPortThatPlacesMessagesItselfEachOneAheadWithItsTime) {
    struct Handed {
        std::int64_t at, time;
        std::uint8_t status;
    };
    std::mutex lock;
    std::vector<Handed> handed;
    constexpr std::int64_t Ahead = 300'000'000;  // ns
    miditest::OutputPort port(Ahead, [&](const std::uint8_t* bytes, std::size_t, std::int64_t time) {
        const std::int64_t now = NXMidiNow();
        std::lock_guard guard(lock);
        handed.push_back({now, time, bytes[0]});
    });
    SGDynSigContext context;
    SGMidiClockOut clock;
    context.SetMidiClockOut(&clock);
    context.SetSamplesPerTick(SGSamplesPerTickForTempo(120.0));
    NXMidiClockSender sender(clock, port);

    // Heard a second from now: Start and the clocks of eight blocks, then Stop.
    const std::int64_t heard = NXMidiNow() + 1'000'000'000;
    clock.BeginFill(heard - 1'000'000'000, 1'000'000'000);
    context.SetClockPosition(0.0);
    context.SetClockRunning(true);
    for (int b = 0; b < 8; ++b) context.RunBlock();
    const std::size_t count = static_cast<std::size_t>(SGCeilTick(context.ClockPosition())) + 2;
    context.SetClockRunning(false);
    context.RunBlock();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard guard(lock);
        return handed.size() >= count;
    })) << "not sent";
    std::lock_guard guard(lock);
    ASSERT_EQ(handed.size(), count);
    EXPECT_EQ(handed.front().status, MidiStart);
    EXPECT_EQ(handed.back().status, MidiStop);
    for (std::size_t i = 0; i < handed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(handed[i].time, heard - 1000);
        if (i > 0) EXPECT_GE(handed[i].time, handed[i - 1].time);
        EXPECT_GE(handed[i].at, handed[i].time - Ahead) << "handed over earlier than asked";
        EXPECT_LT(handed[i].at, handed[i].time) << "not ahead of its time";
    }
    // The clocks go with the times of their ticks.
    const double tickNs = SGSamplesPerTickForTempo(120.0) / 44100.0 * 1e9;
    EXPECT_NEAR(static_cast<double>(handed[2].time - handed[1].time), tickNs, 1e5);
}
