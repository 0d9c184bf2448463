// How the input stream hands recorded buffers to its reader, and that stopping it or
// reading meters under the audio lock never waits for a reader that holds a buffer.
#include <gtest/gtest.h>

#include <atomic>

#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "tests/audio/stream_test_devices.h"

using namespace streamtest;

namespace {

std::vector<std::shared_ptr<NXAudioBackend>> Only(std::shared_ptr<NXAudioBackend> backend) { return {std::move(backend)}; }

// The test device fills the n-th buffer it records with n; 0 is a buffer never recorded.
int Acquired(NXWaveInStream& stream, int wantFrames) {
    int frames = -1;
    const int16_t* buffer = stream.AcquireBuffer(frames);
    EXPECT_EQ(frames, wantFrames);
    if (!buffer)
        return -1;
    for (int i = 1; i < frames * 2; ++i)
        if (buffer[i] != buffer[0])
            return -2;  // torn
    return buffer[0];
}

// Records n buffers and waits until the stream's thread has handed them back.
void Record(NXWaveInStream& stream, TestDevice& device, int n) {
    device.Step(n);
    ASSERT_TRUE(WaitFor([&] { return device.Queued() == stream.BufferCount(); }, 5s));
}

class WaveInReader : public testing::Test {
protected:
    void SetUp() override {
        backend_->Paced = false;  // the test records each buffer by hand
        stream_.SetBuffers(4, kFrames * 4);
        stream_.Start();
        device_ = backend_->Last();
        ASSERT_NE(device_, nullptr);
    }

    static constexpr int kFrames = 64;
    std::shared_ptr<TestBackend> backend_ = std::make_shared<TestBackend>();
    NXWaveInStream stream_{Only(backend_)};
    TestDevice* device_ = nullptr;
};

}  // namespace

TEST_F(WaveInReader, ReaderOncePerBufferGetsRingOrder) {
    for (int n = 1; n <= 9; ++n) {
        Record(stream_, *device_, 1);
        EXPECT_EQ(Acquired(stream_, kFrames), n) << "after buffer " << n;
        stream_.ReleaseBuffer();
    }
    EXPECT_FALSE(stream_.TakeOverrun());
}

TEST_F(WaveInReader, ReaderAheadOfDeviceMovesOnAndSilentUntilRecorded) {
    // Nothing recorded yet: the reader moves one buffer on (from 0 to 1), silent.
    EXPECT_EQ(Acquired(stream_, kFrames), 0);
    Record(stream_, *device_, 1);  // buffer 0
    EXPECT_EQ(Acquired(stream_, kFrames), 1);
    // No new buffer: the one after the current, 1, still silent; then 2 and 3.
    EXPECT_EQ(Acquired(stream_, kFrames), 0);
    EXPECT_EQ(Acquired(stream_, kFrames), 0);
    EXPECT_EQ(Acquired(stream_, kFrames), 0);
    EXPECT_EQ(Acquired(stream_, kFrames), 1) << "wrapped to buffer 0";
}

TEST_F(WaveInReader, StalledReaderJumpsToNewest) {
    Record(stream_, *device_, 1);
    EXPECT_EQ(Acquired(stream_, kFrames), 1);
    for (int stalled : {2, 3, 4}) {  // at most the whole ring: the device has no more queued
        SCOPED_TRACE(testing::Message() << "stalled for " << stalled << " buffers");
        const int newest = device_->Finished() + stalled;
        Record(stream_, *device_, stalled);
        EXPECT_EQ(Acquired(stream_, kFrames), newest);
    }
}

TEST_F(WaveInReader, StopWhileHoldingKeepsTheHeldBuffer) {
    Record(stream_, *device_, 2);
    int frames = 0;
    const int16_t* held = stream_.AcquireBuffer(frames);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held[0], 2);
    RunBounded("Stop while a buffer is held", 5s, [&] { stream_.Stop(); });
    EXPECT_FALSE(stream_.Active());
    // Still readable and unchanged until the reader lets go of it.
    EXPECT_EQ(held[0], 2);
    EXPECT_EQ(held[frames * 2 - 1], 2);
    stream_.ReleaseBuffer();
    EXPECT_EQ(stream_.AcquireBuffer(frames), nullptr);
    EXPECT_EQ(frames, kFrames);
}

TEST_F(WaveInReader, DeviceWithNowhereToRecordReportsOverrunOnce) {
    Record(stream_, *device_, 1);
    EXPECT_FALSE(stream_.TakeOverrun());
    stream_.Lock();  // the thread cannot hand buffers back meanwhile
    device_->Step(stream_.BufferCount() + 1);
    stream_.Unlock();
    ASSERT_TRUE(WaitFor([&] { return device_->Queued() == stream_.BufferCount(); }, 5s));
    EXPECT_TRUE(stream_.TakeOverrun());
    EXPECT_FALSE(stream_.TakeOverrun());
}

