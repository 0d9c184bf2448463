#include "audio/waveoutstream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Fill times are kept in nanoseconds: a light patch fills a short buffer in a few
// microseconds, which coarser units would round to nothing.
double BufferNanoseconds(int frames) { return frames * 1e9 / NXStreamRate; }

}  // namespace

void NXWaveOutBufferQueue::Reset(int count, int size) {
    memory_.clear();
    memory_.shrink_to_fit();
    count_ = count;
    samples_ = static_cast<size_t>(size) / sizeof(int16_t);
}

void NXWaveOutBufferQueue::Allocate() {
    if (memory_.empty())
        memory_.assign(static_cast<size_t>(count_) * samples_, int16_t{0});
}

void NXWaveOutBufferQueue::Clear(int i) { std::fill_n(Data(i), samples_, int16_t{0}); }

// Gain from 0 rising by 1/frames after each frame, both channels alike; samples truncate.
void NXWaveOutBufferQueue::FadeIn(int i) {
    int16_t* s = Data(i);
    const size_t frames = samples_ / NXStreamChannels;
    const float step = 1.0f / static_cast<float>(frames);
    float gain = 0.0f;
    for (size_t f = 0; f < frames; ++f, gain += step)
        for (int c = 0; c < NXStreamChannels; ++c, ++s)
            *s = static_cast<int16_t>(*s * gain);
}

// Gain from 1 falling by 1/frames after each frame: the last frame keeps 1/frames.
void NXWaveOutBufferQueue::FadeOut(int i) {
    int16_t* s = Data(i);
    const size_t frames = samples_ / NXStreamChannels;
    const float step = 1.0f / static_cast<float>(frames);
    float gain = 1.0f;
    for (size_t f = 0; f < frames; ++f, gain -= step)
        for (int c = 0; c < NXStreamChannels; ++c, ++s)
            *s = static_cast<int16_t>(*s * gain);
}

NXWaveOutStream::NXWaveOutStream() : NXWaveOutStream(NXDefaultAudioBackends()) {}

NXWaveOutStream::NXWaveOutStream(std::vector<std::shared_ptr<NXAudioBackend>> backends)
    : devices_(adOutput, std::move(backends)) {
    SetBuffers(4, 16384);
}

NXWaveOutStream::~NXWaveOutStream() {
    try {
        Stop();
    } catch (const EWaveOutError&) {
        // Closing a device that failed under us: nothing left to tell anyone.
    }
}

void NXWaveOutStream::SetBuffers(int count, int size) {
    count = std::clamp(count, 1, NXMaxStreamBuffers);
    size = std::clamp(size / NXBytesPerFrame * NXBytesPerFrame, NXMinBufferSize, NXMaxBufferSize);
    if (count == bufferCount_ && size == bufferSize_)
        return;
    const bool wasActive = Active();
    if (wasActive)
        Stop();
    queue_.Reset(count, size);
    bufferCount_ = count;
    bufferSize_ = size;
    waitTimeout_ = NXWaitTimeout(Frames());
    if (wasActive)
        Start();
}

void NXWaveOutStream::SetDevice(int device) {
    if (device < 0 || device >= DeviceCount() || device == device_)
        return;
    device_ = device;
    if (Active()) {
        Stop();
        Start();
    }
}

void NXWaveOutStream::SetOnFillBuffer(FillBufferEvent handler) {
    std::lock_guard lock(lock_);
    onFillBuffer_ = std::move(handler);
}

bool NXWaveOutStream::RefreshDevices() {
    if (Active())
        return false;
    Stop();  // lets go of a device still held
    device_ = devices_.Relist(device_);
    return true;
}

void NXWaveOutStream::SetActive(bool active) {
    if (active == Active())
        return;
    if (active)
        Start();
    else
        Stop();
}

double NXWaveOutStream::CpuLoad() const {
    double sum = 0.0;
    for (const std::atomic<int64_t>& d : durations_)
        sum += static_cast<double>(d.load(std::memory_order_relaxed));
    return sum / 5.0 / BufferNanoseconds(Frames());
}

