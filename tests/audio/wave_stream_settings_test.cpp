// Buffer settings, device choice and the device list of both streams.
#include <gtest/gtest.h>

#include "audio/waveinstream.h"
#include "audio/waveoutstream.h"
#include "tests/audio/stream_test_devices.h"

using namespace streamtest;

namespace {

// The test backend comes first and the Null backend last, so the device list has the test
// backend's two devices followed by the Null device.
std::vector<std::shared_ptr<NXAudioBackend>> TestAndNull(std::shared_ptr<TestBackend> backend) {
    return {std::move(backend), NXNullAudioBackend()};
}

// Each case builds a fresh stream with only the Null backend, so settings never carry over between
// cases. The count is clamped to 1..16 (0 gives 1, 20 gives 16). The size is clamped to 128..1<<20
// and rounded down (2050 gives 2048, 100 gives 128). Frames is always a quarter of the size: 16384
// gives 4096.
template <class Stream>
void CheckSetBuffersClamps() {
    struct Case {
        int count, size, wantCount, wantSize;
    };
    const Case cases[] = {
        {0, 100, 1, 128},           {20, 16385, 16, 16384},   {-3, -4096, 1, 128},   {4, 16384, 4, 16384},
        {2, 2050, 2, 2048},         {8, 131, 8, 128},         {1, 129, 1, 128},      {16, 65536, 16, 65536},
        {3, 1 << 30, 3, 1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SetBuffers(" << c.count << ", " << c.size << ")");
        Stream stream(std::vector<std::shared_ptr<NXAudioBackend>>{NXNullAudioBackend()});
        stream.SetBuffers(c.count, c.size);
        EXPECT_EQ(stream.BufferCount(), c.wantCount);
        EXPECT_EQ(stream.BufferSize(), c.wantSize);
        EXPECT_EQ(stream.Frames(), c.wantSize / 4);
    }
}

}  // namespace

// Both streams start on device 0 with four buffers. Output buffers are 16384 and input buffers
// 8192, and a new output stream is not active.
TEST(WaveStreamSettings, DefaultsAsPublished) {
    NXWaveOutStream out(std::vector<std::shared_ptr<NXAudioBackend>>{NXNullAudioBackend()});
    EXPECT_EQ(out.BufferCount(), 4);
    EXPECT_EQ(out.BufferSize(), 16384);
    EXPECT_EQ(out.Device(), 0);
    EXPECT_TRUE(out.RampEnds);
    EXPECT_FALSE(out.Active());
    NXWaveInStream in(std::vector<std::shared_ptr<NXAudioBackend>>{NXNullAudioBackend()});
    EXPECT_EQ(in.BufferCount(), 4);
    EXPECT_EQ(in.BufferSize(), 8192);
    EXPECT_EQ(in.Device(), 0);
}

TEST(WaveStreamSettings, SetBuffersClampsCountAndSize) {
    CheckSetBuffersClamps<NXWaveOutStream>();
    CheckSetBuffersClamps<NXWaveInStream>();
}

// RampEnds is switched off so that only the buffer settings decide when the device reopens; each
// reopen raises the Opens count by one.
TEST(WaveStreamSettings, BufferChangeRestartsOnlyWhenSomethingChanges) {
    auto backend = std::make_shared<TestBackend>();
    NXWaveOutStream stream(TestAndNull(backend));
    stream.RampEnds = false;
    stream.SetBuffers(2, 1024);
    stream.Start();
    // Later counts are measured from this single open, so the test stops here if Start did not
    // open exactly once.
    ASSERT_EQ(backend->Opens(), 1);

    stream.SetBuffers(2, 1024);  // the values in force
    // 1027 rounds down to 1024, the size in force, so this call counts as unchanged just like the
    // identical call above it.
    stream.SetBuffers(2, 1027);  // rounds down to the same size
    stream.SetBufferCount(2);
    EXPECT_EQ(backend->Opens(), 1) << "unchanged values reopened the device";
    EXPECT_TRUE(stream.Active());

    // While active, a real change stops the stream and reopens it: the count goes from 1 to 2, and
    // the stream is active again afterwards.
    stream.SetBufferCount(3);
    EXPECT_EQ(backend->Opens(), 2);
    EXPECT_TRUE(stream.Active());
    stream.SetBufferSize(2048);
    EXPECT_EQ(backend->Opens(), 3);
    EXPECT_EQ(stream.BufferCount(), 3);
    EXPECT_EQ(stream.BufferSize(), 2048);
    EXPECT_TRUE(stream.Active());
    stream.Stop();

    stream.SetBuffers(4, 4096);  // inactive: nothing opens
    EXPECT_EQ(backend->Opens(), 3);
    EXPECT_FALSE(stream.Active());
}

TEST(WaveStreamSettings, ListsUsableDevicesWithNullLast) {
    auto backend = std::make_shared<TestBackend>();
    NXWaveOutStream out(TestAndNull(backend));
    EXPECT_EQ(out.DeviceCount(), 3);
    EXPECT_EQ(out.DeviceNames(), (std::vector<std::string>{"Test: first", "Test: second", "Null (no audio device)"}));
    NXWaveInStream in(TestAndNull(backend));
    EXPECT_EQ(in.DeviceNames(), out.DeviceNames());

    // The program's own list: whatever PortAudio offers here, the Null device closes it.
    NXWaveOutStream realOut;
    // The default stream lists whatever real devices exist here, so the test only relies on there
    // being at least one device and on the Null device coming last.
    ASSERT_GE(realOut.DeviceCount(), 1);
    EXPECT_EQ(realOut.DeviceNames().back(), "Null (no audio device)");
    // DeviceCount and the length of DeviceNames must agree, because SetDevice range-checks against
    // the count.
    EXPECT_EQ(static_cast<int>(realOut.DeviceNames().size()), realOut.DeviceCount());
    NXWaveInStream realIn;
    ASSERT_GE(realIn.DeviceCount(), 1);
    EXPECT_EQ(realIn.DeviceNames().back(), "Null (no audio device)");
}

TEST(WaveStreamSettings, DeviceSetterIgnoresOutOfRangeAndCurrent) {
    auto backend = std::make_shared<TestBackend>();
    NXWaveOutStream stream(TestAndNull(backend));
    stream.RampEnds = false;
    stream.SetBuffers(2, 1024);
    stream.Start();
    ASSERT_EQ(backend->Opens(), 1);
    EXPECT_EQ(backend->OpenedIndex(), 0);

    // -1 is below the range, 3 and 99 are at or past the three listed devices, and 0 is already
    // current. None of them reopens the device or stops the stream.
    for (int ignored : {-1, 3, 99, 0}) {
        SCOPED_TRACE(ignored);
        stream.SetDevice(ignored);
        EXPECT_EQ(stream.Device(), 0);
        EXPECT_EQ(backend->Opens(), 1);
        EXPECT_TRUE(stream.Active());
    }

    stream.SetDevice(1);  // "Test: second", the backend's device 2: restarts on it
    EXPECT_EQ(stream.Device(), 1);
    EXPECT_EQ(backend->Opens(), 2);
    // Stream device 1 is the second listed device, which the test backend reports as its index 2.
    EXPECT_EQ(backend->OpenedIndex(), 2);
    EXPECT_TRUE(stream.Active());

    stream.SetDevice(2);  // the Null device: the test backend opens nothing more
    EXPECT_EQ(stream.Device(), 2);
    EXPECT_EQ(backend->Opens(), 2);
    // Switching to the Null device still counts as a restart that keeps the stream active, even
    // though the test backend records no open.
    EXPECT_TRUE(stream.Active());
    stream.Stop();

    stream.SetDevice(0);  // inactive: remembered, nothing opens
    EXPECT_EQ(stream.Device(), 0);
    EXPECT_EQ(backend->Opens(), 2);
    EXPECT_FALSE(stream.Active());
}

TEST(WaveStreamSettings, InputDeviceSetterAndRestart) {
    auto backend = std::make_shared<TestBackend>();
    NXWaveInStream stream(TestAndNull(backend));
    stream.SetBuffers(2, 1024);
    stream.Start();
    ASSERT_EQ(backend->Opens(), 1);
    // These values are ignored as on the output stream; 3 equals the device count and so is out of
    // range.
    for (int ignored : {-1, 3, 0}) {
        stream.SetDevice(ignored);
        EXPECT_EQ(backend->Opens(), 1) << ignored;
    }
    stream.SetDevice(1);
    EXPECT_EQ(backend->Opens(), 2);
    EXPECT_EQ(backend->OpenedIndex(), 2);
    // Changing only the buffer count on an active input stream reopens the device as well, here on
    // the device chosen just before.
    stream.SetBuffers(3, 1024);
    EXPECT_EQ(backend->Opens(), 3);
    EXPECT_TRUE(stream.Active());
    stream.Stop();
    EXPECT_FALSE(stream.Active());
}
