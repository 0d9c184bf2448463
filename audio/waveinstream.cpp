/*
 * Runs an audio input device on its own thread and hands recorded buffers to the engine. Start
 * sizes and clears two rings of buffers, queues each device buffer, starts the device and launches
 * Run. Run waits for each filled buffer and copies it into recorded_ under the state lock. It then
 * either passes the buffer to the handler or marks it ready for AcquireBuffer, and queues it to
 * the device again. Stop clears active_, interrupts the device, joins the thread and closes the
 * device, throwing EWaveInError on a device error. SetBuffers and SetDevice stop and restart an
 * active stream around their change.
 */
#include "audio/waveinstream.h"

#include <algorithm>
#include <cstring>

NXWaveInStream::NXWaveInStream() : NXWaveInStream(NXDefaultAudioBackends()) {}

NXWaveInStream::NXWaveInStream(std::vector<std::shared_ptr<NXAudioBackend>> backends)
    : devices_(adInput, std::move(backends)),
      // Sized for the largest buffer once, so the pointer a reader holds stays valid across
      // every later SetBuffers.
      readerBuffer_(NXMaxBufferSize / sizeof(int16_t), int16_t{0}) {
    // bufferCount_ starts at 0, so this first call never matches the current size and always sizes
    // the rings.
    SetBuffers(4, 8192);
}

NXWaveInStream::~NXWaveInStream() {
    // Stop can throw from the device's Stop, and a destructor must not let that escape.
    try {
        Stop();
    } catch (const EWaveInError&) {
        // Closing a device that failed under us: nothing left to tell anyone.
    }
}

void NXWaveInStream::SetBuffers(int count, int size) {
    count = std::clamp(count, 1, NXMaxStreamBuffers);
    // The size is rounded down to whole frames, then clamped; with 4-byte frames, 8190 becomes
    // 8188.
    size = std::clamp(size / NXBytesPerFrame * NXBytesPerFrame, NXMinBufferSize, NXMaxBufferSize);
    if (count == BufferCount() && size == BufferSize())
        return;
    // An active stream is stopped while the rings are resized, then started again.
    const bool wasActive = Active();
    if (wasActive)
        Stop();
    {
        std::lock_guard lock(stateLock_);
        deviceQueue_.Reset(count, size);
        recorded_.Reset(count, size);
        bufferCount_.store(count, std::memory_order_relaxed);
        bufferSize_.store(size, std::memory_order_relaxed);
    }
    // The thread's wait timeout follows the new number of frames.
    waitTimeout_ = NXWaitTimeout(Frames());
    if (wasActive)
        Start();
}

bool NXWaveInStream::RefreshDevices() {
    if (Active())
        return false;
    Stop();  // lets go of a device still held
    // Relist keeps the chosen device by its name.
    device_ = devices_.Relist(device_);
    return true;
}

void NXWaveInStream::SetDevice(int device) {
    // An index out of range, or the current device, changes nothing.
    if (device < 0 || device >= DeviceCount() || device == device_)
        return;
    device_ = device;
    if (Active()) {
        Stop();
        Start();
    }
}

void NXWaveInStream::SetOnProcessBuffer(ProcessBufferEvent handler) {
    // Taken under the state lock because Run calls the handler inside it. A handler set while
    // running is used only if one was set at Start.
    std::lock_guard lock(stateLock_);
    onProcessBuffer_ = std::move(handler);
}

void NXWaveInStream::SetActive(bool active) {
    if (active == Active())
        return;
    if (active)
        Start();
    else
        Stop();
}

// Takes the locks in the same order as every other path, state then buffer. It records the holder
// and depth so Stop can lend them to the thread.
void NXWaveInStream::Lock() {
    stateLock_.lock();
    bufferLock_.lock();
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        ++holdDepth_;
    } else {
        holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        holdDepth_ = 1;
    }
}

void NXWaveInStream::Unlock() {
    // A call from a thread that is not the holder, or with nothing held, does nothing.
    if (holder_.load(std::memory_order_relaxed) != std::this_thread::get_id() || holdDepth_ == 0)
        return;
    if (--holdDepth_ == 0)
        holder_.store(std::thread::id(), std::memory_order_relaxed);
    bufferLock_.unlock();
    stateLock_.unlock();
}

int16_t* NXWaveInStream::AcquireBuffer(int& frames) {
    std::lock_guard state(stateLock_);
    std::lock_guard buffer(bufferLock_);
    holding_ = false;
    frames = Frames();
    // Gives null before Start has set started_, after Stop, and in standby with no device.
    if (!Active() || !started_)
        return nullptr;
    const int count = BufferCount();
    if (ready_) {
        ready_ = false;
        // For example, with 4 buffers and threadIndex_ at 2, the reader takes buffer 1, the last
        // one written. With nothing new recorded, it steps to the next buffer, which may hold
        // older data.
        readerIndex_ = (threadIndex_ + count - 1) % count;  // the newest recorded
    } else {
        readerIndex_ = (readerIndex_ + 1) % count;
    }
    // The copy means the thread's later writes to recorded_ never reach what the reader holds.
    std::memcpy(readerBuffer_.data(), recorded_.Data(readerIndex_), static_cast<size_t>(BufferSize()));
    holding_ = true;
    return readerBuffer_.data();
}

void NXWaveInStream::ReleaseBuffer() {
    std::lock_guard state(stateLock_);
    std::lock_guard buffer(bufferLock_);
    holding_ = false;
}

void NXWaveInStream::Raise(int error) const { throw EWaveInError(error, devices_.ErrorText(device_, error)); }

