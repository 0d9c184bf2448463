// The device layer under the wave streams: a list of usable devices per direction and
// an opened device that plays or records a ring of caller-owned buffers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The one stream format: 44100 frames per second, 2 channels, signed 16-bit, interleaved
// left then right, 4 bytes per frame.
inline constexpr int NXStreamRate = 44100;
inline constexpr int NXStreamChannels = 2;
inline constexpr int NXBytesPerFrame = 4;
// Most buffers a stream keeps in its ring (SetBuffers clamps to 1..16).
inline constexpr int NXMaxStreamBuffers = 16;
// Bytes per buffer. Above: 1 MiB, about 6 s, far beyond the largest size the settings offer
// (65536) yet low enough that a wild value from the settings store cannot exhaust memory.
inline constexpr int NXMinBufferSize = 128;
inline constexpr int NXMaxBufferSize = 1 << 20;

enum NXAudioDirection { adOutput, adInput };

struct NXAudioDeviceInfo {
    std::string Name;     // "host API: device", as the settings dialog lists it
    bool Usable = false;  // opens 44100 Hz stereo 16-bit
    int SystemIndex = 0;  // the backend's own number for the device
};

// An opened device fed (output) or drained (input) in whole buffers of Frames() frames that
// belong to the caller. The caller queues buffers in ring order; the device plays or records
// them in that order and reports each one finished. A queued buffer must not be touched until
// it has been reported finished. Queue and WaitBuffer are called from one thread (the
// stream's); the device side (Play, Record) runs on the device's own thread.
class NXAudioDevice {
public:
    enum WaitResult { wrDone, wrTimeout, wrFailed };

    NXAudioDevice(NXAudioDirection direction, int frames, int count);
    virtual ~NXAudioDevice() = default;
    NXAudioDevice(const NXAudioDevice&) = delete;
    NXAudioDevice& operator=(const NXAudioDevice&) = delete;

    // 0 on success, otherwise the backend's error code (see NXAudioBackend::ErrorText).
    virtual int Start() = 0;
    // Ends playing or recording; buffers still queued are never reported finished.
    virtual int Stop() = 0;

    // Hands one buffer to the device. Never blocks or allocates; at most Count() buffers
    // may be queued and not yet taken back through WaitBuffer.
    void Queue(int16_t* buffer);
    // Takes back one finished buffer, waiting up to timeoutMs (0 only polls). After a
    // time-out a device that can no longer run (its server went away) answers wrFailed.
    WaitResult WaitBuffer(int timeoutMs);
    // Makes the current or next WaitBuffer return at once (wrTimeout unless a buffer is
    // finished), so a stopping stream need not wait out a time-out.
    void Interrupt();
    // Whether the device ran dry (output underrun) or had nowhere to put its input
    // (overrun) since the last call; clears the report.
    bool TakeXrun() { return xrun_.exchange(false, std::memory_order_acq_rel); }

    // Buffers queued and not finished yet.
    int Queued() const {
        return static_cast<int>(queued_.load(std::memory_order_acquire) - consumed_.load(std::memory_order_acquire));
    }
    NXAudioDirection Direction() const { return direction_; }
    int Frames() const { return frames_; }
    int Count() const { return count_; }

protected:
    // Device side, on the device's thread. Play copies the next frames of the queued
    // buffers to out (null: only consumes them), silence and an underrun once the queue
    // is empty. Record copies frames from in (null: silence) into the queued buffers, an
    // overrun when none is queued. Both report every buffer they complete.
    void Play(int16_t* out, int frames);
    void Record(const int16_t* in, int frames);
    void FlagXrun() { xrun_.store(true, std::memory_order_release); }
    // Asked after a wait timed out; false ends the stream's wait with wrFailed.
    virtual bool Alive() { return true; }

private:
    int16_t* Head();
    void Finish();

    const NXAudioDirection direction_;
    const int frames_;
    const int count_;
    int16_t* slots_[NXMaxStreamBuffers] = {};
    std::atomic<uint64_t> queued_{0};    // buffers ever queued (stream thread writes)
    std::atomic<uint64_t> consumed_{0};  // buffers ever finished (device thread writes)
    int headOffset_ = 0;                 // frames done in the head buffer (device thread only)
    std::atomic<bool> xrun_{false};
    std::mutex finishedMutex_;
    std::condition_variable finishedSignal_;
    int finished_ = 0;  // finished buffers not yet taken back
    bool interrupted_ = false;
};

// One family of devices (PortAudio, or the Null device).
class NXAudioBackend {
public:
    virtual ~NXAudioBackend() = default;
    virtual std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection direction) = 0;
    // Opens a device for the fixed format with a ring of count buffers of frames frames;
    // null and an error code on failure.
    virtual std::unique_ptr<NXAudioDevice> OpenDevice(int systemIndex, NXAudioDirection direction,
                                                      int frames, int count, int& error) = 0;
    virtual std::string ErrorText(int error) const = 0;
};

// "Null (no audio device)": takes or gives silent buffers in real time, paced by the
// steady clock from the moment it starts, so nothing drifts however long it runs.
std::shared_ptr<NXAudioBackend> NXNullAudioBackend();
// PortAudio over its ALSA and JACK host APIs, initialised on first use for the rest of the
// process.
std::shared_ptr<NXAudioBackend> NXPortAudioBackend();
// What a stream lists by default: the PortAudio devices, then the Null device.
std::vector<std::shared_ptr<NXAudioBackend>> NXDefaultAudioBackends();

inline constexpr const char* NXNullDeviceName = "Null (no audio device)";

// The usable devices of one direction, listed once; index i is a stream's Device.
class NXAudioDeviceList {
public:
    NXAudioDeviceList(NXAudioDirection direction, std::vector<std::shared_ptr<NXAudioBackend>> backends);

    int Count() const { return static_cast<int>(names_.size()); }
    const std::vector<std::string>& Names() const { return names_; }
    std::unique_ptr<NXAudioDevice> Open(int index, int frames, int count, int& error) const;
    std::string ErrorText(int index, int error) const;

private:
    struct Entry {
        int backend;
        int systemIndex;
    };
    NXAudioDirection direction_;
    std::vector<std::shared_ptr<NXAudioBackend>> backends_;
    std::vector<std::string> names_;
    std::vector<Entry> entries_;
};

// The wait time-out of a stream in milliseconds: one buffer's playing time plus 1 ms,
// trunc(frames × 1000 / 44100 + 1); 93 for 4096 frames. Waits last twice as long.
inline int NXWaitTimeout(int frames) { return static_cast<int>(frames * 1000.0 / NXStreamRate + 1.0); }

// Asks for SCHED_FIFO for the calling thread; quietly keeps the normal policy when the
// system refuses (no rtprio limit, no CAP_SYS_NICE).
void NXRaiseThreadPriority();