void NXWaveOutStream::Lock() {
    lock_.lock();
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        ++holdDepth_;
    } else {
        holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        holdDepth_ = 1;
    }
}

void NXWaveOutStream::Unlock() {
    // An Unlock without a Lock of this thread would leave a lock it does not own.
    if (holder_.load(std::memory_order_relaxed) != std::this_thread::get_id() || holdDepth_ == 0)
        return;
    if (--holdDepth_ == 0)
        holder_.store(std::thread::id(), std::memory_order_relaxed);
    lock_.unlock();
}

int NXWaveOutStream::ReleaseHolds() {
    const int depth = holdDepth_;
    holdDepth_ = 0;
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    for (int i = 0; i < depth; ++i)
        lock_.unlock();
    return depth;
}

void NXWaveOutStream::RestoreHolds(int depth) {
    for (int i = 0; i < depth; ++i)
        lock_.lock();
    holdDepth_ = depth;
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool NXWaveOutStream::TakeUnderrun() {
    std::lock_guard lock(lock_);
    const bool underrun = underrun_;
    underrun_ = false;
    return underrun;
}

void NXWaveOutStream::Raise(int error) const { throw EWaveOutError(error, devices_.ErrorText(device_, error)); }

void NXWaveOutStream::Start() {
    if (Active())
        return;
    if (thread_.joinable())
        thread_.join();
    openDevice_.reset();

    int error = 0;
    std::unique_ptr<NXAudioDevice> device = devices_.Open(device_, Frames(), bufferCount_, error);
    if (!device && error != 0)
        Raise(error);

    queue_.Allocate();
    {
        // The handler expects the audio lock, here as on the audio thread.
        std::lock_guard lock(lock_);
        for (int i = 0; i < bufferCount_; ++i) {
            queue_.Clear(i);  // frames a handler leaves unwritten play as silence
            if (onFillBuffer_)
                onFillBuffer_(this, queue_.Data(i), Frames());
        }
        if (RampEnds)
            queue_.FadeIn(0);
        refillIndex_ = 0;
        stopWithRamp_.store(false, std::memory_order_relaxed);
        underrun_ = false;
        deviceLost_.store(false, std::memory_order_relaxed);
        durationIndex_ = 0;
        for (std::atomic<int64_t>& d : durations_)
            d.store(0, std::memory_order_relaxed);
    }
    if (!device) {
        // No usable device at all: nothing plays and nothing is reported, as a stream
        // that merely stands by until Stop.
        active_.store(true, std::memory_order_release);
        return;
    }
    for (int i = 0; i < bufferCount_; ++i)
        device->Queue(queue_.Data(i));
    queuedCount_ = bufferCount_;
    error = device->Start();
    if (error != 0)
        Raise(error);  // the device closes with it; the stream stays inactive
    openDevice_ = std::move(device);
    conversionDelay_.store(openDevice_->ConversionDelay(), std::memory_order_relaxed);
    starved_.store(0, std::memory_order_relaxed);
    serverXruns_.store(0, std::memory_order_relaxed);
    active_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { Run(); });
}

void NXWaveOutStream::Stop() {
    if (!Active()) {
        if (thread_.joinable())
            thread_.join();
        openDevice_.reset();
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Called from the fill handler: the thread ends after this pass; the next Start or
        // Stop on another thread collects it.
        active_.store(false, std::memory_order_release);
        return;
    }
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        // The caller holds the lock the thread needs: stop at once, without a ramp, and
        // lend the lock to the thread until it has ended. The caller's own Unlock calls
        // stay balanced.
        active_.store(false, std::memory_order_release);
        const int depth = ReleaseHolds();
        if (thread_.joinable())
            thread_.join();
        RestoreHolds(depth);
    } else {
        {
            std::lock_guard lock(lock_);
            if (RampEnds && openDevice_)
                stopWithRamp_.store(true, std::memory_order_release);  // the thread plays one faded buffer
            else
                active_.store(false, std::memory_order_release);
        }
        if (thread_.joinable())
            thread_.join();
    }
    active_.store(false, std::memory_order_release);
    conversionDelay_.store(0, std::memory_order_relaxed);
    if (openDevice_) {
        const int error = openDevice_->Stop();
        openDevice_.reset();
        if (error != 0)
            Raise(error);
    }
}

