// The device layer under the wave streams: a list of usable devices per direction and
// an opened device that plays or records a ring of caller-owned buffers.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The streams' format: 44100 frames per second, 2 channels, signed 16-bit, interleaved
// left then right, 4 bytes per frame. A device that does not run at 44100 Hz opens at a
// rate of its own and converts on its audio thread (streamconverter.h).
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

// The rates a device may run at; 44100 whenever it offers it.
inline constexpr int NXMinDeviceRate = 22050;
inline constexpr int NXMaxDeviceRate = 192000;

struct NXAudioDeviceInfo {
    std::string Name;     // "host API: device", as the settings dialog lists it
    bool Usable = false;  // opens stereo at Rate
    int SystemIndex = 0;  // the backend's own number for the device
    int Rate = NXStreamRate;  // frames per second it opens at
};

class NXStreamConverter;

// The scheduling of one thread, its policy and realtime priority, noted on that thread and
// read on others that place themselves just below it. Lock-free: any thread may read.
class NXThreadScheduling {
public:
    // On the thread to note: two system calls that neither wait nor allocate.
    void NoteCallingThread();
    // Takes what other noted; nothing while other knows nothing.
    void Take(const NXThreadScheduling& other);
    bool Known() const { return noted_.load(std::memory_order_acquire) >= 0; }
    bool Same(const NXThreadScheduling& other) const {
        return noted_.load(std::memory_order_acquire) == other.noted_.load(std::memory_order_acquire);
    }
    // Puts the calling thread just below the noted one: one realtime priority lower, or the
    // normal policy when the noted thread has it (with a larger share of the processor where
    // the system allows). The noted thread then never waits for the caller to be preempted,
    // on whichever processor they meet. False (and nothing changed) until a thread is noted,
    // or when the system refuses.
    bool RunBelow() const;

private:
    std::atomic<std::int64_t> noted_{-1};  // policy << 32 | priority; -1 until noted
};

// An opened device fed (output) or drained (input) in whole buffers of Frames() frames that
// belong to the caller. The caller queues buffers in ring order; the device plays or records
// them in that order and reports each one finished. A queued buffer must not be touched until
// it has been reported finished. Queue and WaitBuffer are called from one thread (the
// stream's); the device side (Play, Record) runs on the device's own thread, which never
// waits for the stream's: it only stores atomics and posts a semaphore.
class NXAudioDevice {
public:
    enum WaitResult { wrDone, wrTimeout, wrFailed };

    NXAudioDevice(NXAudioDirection direction, int frames, int count);
    virtual ~NXAudioDevice();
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
    // How often the device found no buffer queued when it needed one (an output that
    // ran dry), as against xruns its host reports of itself (a sound server late).
    std::uint64_t Starved() const { return starved_.load(std::memory_order_relaxed); }
    // Xruns a sound server reported to all its clients (any client late, or the server
    // itself): not the stream's own, so they are counted here and not in TakeXrun.
    std::uint64_t ServerXruns() const { return serverXruns_.load(std::memory_order_relaxed); }

    // Puts the calling thread (the stream's) just below the thread the device plays or
    // records on (NXThreadScheduling::RunBelow). False (and nothing changed) until the
    // device has run once.
    bool RunBelowDeviceThread() { return deviceThread_.RunBelow(); }
    // The scheduling of the device's thread, noted by its first Play or Record.
    const NXThreadScheduling& DeviceThread() const { return deviceThread_; }

    // Buffers queued and not finished yet.
    int Queued() const {
        return static_cast<int>(queued_.load(std::memory_order_acquire) - consumed_.load(std::memory_order_acquire));
    }
    NXAudioDirection Direction() const { return direction_; }
    int Frames() const { return frames_; }
    int Count() const { return count_; }
    // The device's own rate, and what converting to it adds: its delay in 44100 Hz
    // frames, and the processor time it has taken so far (nanoseconds).
    int DeviceRate() const;
    int ConversionDelay() const;
    std::int64_t ConversionTime() const { return conversionTime_.load(std::memory_order_relaxed); }

protected:
    // Makes the device convert between 44100 Hz and rate; false when it cannot.
    // Called before Start, on the opening thread.
    bool ConvertTo(int rate);
    bool Converts() const { return converter_ != nullptr; }
    // Play and Record at the device's rate, as stereo floats: through the
    // converter, whose time is counted with the stream's load.
    void PlayConverted(float* out, int frames);
    void RecordConverted(const float* in, int frames);

