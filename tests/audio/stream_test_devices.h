// Devices and helpers for the stream tests: a device whose every played sample is kept and
// whose recorded buffers are numbered, stepped by hand or paced by the clock; a bounded run
// that turns a deadlock into a failure; and the durations involved.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audiodevice.h"

namespace streamtest {

using namespace std::chrono_literals;

// How long frames frames play at 44100 Hz.
inline std::chrono::microseconds PlayTime(int frames, int buffers = 1) {
    return std::chrono::microseconds(static_cast<int64_t>(frames) * buffers * 1'000'000 / NXStreamRate);
}

// What a test device did; it outlives the device, which its stream closes on Stop.
class DeviceLog {
public:
    DeviceLog() { played_.reserve(1 << 22); }
    // Output: everything played, silence included.
    std::vector<int16_t> Played() {
        std::lock_guard lock(mutex_);
        return played_;
    }
    // Buffers played or recorded.
    int Finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    friend class TestDevice;
    std::mutex mutex_;
    std::vector<int16_t> played_;
    int finished_ = 0;
};

// Output: keeps a copy of everything it plays (silence included). Input: fills the n-th
// buffer it finishes (counting from 1) with the value n in every sample.
class TestDevice final : public NXAudioDevice {
public:
    TestDevice(NXAudioDirection direction, int frames, int count, bool paced, int startError,
               std::shared_ptr<DeviceLog> log)
        : NXAudioDevice(direction, frames, count), paced_(paced), startError_(startError), log_(std::move(log)),
          scratch_(static_cast<size_t>(frames) * NXStreamChannels) {}
    ~TestDevice() override { Stop(); }

    int Start() override {
        if (startError_ != 0)
            return startError_;
        if (paced_) {
            stopping_ = false;
            thread_ = std::thread([this] { Pace(); });
        }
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

    // Plays or records n buffers at once (the device of a test that steps by hand).
    void Step(int n = 1) {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < n; ++i)
            StepOne();
    }
    int Finished() { return log_->Finished(); }

private:
    void StepOne() {
        std::lock_guard lock(log_->mutex_);
        const int n = ++log_->finished_;
        if (Direction() == adOutput) {
            Play(scratch_.data(), Frames());
            log_->played_.insert(log_->played_.end(), scratch_.begin(), scratch_.end());
        } else {
            std::fill(scratch_.begin(), scratch_.end(), static_cast<int16_t>(n));
            Record(scratch_.data(), Frames());
        }
    }
    void Pace() {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        for (int64_t k = 1;; ++k) {
            if (wake_.wait_until(lock, start + PlayTime(Frames()) * k, [this] { return stopping_; }))
                return;
            StepOne();
        }
    }

    const bool paced_;
    const int startError_;
    std::shared_ptr<DeviceLog> log_;
    std::vector<int16_t> scratch_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// Lists "Test: first", an unusable device, and "Test: second" (or the devices it is given
// with SetDevices, from its next listing on). Opens fail with OpenError and starts with
// StartError when those are set.
class TestBackend final : public NXAudioBackend {
public:
    bool Paced = true;
    int OpenError = 0;
    int StartError = 0;

    std::vector<NXAudioDeviceInfo> ListDevices(NXAudioDirection) override {
        std::lock_guard lock(mutex_);
        return devices_;
    }
    void SetDevices(std::vector<NXAudioDeviceInfo> devices) {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
    }
    std::unique_ptr<NXAudioDevice> OpenDevice(int systemIndex, NXAudioDirection direction, int frames, int count,
                                              int& error) override {
        std::lock_guard lock(mutex_);
        error = OpenError;
        if (error != 0)
            return nullptr;
        ++opens_;
        openedIndex_ = systemIndex;
        lastLog_ = std::make_shared<DeviceLog>();
        auto device = std::make_unique<TestDevice>(direction, frames, count, Paced, StartError, lastLog_);
        last_ = device.get();
        return device;
    }
    std::string ErrorText(int error) const override { return "Test error " + std::to_string(error); }

    int Opens() {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    int OpenedIndex() {
        std::lock_guard lock(mutex_);
        return openedIndex_;
    }
    // The device opened last; valid while its stream keeps it open.
    TestDevice* Last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // What the device opened last did, also after it was closed.
    std::shared_ptr<DeviceLog> LastLog() {
        std::lock_guard lock(mutex_);
        return lastLog_;
    }

private:
    std::mutex mutex_;
    std::vector<NXAudioDeviceInfo> devices_ = {
        {"Test: first", true, 0}, {"Test: mono only", false, 1}, {"Test: second", true, 2}};
    int opens_ = 0;
    int openedIndex_ = -1;
    TestDevice* last_ = nullptr;
    std::shared_ptr<DeviceLog> lastLog_;
};

// Runs fn on a thread of its own and waits for it at most limit. A stream operation that
// deadlocks can never be joined, so the test program reports it and ends with a failure
// instead of hanging.
inline void RunBounded(const char* what, std::chrono::milliseconds limit, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([fn = std::move(fn), done] {
        try {
            fn();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    }).detach();
    if (finished.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not finish within %lld ms (deadlock)\n", what,
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    finished.get();
}

// Polls cond every millisecond for at most limit.
inline bool WaitFor(std::function<bool()> cond, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace streamtest