void NXWaveOutStream::Run() {
    NXAudioDevice& device = *openDevice_;
    const int frames = Frames();
    const int count = bufferCount_;
    const int wait = 2 * waitTimeout_;
    const double bufferTime = BufferNanoseconds(frames);
    const auto throttle = std::chrono::milliseconds(frames * 50 / NXStreamRate);  // 5 % of a buffer
    bool lost = false;
    // The devices' conversions to their own rates run on their threads; the time
    // they took since the last fill counts with the fill, as the work of that buffer.
    auto conversionTime = [&] {
        return device.ConversionTime() + (otherConversion_ ? otherConversion_->load(std::memory_order_relaxed) : 0);
    };
    std::int64_t converted = conversionTime();
    bool belowDevice = false;

    for (;;) {
        // A fill that took nearly a whole buffer leaves other threads no time: give them 5 %,
        // but only out of time the device does not need. With less than two buffers queued
        // the pause would make the next fill late and be heard as a gap.
        const auto lastFill = durations_[(durationIndex_ + 4) % 5].load(std::memory_order_relaxed);
        if (static_cast<double>(lastFill) / bufferTime > 0.95 && device.Queued() >= 2)
            std::this_thread::sleep_for(throttle);

        NXAudioDevice::WaitResult result;
        do {
            result = device.WaitBuffer(wait);
            // A device that never finishes a buffer must not keep a stopping stream waiting,
            // not even for the faded last buffer.
        } while (result == NXAudioDevice::wrTimeout && Active() && !stopWithRamp_.load(std::memory_order_acquire));
        if (result != NXAudioDevice::wrDone) {
            lost = result == NXAudioDevice::wrFailed;
            break;
        }
        --queuedCount_;
        // The device's thread is known once it has finished a buffer.
        if (!belowDevice) {
            belowDevice = device.RunBelowDeviceThread();
            if (belowDevice)
                deviceThread_.Take(device.DeviceThread());
        }

        std::unique_lock lock(lock_);
        if (!Active())
            break;
        // The device ran dry: the thread woke too late. Send the stale buffers that have
        // finished since back unchanged, so the device is fed again at once, and compute
        // only the newest. Several finished buffers alone are no sign of lateness: a
        // device running in periods longer than a buffer (a JACK server at 1024 frames
        // under 256-frame buffers) finishes several at a time, and each is refilled in turn.
        starved_.store(device.Starved(), std::memory_order_relaxed);
        serverXruns_.store(device.ServerXruns(), std::memory_order_relaxed);
        if (device.TakeXrun()) {
            underrun_ = true;
            int done = refillIndex_;
            int next = (done + 1) % count;
            while (next != refillIndex_ && device.WaitBuffer(0) == NXAudioDevice::wrDone) {
                device.Queue(queue_.Data(done));
                done = next;
                next = (next + 1) % count;
            }
            refillIndex_ = done;
        }

        const auto start = std::chrono::steady_clock::now();
        int16_t* buffer = queue_.Data(refillIndex_);
        queue_.Clear(refillIndex_);
        if (onFillBuffer_)
            onFillBuffer_(this, buffer, frames);
        const bool last = stopWithRamp_.load(std::memory_order_relaxed);
        if (last)
            queue_.FadeOut(refillIndex_);
        device.Queue(buffer);
        ++queuedCount_;
        refillIndex_ = (refillIndex_ + 1) % count;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const std::int64_t conversion = conversionTime() - converted;
        converted += conversion;
        durations_[durationIndex_].store(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() + conversion,
                                         std::memory_order_relaxed);
        durationIndex_ = (durationIndex_ + 1) % 5;
        if (last) {
            active_.store(false, std::memory_order_release);
            break;
        }
    }

    if (lost) {
        deviceLost_.store(true, std::memory_order_release);
        return;  // nothing queued will ever finish
    }
    // Let what is queued play out, the faded buffer last.
    while (queuedCount_ > 0 && device.WaitBuffer(wait) == NXAudioDevice::wrDone)
        --queuedCount_;
}