void NXWaveInStream::Start() {
    if (Active())
        return;
    // A thread that ended on its own, for example after a device failure, is joined before a new
    // one starts.
    if (thread_.joinable())
        thread_.join();
    openDevice_.reset();

    int error = 0;
    const int count = BufferCount();
    std::unique_ptr<NXAudioDevice> device = devices_.Open(device_, Frames(), count, error);
    // A null device with error 0 means no usable device; that leads to the standby below.
    if (!device && error != 0)
        Raise(error);
    {
        std::lock_guard lock(stateLock_);
        deviceQueue_.Allocate();
        recorded_.Allocate();
        for (int i = 0; i < count; ++i) {
            deviceQueue_.Clear(i);
            recorded_.Clear(i);  // silent until the device first fills it
        }
        threadIndex_ = 0;
        readerIndex_ = 0;
        ready_ = false;
        started_ = false;
        overrun_.store(false, std::memory_order_relaxed);
        deviceLost_.store(false, std::memory_order_relaxed);
    }
    {
        std::lock_guard lock(bufferLock_);
        holding_ = false;
    }
    if (!device) {
        // No usable device at all: the stream stands by until Stop and gives no buffers.
        active_.store(true, std::memory_order_release);
        return;
    }
    // Every device buffer is queued before the device starts.
    for (int i = 0; i < count; ++i)
        device->Queue(deviceQueue_.Data(i));
    error = device->Start();
    if (error != 0)
        Raise(error);  // the device closes with it; the stream stays inactive
    openDevice_ = std::move(device);
    conversionDelay_.store(openDevice_->ConversionDelay(), std::memory_order_relaxed);
    // Set before the thread starts, because Run returns as soon as it sees the stream inactive.
    active_.store(true, std::memory_order_release);
    bool withHandler;
    {
        std::lock_guard lock(stateLock_);
        withHandler = static_cast<bool>(onProcessBuffer_);
    }
    thread_ = std::thread([this, withHandler] { Run(withHandler); });
    std::lock_guard lock(stateLock_);
    // Set last, so AcquireBuffer gives nothing until the thread is running.
    started_ = true;
}

void NXWaveInStream::Stop() {
    // Even when inactive, a thread that ended on its own is joined and a device still held is
    // closed.
    if (!Active()) {
        if (thread_.joinable())
            thread_.join();
        openDevice_.reset();
        return;
    }
    {
        std::lock_guard lock(stateLock_);
        // Cleared under the state lock, so Run, which checks again after taking that lock, never
        // hands over a buffer after this point.
        started_ = false;
        active_.store(false, std::memory_order_release);
    }
    // A caller holding the stream through Lock would keep the thread from its last pass:
    // lend it the locks until the thread has ended, so the caller's Unlock stays balanced.
    int depth = 0;
    if (holder_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        depth = holdDepth_;
        holdDepth_ = 0;
        holder_.store(std::thread::id(), std::memory_order_relaxed);
        for (int i = 0; i < depth; ++i) {
            bufferLock_.unlock();
            stateLock_.unlock();
        }
    }
    if (openDevice_)
        openDevice_->Interrupt();
    if (thread_.joinable())
        thread_.join();
    for (int i = 0; i < depth; ++i) {
        // The lent locks are taken back at the same depth and in the same order.
        stateLock_.lock();
        bufferLock_.lock();
    }
    if (depth > 0) {
        holdDepth_ = depth;
        holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    conversionDelay_.store(0, std::memory_order_relaxed);
    if (openDevice_) {
        const int error = openDevice_->Stop();
        openDevice_.reset();
        // The error is raised only after the device is released, so the stream is left stopped.
        if (error != 0)
            Raise(error);
    }
}

void NXWaveInStream::Run(bool withHandler) {
    NXAudioDevice& device = *openDevice_;
    bool belowDevice = false;
    const int count = BufferCount();
    const int frames = Frames();
    // Waits twice the timeout and retries on each timeout while the stream is active.
    const int wait = 2 * waitTimeout_;
    std::int64_t converted = device.ConversionTime();
    for (;;) {
        NXAudioDevice::WaitResult result;
        do
            result = device.WaitBuffer(wait);
        while (result == NXAudioDevice::wrTimeout && Active());
        // A failed wait marks the device lost and ends the thread.
        if (result == NXAudioDevice::wrFailed)
            deviceLost_.store(true, std::memory_order_release);
        if (result != NXAudioDevice::wrDone || !Active())
            return;
        if (!belowDevice)
            belowDevice = device.RunBelowDeviceThread();  // known once it has recorded a buffer

        std::lock_guard lock(stateLock_);
        // Checked again inside the lock because Stop clears active_ under the same lock.
        if (!Active())
            return;
        if (device.TakeXrun())
            overrun_.store(true, std::memory_order_release);
        const std::int64_t now = device.ConversionTime();
        // Adds only the conversion time used since the last buffer.
        conversionTime_.fetch_add(now - converted, std::memory_order_relaxed);
        converted = now;
        int16_t* recorded = recorded_.Data(threadIndex_);
        std::memcpy(recorded, deviceQueue_.Data(threadIndex_), static_cast<size_t>(frames) * NXBytesPerFrame);
        if (withHandler) {
            // Checked again because SetOnProcessBuffer may have cleared the handler since Start.
            if (onProcessBuffer_)
                onProcessBuffer_(this, recorded, frames);
            // The handler may have stopped the stream.
            if (!Active())
                return;
        } else {
            ready_ = true;
        }
        // Back to the device at once: it records into it again after the others.
        device.Queue(deviceQueue_.Data(threadIndex_));
        // Moves round the ring: with 4 buffers, index 3 is followed by 0.
        threadIndex_ = (threadIndex_ + 1) % count;
    }
}
