// Once running, the fill handler with a patch of every kind allocates and
// Once running, the fill handler with a patch of every kind allocates and
// frees nothing, takes no lock but the audio lock, opens no file, and touches
// files only through SoundOut's large transfers (SoundIn's file is read by its
// streaming thread). The device's side of a stream (the host's callback) takes
// no lock at all (the audio lock held by the window included), allocates
// nothing, touches no memory for the first time, and the stream's thread never
// runs above it. The C library's lock and file functions are wrapped here: they
// count calls made by a thread under audit and otherwise pass straight on.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "every_kind_patch.h"
#include "support/alloc_counter.h"

using namespace audiotest;

namespace {
struct Audit {
    bool on = false;
    bool catchAudioLock = false;  // the next mutex locked is the audio lock
    const void* audioLock = nullptr;
    long foreignLocks = 0;
    long opens = 0;
    long plainIo = 0;      // read and write: never the designed streaming
    long transfers = 0;    // pread and pwrite
};
thread_local Audit audit;

// Pages this thread touched for the first time so far. The sanitizers' runtimes map
// their own shadow memory lazily, so under them nothing of ours is told by the count.
long MinorFaults() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 0;
#else
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
#endif
}

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
#define TW_FORWARD(name, type)                         \
    static type real = nullptr;                        \
    if (!real) real = Next<type>(#name);
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    using F = int (*)(pthread_mutex_t*);
    TW_FORWARD(pthread_mutex_lock, F)
    if (audit.catchAudioLock) {
        audit.audioLock = m;
        audit.catchAudioLock = false;
    } else if (audit.on && m != audit.audioLock) {
        ++audit.foreignLocks;
    }
    return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    using F = int (*)(pthread_rwlock_t*);
    TW_FORWARD(pthread_rwlock_rdlock, F)
    if (audit.on) ++audit.foreignLocks;
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    using F = int (*)(pthread_rwlock_t*);
    TW_FORWARD(pthread_rwlock_wrlock, F)
    if (audit.on) ++audit.foreignLocks;
    return real(l);
}
#define TW_OPEN(name)                                                  \
    int name(const char* path, int flags, ...) {                       \
        using F = int (*)(const char*, int, ...);                      \
        TW_FORWARD(name, F)                                            \
        mode_t mode = 0;                                               \
        if (flags & (O_CREAT | O_TMPFILE)) {                           \
            va_list args;                                              \
            va_start(args, flags);                                     \
            mode = static_cast<mode_t>(va_arg(args, int));             \
            va_end(args);                                              \
        }                                                              \
        if (audit.on) ++audit.opens;                                   \
        return real(path, flags, mode);                                \
    }
TW_OPEN(open)
TW_OPEN(open64)
#define TW_OPENAT(name)                                                \
    int name(int dir, const char* path, int flags, ...) {              \
        using F = int (*)(int, const char*, int, ...);                 \
        TW_FORWARD(name, F)                                            \
        mode_t mode = 0;                                               \
        if (flags & (O_CREAT | O_TMPFILE)) {                           \
            va_list args;                                              \
            va_start(args, flags);                                     \
            mode = static_cast<mode_t>(va_arg(args, int));             \
            va_end(args);                                              \
        }                                                              \
        if (audit.on) ++audit.opens;                                   \
        return real(dir, path, flags, mode);                           \
    }
TW_OPENAT(openat)
TW_OPENAT(openat64)
FILE* fopen(const char* path, const char* mode) {
    using F = FILE* (*)(const char*, const char*);
    TW_FORWARD(fopen, F)
    if (audit.on) ++audit.opens;
    return real(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    using F = FILE* (*)(const char*, const char*);
    TW_FORWARD(fopen64, F)
    if (audit.on) ++audit.opens;
    return real(path, mode);
}
ssize_t read(int fd, void* buffer, size_t bytes) {
    using F = ssize_t (*)(int, void*, size_t);
    TW_FORWARD(read, F)
    if (audit.on) ++audit.plainIo;
    return real(fd, buffer, bytes);
}
ssize_t write(int fd, const void* buffer, size_t bytes) {
    using F = ssize_t (*)(int, const void*, size_t);
    TW_FORWARD(write, F)
    if (audit.on) ++audit.plainIo;
    return real(fd, buffer, bytes);
}
#define TW_PREAD(name)                                                 \
    ssize_t name(int fd, void* buffer, size_t bytes, off_t offset) {   \
        using F = ssize_t (*)(int, void*, size_t, off_t);              \
        TW_FORWARD(name, F)                                            \
        if (audit.on) ++audit.transfers;                               \
        return real(fd, buffer, bytes, offset);                        \
    }
TW_PREAD(pread)
TW_PREAD(pread64)
#define TW_PWRITE(name)                                                    \
    ssize_t name(int fd, const void* buffer, size_t bytes, off_t offset) { \
        using F = ssize_t (*)(int, const void*, size_t, off_t);            \
        TW_FORWARD(name, F)                                                \
        if (audit.on) ++audit.transfers;                                   \
        return real(fd, buffer, bytes, offset);                            \
    }
TW_PWRITE(pwrite)
TW_PWRITE(pwrite64)
}  // extern "C"

