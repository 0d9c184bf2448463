// What the output stream plays: priming, ramps at the ends, silence without a handler,
// underruns, CPU load, pacing, and device failures at Start.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "audio/waveoutstream.h"
#include "tests/audio/stream_test_devices.h"

using namespace streamtest;

namespace {

constexpr int16_t kLevel = 16000;

std::vector<std::shared_ptr<NXAudioBackend>> Only(std::shared_ptr<NXAudioBackend> backend) { return {std::move(backend)}; }

void FillConstant(NXWaveOutStream*, int16_t* buffer, int frames) { std::fill_n(buffer, frames * 2, kLevel); }

// Left channel of frame f of a played log.
int16_t Left(const std::vector<int16_t>& played, size_t frame) { return played[frame * 2]; }

}  // namespace

TEST(WaveOutPlayback, StartAndStopAreIdempotent) {
    auto backend = std::make_shared<TestBackend>();
    NXWaveOutStream stream(Only(backend));
    stream.SetBuffers(2, 1024);
    stream.RampEnds = false;
    stream.Stop();  // inactive: nothing happens
    EXPECT_FALSE(stream.Active());
    stream.Start();
    stream.Start();
    stream.SetActive(true);
    EXPECT_TRUE(stream.Active());
    EXPECT_EQ(backend->Opens(), 1);
    stream.SetActive(false);
    EXPECT_FALSE(stream.Active());
    stream.Stop();
    EXPECT_FALSE(stream.Active());
    stream.Start();  // and again after a stop
    EXPECT_TRUE(stream.Active());
    EXPECT_EQ(backend->Opens(), 2);
}

// RampEnds fades the first buffer in from silence and the last one out, except when the
// caller stops while holding the lock: then the stream ends at once, and the caller still
// holds the lock afterwards.
TEST(WaveOutPlayback, RampsAtTheEnds) {
    struct Case {
        bool rampEnds, stopHoldingLock, fadesIn, fadesOut;
    };
    const Case cases[] = {
        {true, false, true, true},
        {false, false, false, false},
        {true, true, true, false},
    };
    const int frames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "RampEnds " << c.rampEnds << ", lock held " << c.stopHoldingLock);
        auto backend = std::make_shared<TestBackend>();
        NXWaveOutStream stream(Only(backend));
        stream.SetBuffers(3, frames * 4);
        stream.RampEnds = c.rampEnds;
        stream.SetOnFillBuffer(FillConstant);
        stream.Start();
        const std::shared_ptr<DeviceLog> device = backend->LastLog();
        ASSERT_TRUE(WaitFor([&] { return device->Finished() >= 5; }, 5s));
        if (c.stopHoldingLock) {
            RunBounded("Stop under the lock", 5s, [&] {
                stream.Lock();
                stream.Stop();
                std::atomic<bool> otherGotLock{false};
                std::thread other([&] {
                    stream.Lock();
                    otherGotLock = true;
                    stream.Unlock();
                });
                std::this_thread::sleep_for(50ms);
                EXPECT_FALSE(otherGotLock) << "Stop gave the caller's lock away for good";
                stream.Unlock();
                other.join();
                EXPECT_TRUE(otherGotLock);
            });
        } else {
            stream.Stop();
        }
        EXPECT_FALSE(stream.Active());
        const std::vector<int16_t> played = device->Played();
        ASSERT_GE(played.size(), static_cast<size_t>(frames * 2 * 4));

        // Start: frame f of the first buffer has the gain f / frames.
        if (c.fadesIn) {
            EXPECT_EQ(Left(played, 0), 0);
            EXPECT_NEAR(Left(played, frames / 2), kLevel / 2, 1);
            EXPECT_NEAR(Left(played, frames - 1), kLevel * (frames - 1) / frames, 1);
            EXPECT_EQ(played[1], 0) << "right channel";
        } else {
            EXPECT_EQ(Left(played, 0), kLevel);
        }
        EXPECT_EQ(Left(played, frames), kLevel) << "second buffer at full level";

        // End: the last buffer that is not silent.
        size_t last = played.size() / 2;
        while (last > 0 && Left(played, last - 1) == 0)
            --last;
        ASSERT_GE(last, static_cast<size_t>(frames));
        ASSERT_EQ(last % frames, 0u) << "a buffer ended inside";
        const size_t first = last - frames;
        EXPECT_EQ(Left(played, first), kLevel);
        if (c.fadesOut)
            EXPECT_LE(Left(played, last - 1), kLevel / frames + 1);
        else
            EXPECT_EQ(Left(played, last - 1), kLevel);
    }
}