    // Device side, on the device's thread. Play copies the next frames of the queued
    // buffers to out (null: only consumes them), silence and an underrun once the queue
    // is empty. Record copies frames from in (null: silence) into the queued buffers, an
    // overrun when none is queued. Both report every buffer they complete.
    void Play(int16_t* out, int frames);
    void Record(const int16_t* in, int frames);
    void FlagXrun() { xrun_.store(true, std::memory_order_release); }
    void CountServerXrun() { serverXruns_.fetch_add(1, std::memory_order_relaxed); }
    // Asked after a wait timed out; false ends the stream's wait with wrFailed.
    virtual bool Alive() { return true; }

private:
    int16_t* Head();
    void Finish();
    bool TakeFinished();
    void NoteDeviceThread();

    const NXAudioDirection direction_;
    const int frames_;
    const int count_;
    int16_t* slots_[NXMaxStreamBuffers] = {};
    std::atomic<uint64_t> queued_{0};    // buffers ever queued (stream thread writes)
    std::atomic<uint64_t> consumed_{0};  // buffers ever finished (device thread writes)
    int headOffset_ = 0;                 // frames done in the head buffer (device thread only)
    std::atomic<bool> xrun_{false};
    std::atomic<std::uint64_t> starved_{0};
    std::atomic<std::uint64_t> serverXruns_{0};
    std::unique_ptr<NXStreamConverter> converter_;
    std::atomic<std::int64_t> conversionTime_{0};
    std::atomic<int> finished_{0};  // finished buffers not yet taken back
    std::atomic<bool> interrupted_{false};
    // Posted for every finished buffer and every Interrupt; a waiter rechecks the
    // atomics above after each wake, so a post too many only costs a look.
    sem_t wake_;
    NXThreadScheduling deviceThread_;
};

// One family of devices (PortAudio, or the Null device).
class NXAudioBackend {
public:
    virtual ~NXAudioBackend() = default;
    virtual std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection direction) = 0;
    // Opens a device, stereo at the Rate ListDevices gave it, with a ring of count buffers
    // of frames 44100 Hz frames; null and an error code on failure.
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
// Initialises PortAudio again, so that its next listing sees the devices as they are now
// (a JACK server started after the program, a sound card plugged in). Only while none of
// its streams is open; false when refused: a stream is open, or the JACK server PortAudio
// was connected to went away, which PortAudio cannot survive being shut down after.
bool NXReinitialiseAudioDevices();
// Lets PortAudio go at the end of the program, when it is safe (no stream open, the JACK
// server still there): its JACK client leaves the server as a client should, instead of
// vanishing with the process in the middle of a cycle, which the server takes for a late
// client and every client on it hears as a dropout.
void NXShutdownAudioDevices();
// What a stream lists by default: the PortAudio devices, then the Null device.
std::vector<std::shared_ptr<NXAudioBackend>> NXDefaultAudioBackends();

inline constexpr const char* NXNullDeviceName = "Null (no audio device)";

// The usable devices of one direction, listed once; index i is a stream's Device.
class NXAudioDeviceList {
public:
    NXAudioDeviceList(NXAudioDirection direction, std::vector<std::shared_ptr<NXAudioBackend>> backends);

    int Count() const { return static_cast<int>(names_.size()); }
    const std::vector<std::string>& Names() const { return names_; }
    // The rate each device opens at.
    const std::vector<int>& Rates() const { return rates_; }
    // "name (48000 Hz)": how the device list and the settings dialog show a device.
    std::string DisplayName(int index) const;
    // Asks the backends for their devices again and returns where the device that
    // was at chosen is listed now, found by its name (0, the first, when it is gone).
    int Relist(int chosen);
    std::unique_ptr<NXAudioDevice> Open(int index, int frames, int count, int& error) const;
    std::string ErrorText(int index, int error) const;

private:
    void List();
    struct Entry {
        int backend;
        int systemIndex;
    };
    NXAudioDirection direction_;
    std::vector<std::shared_ptr<NXAudioBackend>> backends_;
    std::vector<std::string> names_;
    std::vector<int> rates_;
    std::vector<Entry> entries_;
};

// The delay a device at rate adds to a stream of this direction by its
// conversion, in 44100 Hz frames (0 at 44100 Hz); for latency shown before
// a device opens.
int NXConversionDelay(NXAudioDirection direction, int rate);

// The wait time-out of a stream in milliseconds: one buffer's playing time plus 1 ms,
// trunc(frames × 1000 / 44100 + 1); 93 for 4096 frames. Waits last twice as long.
inline int NXWaitTimeout(int frames) { return static_cast<int>(frames * 1000.0 / NXStreamRate + 1.0); }

// Asks for SCHED_FIFO for the calling thread; quietly keeps the normal policy when the
// system refuses (no rtprio limit, no CAP_SYS_NICE). For a device's own thread (the Null
// device's); a stream's thread runs below its device's (RunBelowDeviceThread).
void NXRaiseThreadPriority();
