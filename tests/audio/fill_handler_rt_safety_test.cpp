// Once running, the fill handler with a patch of every kind allocates and
// frees nothing, takes no lock but the audio lock, opens no file, and touches
// files only through SoundOut's large transfers (SoundIn's file is read by its
// streaming thread). The C library's lock and file functions are wrapped here:
// they count calls made by a thread under audit and otherwise pass straight on.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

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
    long fillsWithTransfers = 0;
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
        {
            AllocationCounter counter;
            audit.on = true;
            engine.OutStreamFillBuffer(&engine.OutStream(), buffer.data(), 1024);
            audit.on = false;
            allocations += counter.Allocations();
            frees += counter.Frees();
        }
        if (audit.transfers != transfersBefore) ++fillsWithTransfers;
    }
    engine.Unlock();

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
    EXPECT_EQ(audit.foreignLocks, 0);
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
