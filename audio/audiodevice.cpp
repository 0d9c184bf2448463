#include "audio/audiodevice.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "audio/streamconverter.h"

NXAudioDevice::NXAudioDevice(NXAudioDirection direction, int frames, int count)
    : direction_(direction), frames_(frames), count_(std::clamp(count, 1, NXMaxStreamBuffers)) {
    sem_init(&wake_, 0, 0);
}

NXAudioDevice::~NXAudioDevice() { sem_destroy(&wake_); }

int NXAudioDevice::DeviceRate() const { return converter_ ? converter_->DeviceRate() : NXStreamRate; }
int NXAudioDevice::ConversionDelay() const { return converter_ ? converter_->DelayFrames() : 0; }

bool NXAudioDevice::ConvertTo(int rate) {
    converter_.reset();
    if (rate == NXStreamRate) return true;
    auto converter = std::make_unique<NXStreamConverter>(direction_, rate);
    if (!converter->Valid()) return false;
    converter_ = std::move(converter);
    return true;
}

namespace {
// Nice levels a thread placed below a device thread of the normal policy runs above it.
constexpr int NXFillNiceStep = 10;

// Lowers the calling thread's nice level by steps (a larger share of the processor),
// where the system allows it (CAP_SYS_NICE, RLIMIT_NICE); two system calls.
void TakeLargerShare(int steps) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);  // this thread's
    if (errno == 0) setpriority(PRIO_PROCESS, 0, std::max(nice - steps, -20));
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void NXAudioDevice::PlayConverted(float* out, int frames) {
    const std::int64_t start = Now();
    converter_->Output(out, frames, [this](int16_t* chunk, int n) { Play(chunk, n); });
    conversionTime_.fetch_add(Now() - start, std::memory_order_relaxed);
}

void NXAudioDevice::RecordConverted(const float* in, int frames) {
    const std::int64_t start = Now();
    converter_->Input(in, frames, [this](const int16_t* chunk, int n) { Record(chunk, n); });
    conversionTime_.fetch_add(Now() - start, std::memory_order_relaxed);
}

int NXConversionDelay(NXAudioDirection direction, int rate) {
    if (rate == NXStreamRate || rate < NXMinDeviceRate || rate > NXMaxDeviceRate) return 0;
    return NXStreamConverter(direction, rate).DelayFrames();
}

void NXAudioDevice::Queue(int16_t* buffer) {
    const uint64_t queued = queued_.load(std::memory_order_relaxed);
    slots_[queued % count_] = buffer;
    queued_.store(queued + 1, std::memory_order_release);
}

bool NXAudioDevice::TakeFinished() {
    int finished = finished_.load(std::memory_order_acquire);
    while (finished > 0 && !finished_.compare_exchange_weak(finished, finished - 1, std::memory_order_acq_rel))
        ;
    return finished > 0;
}