TEST(RealTimeSafety, EveryKindRunsWithoutAllocatingLockingOrOpeningFiles) {
    TempDir dir;
    TAudioEngineModule engine(NullDevices());
    EveryKindPatch patch(engine, dir.Path());
    ASSERT_EQ(patch.Heard(), patch.Contraptions().size()) << "every contraption of the patch is heard";

    // The first mutex engine.Lock takes is the audio lock; catching it also shows
    // that the wrappers are in place.
    audit = Audit{};
    audit.catchAudioLock = true;
    engine.Lock();
    ASSERT_NE(audit.audioLock, nullptr) << "pthread_mutex_lock is not wrapped";
    std::vector<std::int16_t> buffer(2 * 1024);
    engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 256);  // the first block may set things up

    const int fills = 300;  // 1200 blocks, 7 s of audio
    long fillsWithTransfers = 0, faults = 0;
    std::size_t allocations = 0, frees = 0;
    for (int fill = 0; fill < fills; ++fill) {
        // Between fills, as the editors do: every control turned, presets recalled.
        engine.Unlock();
        if (fill % 50 == 10) patch.TouchEveryProperty();
        if (fill % 100 == 75)
            for (TWeavingContraption* c : patch.Contraptions()) {
                c->StorePreset(3);
                c->RecallPreset(3);
            }
        if (fill == 150) engine.Context().SetClockPosition(1000.0);
        engine.Lock();

        const long transfersBefore = audit.transfers;
        const long faultsBefore = MinorFaults();
        {
            AllocationCounter counter;
            audit.on = true;
            engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
            audit.on = false;
            allocations += counter.Allocations();
            frees += counter.Frees();
        }
        faults += MinorFaults() - faultsBefore;
        if (audit.transfers != transfersBefore) ++fillsWithTransfers;
    }
    engine.Unlock();

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(audit.foreignLocks, 0);
    EXPECT_EQ(faults, 0) << "the fills touched memory for the first time";
    EXPECT_EQ(audit.opens, 0);
    EXPECT_EQ(audit.plainIo, 0);
    // SoundOut writes 16384 frames at a time: about one fill of 1024 frames in
    // sixteen touches the disk.
    EXPECT_GT(audit.transfers, 0);
    EXPECT_LE(fillsWithTransfers, fills / 5);
    EXPECT_EQ(engine.SoundOut()->State(), QWSoundOut::stRecording);
    bool sound = false;
    for (std::int16_t s : buffer) sound = sound || s != 0;
    EXPECT_TRUE(sound);
}

namespace {
// A device whose host callback the test calls itself, one period at a time, on a
// thread of its choosing: as PortAudio calls a JACK client's.
class CallbackDevice final : public NXAudioDevice {
public:
    using NXAudioDevice::NXAudioDevice;
    int Start() override { return 0; }
    int Stop() override { return 0; }
    void Period(std::int16_t* out, int frames) { Play(out, frames); }
};

class CallbackBackend final : public NXAudioBackend {
public:
    std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection) override { return {{"Callback", true, 0}}; }
    std::unique_ptr<NXAudioDevice> OpenDevice(int, NXAudioDirection direction, int frames, int count,
                                              int& error) override {
        error = 0;
        auto device = std::make_unique<CallbackDevice>(direction, frames, count);
        last = device.get();
        return device;
    }
    std::string ErrorText(int) const override { return "no error"; }
    CallbackDevice* last = nullptr;
};
}  // namespace