TEST_F(WaveInReader, StopUnderItsOwnLockLeavesTheCallerHolding) {
    Record(stream_, *device_, 1);
    RunBounded("Stop under the input stream's lock", 5s, [&] {
        stream_.Lock();
        stream_.Stop();
        std::atomic<bool> otherGotLock{false};
        std::thread other([&] {
            stream_.Lock();
            otherGotLock = true;
            stream_.Unlock();
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(otherGotLock) << "Stop gave the caller's lock away for good";
        stream_.Unlock();
        other.join();
        EXPECT_TRUE(otherGotLock);
    });
    EXPECT_FALSE(stream_.Active());
}

TEST(WaveInStream, NullDeviceRecordsSilenceInRealTime) {
    NXWaveInStream stream(Only(NXNullAudioBackend()));
    const int frames = 512;
    stream.SetBuffers(2, frames * 4);
    std::atomic<int> buffers{0};
    std::atomic<int> loud{0};
    stream.SetOnProcessBuffer([&](NXWaveInStream*, int16_t* buffer, int n) {
        EXPECT_EQ(n, frames);
        loud += static_cast<int>(std::count_if(buffer, buffer + n * 2, [](int16_t s) { return s != 0; }));
        ++buffers;
    });
    stream.Start();
    ASSERT_TRUE(WaitFor([&] { return buffers >= 2; }, 5s));
    const int firstBuffers = buffers;
    const auto first = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(600ms);
    const int lastBuffers = buffers;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    stream.Stop();
    EXPECT_NEAR((lastBuffers - firstBuffers) * frames / seconds, 44100.0, 44100.0 * 0.1) << "frames per second";
    EXPECT_EQ(loud, 0);
    int n = 0;
    EXPECT_EQ(stream.AcquireBuffer(n), nullptr) << "handler streams hand out no buffers once stopped";
}

TEST(WaveInStream, DeviceFailureAtStartRaisesAndLeavesInactive) {
    auto backend = std::make_shared<TestBackend>();
    backend->OpenError = -9998;
    NXWaveInStream stream(Only(backend));
    try {
        stream.Start();
        ADD_FAILURE() << "Start did not raise";
    } catch (const EWaveInError& e) {
        EXPECT_EQ(e.ErrorCode(), -9998);
        EXPECT_STREQ(e.what(), "Test error -9998");
    }
    EXPECT_FALSE(stream.Active());
    int frames = 0;
    EXPECT_EQ(stream.AcquireBuffer(frames), nullptr);
}

// The engine reads input inside the output stream's fill handler, 256 frames per block,
// and keeps an input buffer from one fill to the next when it spans several fills. The
// user-interface thread meanwhile takes the audio lock and then the input stream's locks
// (meters), and stops the input under the audio lock. None of that may wait for the reader.
TEST(WaveInStream, AudioLockHolderNeverWaitsForReader) {
    NXWaveOutStream out(Only(NXNullAudioBackend()));
    NXWaveInStream in(Only(NXNullAudioBackend()));
    out.SetBuffers(2, 256 * 4);  // one block per fill
    in.SetBuffers(2, 1024 * 4);  // four blocks per input buffer
    out.RampEnds = false;

    int position = in.BufferSize() / 2;  // samples; reader state, under the audio lock
    const int16_t* buffer = nullptr;
    bool holding = false;
    int acquired = 0;
    out.SetOnFillBuffer([&](NXWaveOutStream*, int16_t* samples, int frames) {
        for (int block = 0; block < frames / 256; ++block) {
            if (position >= in.BufferSize() / 2) {
                int inFrames = 0;
                buffer = in.AcquireBuffer(inFrames);
                holding = buffer != nullptr;
                acquired += holding;
                position = 0;
            }
            for (int i = 0; i < 512; ++i)
                samples[block * 512 + i] = buffer ? buffer[position + i] : 0;
            position += 512;
            if (position >= in.BufferSize() / 2) {
                in.ReleaseBuffer();
                holding = false;
            }
        }
    });

    in.Start();
    out.Start();
    RunBounded("meters and StopADCs under the audio lock", 10s, [&] {
        // Catch the reader between two fills with an input buffer in hand.
        for (;;) {
            out.Lock();
            if (holding && acquired >= 2)
                break;
            out.Unlock();
            std::this_thread::sleep_for(1ms);
        }
        in.Lock();  // meters: audio lock, then the input locks
        in.Unlock();
        in.Stop();  // StopADCs: under the audio lock
        out.Unlock();
        out.Stop();
    });
    EXPECT_FALSE(in.Active());
    EXPECT_FALSE(out.Active());
    EXPECT_GE(acquired, 2);
}
