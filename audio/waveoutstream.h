// NXWaveOutStream: keeps an audio output device playing 16-bit stereo at 44100 frames per
// second from a ring of buffers that its own thread refills through OnFillBuffer. Its lock
// is the program's audio lock.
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

// A device failure: ErrorCode is the device layer's code (a PortAudio PaError), the message
// its text for that code.
class EWaveOutError : public std::runtime_error {
public:
    EWaveOutError(int errorCode, const std::string& message) : std::runtime_error(message), errorCode_(errorCode) {}
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

// The sample memory of a ring of buffers. Addresses stay fixed from Allocate until the
// next Reset, because the device reads a buffer while it is queued.
class NXWaveOutBufferQueue {
public:
    void Reset(int count, int size);  // frees every buffer; size in bytes
    void Allocate();                  // zeroed memory for every buffer, when there is none
    int16_t* Data(int i) { return memory_.empty() ? nullptr : memory_.data() + static_cast<size_t>(i) * samples_; }
    void FadeIn(int i);
    void FadeOut(int i);
    void Clear(int i);

private:
    int count_ = 0;
    size_t samples_ = 0;  // per buffer, both channels
    std::vector<int16_t> memory_;
};

class NXWaveOutStream {
public:
    // Called on the stream's thread inside the lock (and on the caller of Start while it
    // primes the ring) to fill frames stereo frames, 2 × frames samples, left first. It
    // must not allocate, block or throw.
    using FillBufferEvent = std::function<void(NXWaveOutStream* sender, int16_t* stereoBuffer, int frames)>;

    NXWaveOutStream();
    // Lists the devices of these backends instead of the PortAudio and Null devices.
    explicit NXWaveOutStream(std::vector<std::shared_ptr<NXAudioBackend>> backends);
    ~NXWaveOutStream();
    NXWaveOutStream(const NXWaveOutStream&) = delete;
    NXWaveOutStream& operator=(const NXWaveOutStream&) = delete;

    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int count) { SetBuffers(count, bufferSize_); }
    int BufferSize() const { return bufferSize_; }  // bytes
    void SetBufferSize(int size) { SetBuffers(bufferCount_, size); }
    int Frames() const { return bufferSize_ / NXBytesPerFrame; }
    int Device() const { return device_; }
    // Ignores an index outside the list or equal to the current one; restarts an active
    // stream on the new device.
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

    // Fade the first buffer in at Start and the last one out at Stop.
    bool RampEnds = true;

    const FillBufferEvent& OnFillBuffer() const { return onFillBuffer_; }
    // Takes the lock, so the handler can be changed while the stream runs.
    void SetOnFillBuffer(FillBufferEvent handler);

    // A further count of conversion time (nanoseconds, only growing) to take into
    // the CPU load: the input stream's. Set while the stream is stopped.
    void SetOtherConversionTime(const std::atomic<std::int64_t>* time) { otherConversion_ = time; }

    bool Active() const { return active_.load(std::memory_order_acquire); }
    void SetActive(bool active);
    // Mean fill time of the last five buffers as a fraction of one buffer's playing time.
    double CpuLoad() const;
    // Set when the device stopped running under the stream (its server went away); the
    // stream then plays nothing more until it is stopped.
    bool DeviceLost() const { return deviceLost_.load(std::memory_order_acquire); }
    // Times the device ran dry since the stream started: the underruns that are the
    // stream's own (its fills, and a device's conversion, too late), not its server's.
    std::uint64_t StarvedCount() const { return starved_.load(std::memory_order_relaxed); }
    // Xruns the device's sound server reported to all its clients since the stream
    // started (a JACK server's, whichever client was late): counted, not underruns.
    std::uint64_t ServerXrunCount() const { return serverXruns_.load(std::memory_order_relaxed); }

    // The scheduling of the thread the last device played on, once the stream's thread
    // has placed itself below it; threads that must keep time with the sound (the MIDI
    // clock's sender) place themselves there too.
    const NXThreadScheduling& DeviceThread() const { return deviceThread_; }

    void Lock();
    void Unlock();
    bool TakeUnderrun();

    // count 1..16 buffers of size bytes, rounded down to whole frames, 128..1048576 bytes.
    void SetBuffers(int count, int size);
    void Start();
    void Stop();

private:
    void Run();
    int ReleaseHolds();
    void RestoreHolds(int depth);
    [[noreturn]] void Raise(int error) const;

    NXAudioDeviceList devices_;
    int bufferCount_ = 0;
    int bufferSize_ = 1;
    int device_ = 0;
    int waitTimeout_ = 1;  // ms
    FillBufferEvent onFillBuffer_;

    std::recursive_mutex lock_;
    // Which thread holds the lock through Lock, and how often; Stop uses it to let the
    // audio thread finish while its caller holds the lock.
    std::atomic<std::thread::id> holder_{};
    int holdDepth_ = 0;

    std::atomic<bool> active_{false};
    std::atomic<bool> stopWithRamp_{false};  // set under the lock, read by the waiting thread too
    bool underrun_ = false;      // under the lock
    std::atomic<bool> deviceLost_{false};
    int refillIndex_ = 0;
    int queuedCount_ = 0;  // buffers on the device not yet seen finished (audio thread)
    std::atomic<int64_t> durations_[5] = {};  // fill times, ns
    int durationIndex_ = 0;

    NXWaveOutBufferQueue queue_;
    std::unique_ptr<NXAudioDevice> openDevice_;
    std::atomic<int> conversionDelay_{0};
    std::atomic<std::uint64_t> starved_{0};
    std::atomic<std::uint64_t> serverXruns_{0};
    NXThreadScheduling deviceThread_;
    const std::atomic<std::int64_t>* otherConversion_ = nullptr;
    std::thread thread_;
};