TEST(WaveOutPlayback, WithoutHandlerPlaysSilenceUntilOneIsSet) {
    auto backend = std::make_shared<TestBackend>();
    NXWaveOutStream stream(Only(backend));
    const int frames = 256;
    stream.SetBuffers(4, frames * 4);
    stream.Start();
    const std::shared_ptr<DeviceLog> device = backend->LastLog();
    ASSERT_TRUE(WaitFor([&] { return device->Finished() >= 6; }, 5s));
    std::vector<int16_t> played = device->Played();
    ASSERT_GE(played.size(), static_cast<size_t>(frames * 2 * 6));
    EXPECT_EQ(std::count(played.begin(), played.end(), 0), static_cast<long>(played.size()))
        << "the primed buffers and the refilled ones are silent";

    stream.SetOnFillBuffer(FillConstant);  // while running, under the lock
    const int before = device->Finished();
    ASSERT_TRUE(WaitFor([&] { return device->Finished() >= before + 6; }, 5s));
    played = device->Played();
    EXPECT_EQ(played.back(), kLevel);
    stream.Stop();
}

TEST(WaveOutPlayback, StallLongerThanABufferSetsUnderrunOnce) {
    NXWaveOutStream stream(Only(NXNullAudioBackend()));
    const int frames = 1024;  // 23.2 ms
    stream.SetBuffers(3, frames * 4);
    std::atomic<int> fills{0};
    const int stallAt = 8 + 3;  // the eighth fill on the stream's thread, after priming
    stream.SetOnFillBuffer([&](NXWaveOutStream*, int16_t*, int) {
        if (++fills == stallAt)
            std::this_thread::sleep_for(PlayTime(frames, 5));
    });
    stream.Start();
    ASSERT_TRUE(WaitFor([&] { return fills >= stallAt - 1; }, 5s));
    EXPECT_FALSE(stream.TakeUnderrun()) << "underrun before the stall";
    ASSERT_TRUE(WaitFor([&] { return fills >= stallAt + 3; }, 5s));
    EXPECT_TRUE(stream.TakeUnderrun());
    EXPECT_FALSE(stream.TakeUnderrun());
    stream.Stop();
}