// The host's thread in the normal policy (a JACK server without realtime rights, or
// PortAudio's ALSA thread) and at a realtime priority (a realtime JACK server). Once
// the device has run, the stream's thread takes the normal policy or the priority one
// below: a stream thread above the host's would preempt the callback on its processor
// for a whole fill, and the server would find the client not finished.
TEST(RealTimeSafety, TheDevicesCallbackNeverWaitsAndTheStreamRunsBelowIt) {
    struct Case {
        const char* name;
        int policy, priority;  // the host thread's
        int streamPolicy, streamPriority;
    };
    const Case cases[] = {{"host thread of the normal policy", SCHED_OTHER, 0, SCHED_OTHER, 0},
                          {"realtime host thread", SCHED_FIFO, 20, SCHED_FIFO, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<CallbackBackend>();
        NXWaveOutStream stream({backend});
        stream.SetBuffers(4, 4096);  // 1024 frames
        std::atomic<int> fillPolicy{-1}, fillPriority{-1}, fillNice{100};
        stream.SetOnFillBuffer([&](NXWaveOutStream*, std::int16_t* buffer, int frames) {
            std::fill_n(buffer, 2 * frames, std::int16_t{1000});
            int policy = 0;
            sched_param param{};
            pthread_getschedparam(pthread_self(), &policy, &param);
            fillPolicy.store(policy);
            fillPriority.store(param.sched_priority);
            fillNice.store(getpriority(PRIO_PROCESS, 0));  // this thread's
        });
        stream.Start();  // here: its thread starts in this thread's policy
        CallbackDevice& device = *backend->last;

        bool realtime = true;
        long locks = 0, faults = 0, late = 0;
        std::size_t allocations = 0;
        // Then, while the window holds the audio lock (adding a contraption, opening an
        // editor), the callback goes on playing what the ring holds.
        std::atomic<bool> ready{false}, locked{false}, playedWhileLocked{false};
        NXThreadScheduling hostThread;
        auto waitUntil = [](const std::atomic<bool>& flag) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!flag.load() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            return flag.load();
        };
        std::thread host([&] {
            sched_param param{};
            param.sched_priority = c.priority;
            realtime = pthread_setschedparam(pthread_self(), c.policy, &param) == 0;
            hostThread.NoteCallingThread();
            std::vector<std::int16_t> out(2 * 256, 1);
            // The first period on a fresh thread meets pages no thread has used
            // yet, the callback's own code among them (a first fault from the page
            // cache), as a device's first callback does once when it starts: pages
            // are counted from the second period on, allocations and locks from the first.
            bool first = true;
            auto period = [&] {
                const long before = MinorFaults();
                audit = Audit{};
                audit.on = true;
                {
                    AllocationCounter counter;
                    device.Period(out.data(), 256);
                    allocations += counter.Allocations() + counter.Frees();
                }
                audit.on = false;
                if (!first) faults += MinorFaults() - before;
                first = false;
                locks += audit.foreignLocks;
            };
            for (int p = 0; realtime && p < 128; ++p) {  // 32 buffers
                // The ring full again before each period, so the device never runs dry.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (device.Queued() < 4 && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (device.Queued() < 4) ++late;
                period();
            }
            ready.store(true);
            if (!realtime || !waitUntil(locked)) return;
            for (int p = 0; p < 8; ++p)  // two of the four buffers the ring holds
                period();
            playedWhileLocked.store(true);
        });
        waitUntil(ready);
        stream.Lock();
        locked.store(true);
        const bool played = realtime && waitUntil(playedWhileLocked);
        stream.Unlock();
        host.join();
        stream.Stop();
        if (!realtime) {
            std::printf("[ SKIPPED  ] %s: no realtime priority for this process\n", c.name);
            continue;
        }
        EXPECT_TRUE(played) << "the callback waited for the audio lock";
        EXPECT_EQ(late, 0) << "the stream did not refill the ring";
        EXPECT_EQ(stream.StarvedCount(), 0u);
        EXPECT_EQ(locks, 0) << "the callback took a lock the stream's thread can hold";
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(faults, 0) << "the callback touched memory for the first time";
        EXPECT_EQ(fillPolicy.load(), c.streamPolicy);
        EXPECT_EQ(fillPriority.load(), c.streamPriority);
        EXPECT_LE(fillNice.load(), getpriority(PRIO_PROCESS, 0)) << "the fills got a smaller share than the host's";
        // What the stream placed itself below, for the threads that keep time with it.
        EXPECT_TRUE(stream.DeviceThread().Same(hostThread));
    }
}