NXAudioDevice::WaitResult NXAudioDevice::WaitBuffer(int timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long end = deadline.tv_nsec + static_cast<long long>(std::max(timeoutMs, 0)) * 1'000'000;
    deadline.tv_sec += static_cast<time_t>(end / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(end % 1'000'000'000);
    for (;;) {
        if (finished_.load(std::memory_order_acquire) > 0 || interrupted_.load(std::memory_order_acquire))
            break;
        if (timeoutMs <= 0)
            break;
        if (sem_clockwait(&wake_, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT)
            break;
    }
    interrupted_.store(false, std::memory_order_relaxed);
    if (TakeFinished())
        return wrDone;
    return timeoutMs > 0 && !Alive() ? wrFailed : wrTimeout;
}

void NXAudioDevice::Interrupt() {
    interrupted_.store(true, std::memory_order_release);
    sem_post(&wake_);
}

void NXAudioDevice::NoteDeviceThread() {
    // Once per device, on the device's own thread, which may have ended by the time the
    // stream's thread asks.
    if (deviceThread_.Known()) return;
    deviceThread_.NoteCallingThread();
    // A device thread of the normal policy (a JACK server without realtime rights)
    // posts the stream's thread in the middle of its call; that thread, with its
    // larger share (RunBelow), would then preempt it on the spot and keep the device
    // waiting for a whole fill. One share above it, the device's thread finishes its
    // call first, where the system allows.
    if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER) TakeLargerShare(NXFillNiceStep + 1);
}

void NXThreadScheduling::NoteCallingThread() {
    sched_param param{};
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    sched_getparam(0, &param);
    noted_.store(static_cast<std::int64_t>(policy) << 32 | static_cast<std::uint32_t>(param.sched_priority),
                 std::memory_order_release);
}

void NXThreadScheduling::Take(const NXThreadScheduling& other) {
    const std::int64_t noted = other.noted_.load(std::memory_order_acquire);
    if (noted >= 0) noted_.store(noted, std::memory_order_release);
}

bool NXThreadScheduling::RunBelow() const {
    const std::int64_t noted = noted_.load(std::memory_order_acquire);
    if (noted < 0)
        return false;
    int policy = static_cast<int>(noted >> 32);
    const int priority = static_cast<int>(noted & 0xFFFFFFFF);
    sched_param below{};
    if ((policy == SCHED_FIFO || policy == SCHED_RR) && priority > sched_get_priority_min(policy))
        below.sched_priority = priority - 1;
    else
        policy = SCHED_OTHER;  // a thread of the normal policy, or at the lowest realtime priority
    if (pthread_setschedparam(pthread_self(), policy, &below) != 0)
        return false;
    // Beside a device thread of the normal policy (a JACK server without realtime
    // rights) a stream's fills must still get their share of the processor against
    // the desktop's other work, or the ring runs dry: a larger share where the system
    // allows it. The device's thread takes one step more (NoteDeviceThread), so it
    // still finishes its call before the fill it wakes.
    if (policy == SCHED_OTHER) TakeLargerShare(NXFillNiceStep);
    return true;
}

int16_t* NXAudioDevice::Head() {
    const uint64_t consumed = consumed_.load(std::memory_order_relaxed);
    if (consumed == queued_.load(std::memory_order_acquire))
        return nullptr;
    return slots_[consumed % count_];
}

void NXAudioDevice::Finish() {
    headOffset_ = 0;
    consumed_.store(consumed_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    finished_.fetch_add(1, std::memory_order_release);
    sem_post(&wake_);  // never blocks
}

void NXAudioDevice::Play(int16_t* out, int frames) {
    NoteDeviceThread();
    while (frames > 0) {
        int16_t* head = Head();
        if (!head) {
            if (out)
                std::memset(out, 0, static_cast<size_t>(frames) * NXBytesPerFrame);
            FlagXrun();
            starved_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const int n = std::min(frames, frames_ - headOffset_);
        if (out) {
            std::memcpy(out, head + headOffset_ * NXStreamChannels, static_cast<size_t>(n) * NXBytesPerFrame);
            out += n * NXStreamChannels;
        }
        frames -= n;
        headOffset_ += n;
        if (headOffset_ == frames_)
            Finish();
    }
}

void NXAudioDevice::Record(const int16_t* in, int frames) {
    NoteDeviceThread();
    while (frames > 0) {
        int16_t* head = Head();
        if (!head) {
            FlagXrun();  // nowhere to put the input: it is lost
            return;
        }
        const int n = std::min(frames, frames_ - headOffset_);
        int16_t* to = head + headOffset_ * NXStreamChannels;
        if (in) {
            std::memcpy(to, in, static_cast<size_t>(n) * NXBytesPerFrame);
            in += n * NXStreamChannels;
        } else {
            std::memset(to, 0, static_cast<size_t>(n) * NXBytesPerFrame);
        }
        frames -= n;
        headOffset_ += n;
        if (headOffset_ == frames_)
            Finish();
    }
}

namespace {

// Plays or records one buffer per buffer duration on a thread of its own. Buffer k ends at
// start + (k + 1) × frames / 44100 s, computed from the start time every time, so rounding
// never accumulates; after a stall it finishes the overdue buffers at once, like a device.
class NXNullDevice final : public NXAudioDevice {
public:
    using NXAudioDevice::NXAudioDevice;
    ~NXNullDevice() override { Stop(); }

    int Start() override {
        Stop();
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
        }
        thread_ = std::thread([this] { Run(); });
        return 0;
    }

    int Stop() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return 0;
    }

private:
    void Run() {
        using namespace std::chrono;
        NXRaiseThreadPriority();  // paced like a sound card's thread; the stream's runs below it
        const auto start = steady_clock::now();
        const int64_t frames = Frames();
        std::unique_lock lock(mutex_);
        for (int64_t k = 1;; ++k) {
            const auto due = start + nanoseconds(k * frames * 1'000'000'000 / NXStreamRate);
            if (wake_.wait_until(lock, due, [this] { return stopping_; }))
                return;
            if (Direction() == adOutput)
                Play(nullptr, Frames());
            else
                Record(nullptr, Frames());
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

class NXNullBackend final : public NXAudioBackend {
public:
    std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection) override {
        return {{NXNullDeviceName, true, 0}};
    }
    std::unique_ptr<NXAudioDevice> OpenDevice(int, NXAudioDirection direction, int frames, int count,
                                              int& error) override {
        error = 0;
        return std::make_unique<NXNullDevice>(direction, frames, count);
    }
    std::string ErrorText(int error) const override {
        return error == 0 ? "No error" : "Unknown error " + std::to_string(error);
    }
};

}  // namespace

std::shared_ptr<NXAudioBackend> NXNullAudioBackend() { return std::make_shared<NXNullBackend>(); }

std::vector<std::shared_ptr<NXAudioBackend>> NXDefaultAudioBackends() {
    return {NXPortAudioBackend(), NXNullAudioBackend()};
}

NXAudioDeviceList::NXAudioDeviceList(NXAudioDirection direction,
                                     std::vector<std::shared_ptr<NXAudioBackend>> backends)
    : direction_(direction), backends_(std::move(backends)) {
    List();
}

int NXAudioDeviceList::Relist(int chosen) {
    const std::string name = chosen >= 0 && chosen < Count() ? names_[static_cast<std::size_t>(chosen)] : std::string();
    List();
    const auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? 0 : static_cast<int>(it - names_.begin());
}

void NXAudioDeviceList::List() {
    names_.clear();
    rates_.clear();
    entries_.clear();
    for (size_t b = 0; b < backends_.size(); ++b) {
        if (!backends_[b])
            continue;
        for (const NXAudioDeviceInfo& info : backends_[b]->ListDevices(direction_)) {
            if (!info.Usable)
                continue;
            names_.push_back(info.Name);
            rates_.push_back(info.Rate);
            entries_.push_back({static_cast<int>(b), info.SystemIndex});
        }
    }
}

std::unique_ptr<NXAudioDevice> NXAudioDeviceList::Open(int index, int frames, int count, int& error) const {
    if (index < 0 || index >= Count()) {
        error = 0;
        return nullptr;
    }
    const Entry& e = entries_[index];
    return backends_[e.backend]->OpenDevice(e.systemIndex, direction_, frames, count, error);
}

std::string NXAudioDeviceList::DisplayName(int index) const {
    if (index < 0 || index >= Count()) return {};
    return names_[static_cast<std::size_t>(index)] + " (" + std::to_string(rates_[static_cast<std::size_t>(index)]) +
           " Hz)";
}

std::string NXAudioDeviceList::ErrorText(int index, int error) const {
    if (index < 0 || index >= Count())
        return "Unknown error " + std::to_string(error);
    // The device layer's texts are short; the stream's message keeps at most 255 characters.
    return backends_[entries_[index].backend]->ErrorText(error).substr(0, 255);
}

void NXRaiseThreadPriority() {
    // The highest FIFO priority but one: a stream thread only waits for its device and fills
    // a buffer, and this leaves a level above it for the system's own watchdogs.
    sched_param param{};
    param.sched_priority = std::max(sched_get_priority_max(SCHED_FIFO) - 1, sched_get_priority_min(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}
