// NXWaveInStream: keeps an audio input device recording 16-bit stereo at 44100 frames per
// second into a ring of buffers served by its own thread. The engine's fill handler takes
// the newest recorded buffer with AcquireBuffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiodevice.h"
#include "audio/waveoutstream.h"

// A device failure: ErrorCode is the device layer's code (a PortAudio PaError), the message
// its text for that code.
class EWaveInError : public std::runtime_error {
public:
    EWaveInError(int errorCode, const std::string& message) : std::runtime_error(message), errorCode_(errorCode) {}
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

using NXWaveInBufferQueue = NXWaveOutBufferQueue;

// Locks. The state lock orders the thread's hand-over of each recorded buffer against the
// reader's choice; the buffer lock guards the reader's buffer. Neither is ever kept between
// calls: AcquireBuffer hands out a copy of the chosen buffer that stays valid and unchanged
// until the next AcquireBuffer or ReleaseBuffer, whatever the device or Stop do meanwhile.
// So a caller that holds the audio lock (stopping the input, reading meters) never waits
// for a reader, which runs inside that same lock. Order: audio lock, state lock, buffer lock.
class NXWaveInStream {
public:
    // Called on the input thread, inside the state lock, with each recorded buffer; it must
    // not take the audio lock. Whether a handler is set is decided when the stream starts.
    using ProcessBufferEvent = std::function<void(NXWaveInStream* sender, int16_t* stereoBuffer, int frames)>;

    NXWaveInStream();
    // Lists the devices of these backends instead of the PortAudio and Null devices.
    explicit NXWaveInStream(std::vector<std::shared_ptr<NXAudioBackend>> backends);
    ~NXWaveInStream();
    NXWaveInStream(const NXWaveInStream&) = delete;
    NXWaveInStream& operator=(const NXWaveInStream&) = delete;

    // The engine reads these on the audio thread while the settings may change them.
    int BufferCount() const { return bufferCount_.load(std::memory_order_relaxed); }
    void SetBufferCount(int count) { SetBuffers(count, BufferSize()); }
    int BufferSize() const { return bufferSize_.load(std::memory_order_relaxed); }  // bytes
    void SetBufferSize(int size) { SetBuffers(BufferCount(), size); }
    int Frames() const { return BufferSize() / NXBytesPerFrame; }
    int Device() const { return device_; }
    void SetDevice(int device);
    int DeviceCount() const { return devices_.Count(); }
    // Lists the devices again (after NXReinitialiseAudioDevices) and keeps the chosen one
    // by its name, or takes the first when it is gone. Only while stopped: false otherwise.
    bool RefreshDevices();
    const std::vector<std::string>& DeviceNames() const { return devices_.Names(); }
    // The rate each device runs at, and the names with their rates, as the
    // settings dialog and the device list show them.
    const std::vector<int>& DeviceRates() const { return devices_.Rates(); }
    std::string DeviceDisplayName(int index) const { return devices_.DisplayName(index); }
    // 44100 Hz frames that converting to and from the open device's rate adds to
    // the latency (0 at 44100 Hz or while stopped).
    int ConversionDelay() const { return conversionDelay_.load(std::memory_order_relaxed); }
    // Processor time its devices' conversions have taken, in nanoseconds, all
    // runs together: the output stream counts it in the CPU load.
    const std::atomic<std::int64_t>& ConversionTime() const { return conversionTime_; }

    const ProcessBufferEvent& OnProcessBuffer() const { return onProcessBuffer_; }
    void SetOnProcessBuffer(ProcessBufferEvent handler);

    bool Active() const { return active_.load(std::memory_order_acquire); }
    void SetActive(bool active);
    // Set when input was lost since the last call: the device overran, or the thread came
    // too late to hand a buffer back.
    bool TakeOverrun() { return overrun_.exchange(false, std::memory_order_acq_rel); }
    bool DeviceLost() const { return deviceLost_.load(std::memory_order_acquire); }

    void Lock();
    void Unlock();

    // The newest recorded buffer when one was recorded since the last call, otherwise the
    // one after the current, as frames stereo frames; null while the stream is not running.
    // Releases the buffer held before. Called by the engine on the audio thread.
    int16_t* AcquireBuffer(int& frames);
    void ReleaseBuffer();

    // count 1..16 buffers of size bytes, rounded down to whole frames, 128..1048576 bytes.
    void SetBuffers(int count, int size);
    void Start();
    void Stop();

private:
    void Run(bool withHandler);
    [[noreturn]] void Raise(int error) const;

    NXAudioDeviceList devices_;
    std::atomic<int> bufferCount_{0};
    std::atomic<int> bufferSize_{1};
    int device_ = 0;
    int waitTimeout_ = 1;  // ms
    ProcessBufferEvent onProcessBuffer_;

    std::recursive_mutex stateLock_;
    std::recursive_mutex bufferLock_;
    std::atomic<std::thread::id> holder_{};  // the thread holding both through Lock
    int holdDepth_ = 0;

    std::atomic<bool> active_{false};
    bool started_ = false;   // under the state lock
    int threadIndex_ = 0;    // next buffer to be recorded; under the state lock
    int readerIndex_ = 0;    // the reader's current buffer; under the state lock
    bool holding_ = false;   // under the buffer lock
    bool ready_ = false;     // a buffer was recorded since the reader last chose; state lock
    std::atomic<bool> overrun_{false};
    std::atomic<bool> deviceLost_{false};

    NXWaveInBufferQueue deviceQueue_;  // what the device records into
    NXWaveInBufferQueue recorded_;     // finished buffers, written under the state lock
    std::vector<int16_t> readerBuffer_;  // the copy the reader holds; never reallocated

    std::unique_ptr<NXAudioDevice> openDevice_;
    std::atomic<int> conversionDelay_{0};
    std::atomic<std::int64_t> conversionTime_{0};
    std::thread thread_;
};