// CpuLoad is the mean fill time of the last five buffers over one buffer's playing time,
// measured finely enough that a light patch's few microseconds register.
TEST(WaveOutPlayback, CpuLoadIsMeanFillTimeOverBufferTime) {
    const int frames = 2048;  // 46.4 ms
    struct Case {
        double share;  // of a buffer's playing time spent in the fill
        bool spin;     // busy for it: a sleep would overshoot a short time many times over
    };
    const Case cases[] = {{0.0, false}, {0.25, false}, {0.5, false}, {0.001, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fill takes " << c.share << " of a buffer");
        NXWaveOutStream stream(Only(NXNullAudioBackend()));
        stream.SetBuffers(4, frames * 4);
        EXPECT_EQ(stream.CpuLoad(), 0.0);
        const auto fillTime = std::chrono::duration_cast<std::chrono::nanoseconds>(PlayTime(frames) * c.share);
        std::atomic<int> fills{0};
        // The longest fill as it ran: on a busy machine a sleep overshoots, and
        // the load can only follow what the fills took.
        std::atomic<std::int64_t> longest{0};
        stream.SetOnFillBuffer([&](NXWaveOutStream*, int16_t*, int) {
            const auto start = std::chrono::steady_clock::now();
            if (c.spin) {
                const auto end = std::chrono::steady_clock::now() + fillTime;
                while (std::chrono::steady_clock::now() < end) {
                }
            } else {
                std::this_thread::sleep_for(fillTime);
            }
            const std::int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            if (took > longest.load()) longest.store(took);
            ++fills;
        });
        stream.Start();
        ASSERT_TRUE(WaitFor([&] { return fills >= 4 + 6; }, 5s));
        // A fill lasts at least as long as asked; scheduling delays only add to it,
        // and the mean is no more than the longest fill (and the stream's own
        // bookkeeping around it).
        // The load read first: a fill ending after it can only lengthen the longest.
        const double load = stream.CpuLoad();
        const double longestShare = std::chrono::duration<double>(std::chrono::nanoseconds(longest.load())) / PlayTime(frames);
        EXPECT_GE(load, c.share);
        EXPECT_LE(load, longestShare + 0.01);
        stream.Stop();
    }
}

// A device running in periods longer than a buffer (a JACK server cycling 1024 frames
// under 256-frame buffers) finishes several buffers at once without running dry: each
// is refilled in turn, none plays twice, and no underrun is reported.
TEST(WaveOutPlayback, BuffersFinishedTogetherAreAllRefilledInOrder) {
    auto backend = std::make_shared<TestBackend>();
    backend->Paced = false;  // stepped by hand, two buffers a period
    NXWaveOutStream stream(Only(backend));
    stream.RampEnds = false;
    const int frames = 256, count = 4, periods = 12;
    stream.SetBuffers(count, frames * 4);
    int fills = 0;  // the stream's threads, one at a time
    stream.SetOnFillBuffer([&](NXWaveOutStream*, int16_t* buffer, int n) {
        std::fill_n(buffer, n * 2, static_cast<int16_t>(++fills));
    });
    stream.Start();
    TestDevice* device = backend->Last();
    ASSERT_TRUE(device);
    const std::shared_ptr<DeviceLog> log = backend->LastLog();
    for (int period = 0; period < periods; ++period) {
        device->Step(2);
        ASSERT_TRUE(WaitFor([&] { return device->Queued() == count; }, 5s)) << "period " << period;
    }
    const std::vector<int16_t> played = log->Played();
    ASSERT_EQ(played.size(), static_cast<size_t>(2 * periods * frames * 2));
    for (int b = 0; b < 2 * periods; ++b)
        EXPECT_EQ(Left(played, static_cast<size_t>(b * frames)), b + 1) << "buffer " << b << " played";
    EXPECT_FALSE(stream.TakeUnderrun());
    stream.Stop();
    // A device that runs dry is an underrun, reported once: the stall test above.
}

TEST(WaveOutPlayback, NullDevicePlaysInRealTime) {
    NXWaveOutStream stream(Only(NXNullAudioBackend()));
    ASSERT_EQ(stream.DeviceNames(), std::vector<std::string>{"Null (no audio device)"});
    // Buffers long enough (46 ms, 140 ms of slack) that a busy test machine
    // running sanitizers does not starve the audio thread into an underrun.
    const int frames = 2048;
    stream.SetBuffers(4, frames * 4);
    std::atomic<int> fills{0};
    stream.SetOnFillBuffer([&](NXWaveOutStream*, int16_t*, int) { ++fills; });
    stream.Start();
    ASSERT_TRUE(WaitFor([&] { return fills >= 6; }, 5s));
    const int firstFills = fills;
    const auto first = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1200ms);
    const int lastFills = fills;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    stream.Stop();
    const double rate = (lastFills - firstFills) * frames / seconds;
    EXPECT_NEAR(rate, 44100.0, 44100.0 * 0.1) << "frames per second";
    EXPECT_FALSE(stream.TakeUnderrun());
}

TEST(WaveOutPlayback, DeviceFailureAtStartRaisesAndLeavesInactive) {
    struct Case {
        int openError, startError;
    };
    for (const Case c : {Case{-9996, 0}, Case{0, -9985}}) {
        SCOPED_TRACE(testing::Message() << "open " << c.openError << ", start " << c.startError);
        auto backend = std::make_shared<TestBackend>();
        backend->OpenError = c.openError;
        backend->StartError = c.startError;
        NXWaveOutStream stream(Only(backend));
        stream.SetBuffers(2, 1024);
        const int code = c.openError != 0 ? c.openError : c.startError;
        try {
            stream.Start();
            ADD_FAILURE() << "Start did not raise";
        } catch (const EWaveOutError& e) {
            EXPECT_EQ(e.ErrorCode(), code);
            EXPECT_EQ(std::string(e.what()), "Test error " + std::to_string(code));
        }
        EXPECT_FALSE(stream.Active());
        stream.Stop();

        backend->OpenError = 0;
        backend->StartError = 0;
        stream.Start();  // the device is back
        EXPECT_TRUE(stream.Active());
        stream.Stop();
    }
}

TEST(WaveOutPlayback, WithoutAnyDeviceStartPrimesAndStandsBy) {
    NXWaveOutStream stream(std::vector<std::shared_ptr<NXAudioBackend>>{});
    EXPECT_EQ(stream.DeviceCount(), 0);
    stream.SetBuffers(3, 1024);
    int fills = 0;
    stream.SetOnFillBuffer([&](NXWaveOutStream*, int16_t*, int) { ++fills; });
    stream.Start();
    EXPECT_EQ(fills, 3);
    EXPECT_TRUE(stream.Active());
    stream.Stop();
    EXPECT_FALSE(stream.Active());
}
